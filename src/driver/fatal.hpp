#pragma once
// The fatal ending. A run reports a fatal condition by its ending (or, the import, by its exit
// code); the driver shows the ending and throws ProgramExit, which main catches, so that every
// destructor runs on the way.
#include "config/exit_codes.hpp"
#include "console/window.hpp"

namespace norve {

// The end of the program with an exit code, on its way to main.
struct ProgramExit {
    int code;
};

// The menu path's welcome window, open from the welcome screen to the end of the program.
inline WindowHandle WelcomeWindow = 0;

// Pauses 30 seconds, takes the windows down, puts back the kept screen, says on the console
// and in the log that the program ended, and throws ProgramExit{code}.
[[noreturn]] void fail_with_code(int code);

// Takes the welcome and status windows down.
void close_windows();

}  // namespace norve
