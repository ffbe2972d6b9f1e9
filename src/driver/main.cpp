// The entry point: the first argument picks the import, the export or the menu path.
#include <cstdio>

#include "config/channels.hpp"
#include "console/front_end.hpp"
#include "driver/fatal.hpp"
#include "driver/main_menu.hpp"
#include "export/export_run.hpp"
#include "host/file_size_signal.hpp"
#include "import/import_run.hpp"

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
    switch (choice) {
    case Choice::import: import_run(); break;
    case Choice::export_: export_run(); break;
    case Choice::menu: run_main_menu(); break;
    }

    // The end of the program: take the windows down and put back the kept screen.
    if (WelcomeWindow != 0) wn_close(WelcomeWindow);
    WelcomeWindow = 0;
    if (StatusWindow != 0) wn_close(StatusWindow);
    StatusWindow = 0;
    int code = restore_screen() ? exit_code::menu_left : exit_code::done;
    if (choice == Choice::export_ && export_left_reply_unpacked()) code = exit_code::reply_not_packed;
    end_process(code);
}
