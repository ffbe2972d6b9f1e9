// The entry point: the first argument picks the import, the export or the menu path. Every
// way out of the program, a fatal one included, comes back here.
#include <cstdio>

#include "config/status_log.hpp"
#include "console/front_end.hpp"
#include "driver/fatal.hpp"
#include "driver/main_menu.hpp"
#include "driver/run_ending.hpp"
#include "driver/run_frame.hpp"
#include "host/file_size_signal.hpp"

int main(int argc, char** argv) {
    using namespace norve;
    enum class Choice { import, export_, menu };
    Choice choice = Choice::menu;
    if (argc > 1 && argv[1][0] == '-') {
        switch (argv[1][1]) {
        case 'i': case 'I': choice = Choice::import; break;
        case 'e': case 'E': choice = Choice::export_; break;
        default:
            std::fputs("Useage: NORVE [-i | -r ]\n", stdout);
            return exit_code::usage;
        }
    }

    ignore_file_size_signal();
    install_front_end(choose_front_end());
    int code = exit_code::done;
    ExportRun exporter;
    try {
        RunEnding ending = RunEnding::finished;
        switch (choice) {
        case Choice::import: ending = import_with_frame(); break;
        case Choice::export_: ending = export_with_frame(exporter); break;
        case Choice::menu: run_main_menu(); break;
        }
        // The end of the program: take the windows down and put back the kept screen. A run
        // from the command line leaves its report on the terminal; the menu showed it already.
        if (choice != Choice::menu) front_end().leave_report();
        close_windows();
        if (restore_screen()) code = exit_code::menu_left;
        if (ending != RunEnding::finished) code = exit_code_of(ending);
    } catch (const ProgramExit& exit) {
        code = exit.code;
    }
    front_end().shutdown();
    std::fflush(stdout);
    close_log();
    return code;
}
