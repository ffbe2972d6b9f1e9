// The one table of a run's endings.
#include "driver/run_ending.hpp"

#include "config/exit_codes.hpp"
#include "driver/fatal.hpp"

namespace norve {
namespace {

// goes_on returns to the run's caller, at_once throws ProgramExit directly, and fatal takes the
// pause and termination lines of fail_with_code first.
enum class Reach { goes_on, at_once, fatal };

struct Meaning {
    int exit_code;
    Reach reach;
};

Meaning meaning_of(RunEnding ending) {
    switch (ending) {
    case RunEnding::finished: return {exit_code::done, Reach::goes_on};
    case RunEnding::reply_kept: return {exit_code::reply_not_packed, Reach::goes_on};
    case RunEnding::packet_kept: return {exit_code::packet_kept, Reach::goes_on};
    // Shares its code with a normal end that put back the kept screen, so the exit code alone does
    // not tell the two apart.
    case RunEnding::no_window: return {exit_code::menu_left, Reach::at_once};
    case RunEnding::config_missing: return {exit_code::config_missing, Reach::fatal};
    case RunEnding::message_file_missing: return {exit_code::export_message_file, Reach::fatal};
    case RunEnding::marker_missing: return {exit_code::marker_missing, Reach::fatal};
    case RunEnding::control_file: return {exit_code::control_file, Reach::fatal};
    case RunEnding::gtmsgs_create: return {exit_code::gtmsgs_create, Reach::fatal};
    case RunEnding::control_short: return {exit_code::control_short, Reach::fatal};
    case RunEnding::locked: return {exit_code::run_locked, Reach::fatal};
    }
    // Reached only by a value that matches no case above; it counts as fatal, so an ending added
    // without a row here stops the program.
    return {exit_code::control_file, Reach::fatal};
}

}  // namespace

int exit_code_of(RunEnding ending) { return meaning_of(ending).exit_code; }

bool ends_program(RunEnding ending) { return meaning_of(ending).reach != Reach::goes_on; }

// fail_with_code never returns, so the throw below serves the endings that are not fatal. Even a
// goes_on ending would end the program here, which is why export_with_frame asks ends_program
// first.
void end_program(RunEnding ending) {
    const Meaning meaning = meaning_of(ending);
    if (meaning.reach == Reach::fatal) fail_with_code(meaning.exit_code);
    throw ProgramExit{meaning.exit_code};
}

}  // namespace norve
