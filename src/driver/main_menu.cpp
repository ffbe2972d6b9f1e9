// The menu path. The blank screen is kept at start-up and given back at the end; between
// choices the screen shows the shaded background with the menu over it. An outside program
// may leave another current directory behind it, so the start directory is made current
// again after each one.
#include "driver/main_menu.hpp"

#include <cstdint>

#include "config/status_window.hpp"
#include "console/front_end.hpp"
#include "console/popup_menu.hpp"
#include "console/screen.hpp"
#include "console/window.hpp"
#include "driver/fatal.hpp"
#include "driver/main_menu_table.hpp"
#include "driver/outside_commands.hpp"
#include "driver/screens.hpp"
#include "driver/run_frame.hpp"
#include "host/fs.hpp"

namespace norve {
namespace {

constexpr std::uint8_t blank_attr = 0x03;  // cyan on black
constexpr std::uint8_t shade_char = 0xB0;
constexpr std::uint8_t shade_attr = 0x78;  // dark grey on light grey

constexpr int welcome_row = 1, welcome_col = 9, welcome_width = 60, welcome_height = 21;
constexpr std::uint8_t welcome_text_attr = 0x70, welcome_frame_attr = 0x17;

// The values of the main menu's items.
constexpr std::int16_t import_choice = 1, export_choice = 2, config_choice = 3, mail_choice = 4,
                       shell_choice = 5;

// The last result of the menu; the loop ends when it is menu_cancelled.
std::int16_t menu_choice = 0;

// The run's status window stays until a key is pressed, so that its report can be read before
// the menu is drawn over it.
void keep_report_until_a_key() {
    wn_printf(StatusWindow, "\nPress any key to return to the menu.");
    read_key();
    front_end().clear_report();
}

}  // namespace

void save_directory() {
    std::optional<std::string> current = current_directory();
    if (!current) fail_with_code(exit_code::save_directory);
    start_directory = *current;
}

void restore_directory() {
    if (!change_directory(start_directory)) fail_with_code(exit_code::restore_directory);
}

void paint_background() {
    for (int row = 0; row < screen_rows; ++row) {
        set_cursor(0, row, 0);
        write_repeated(0, shade_char, shade_attr, screen_cols);
    }
}

void run_main_menu() {
    save_directory();
    clear_screen(blank_attr);
    save_screen();
    paint_background();
    park_cursor();
    // The window always fits the screen; should it not open, the welcome pause still runs
    // over the background.
    WelcomeWindow = open_window(window_plain, welcome_row, welcome_col, welcome_width,
                                welcome_height, welcome_text_attr, welcome_frame_attr);
    show_welcome(WelcomeWindow);
    park_cursor();

    ExportRun exporter;
    MenuTable table = main_menu_table();
    do {
        clear_screen(blank_attr);
        paint_background();
        menu_choice = popup_menu(main_menu_flags, main_menu_row, main_menu_col, main_menu_width,
                                 main_menu_height, main_menu_attr, main_menu_attr, table, true);
        switch (menu_choice) {
        case import_choice:
            import_with_frame();
            keep_report_until_a_key();
            break;
        case export_choice:
            export_with_frame(exporter);
            keep_report_until_a_key();
            break;
        case config_choice:
            run_editor(resolve_fixed_name("", "norve.cnf"));
            restore_directory();
            break;
        case mail_choice:
            run_mail_reader();
            restore_directory();
            break;
        case shell_choice:
            // The shell gets the kept screen; its last screen is kept in turn.
            restore_screen();
            run_shell();
            restore_directory();
            save_screen();
            break;
        default:
            break;
        }
    } while (menu_choice != menu_cancelled);
}

}  // namespace norve
