#pragma once
// What the program does at each ending of a run: the exit code the ending means, and whether
// it ends the program where it is met (a fatal ending after its pause and termination lines,
// a window that did not open at once) or the program goes on (back to the menu, or to main's
// end, which then ends with the code).
#include "config/run_ending.hpp"

namespace norve {

int exit_code_of(RunEnding ending);

// Whether the ending ends the program where it is met.
bool ends_program(RunEnding ending);

// Ends the program with the ending's exit code: a fatal ending through fail_with_code, any
// other at once, without a word.
[[noreturn]] void end_program(RunEnding ending);

}  // namespace norve
