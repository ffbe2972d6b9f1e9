/*
 * Brackets a run: the begin functions open the window, the configuration and the log and write a
 * dated start line; the end functions write the closing lines and close the configuration and the
 * log. In between, next_conference hands out one conference per call until it gives false.
 */
#include "config/run_frame.hpp"

#include "config/channels.hpp"
#include "driver/screens.hpp"

namespace norve {
namespace {

void begin_frame(const char* start_format) {
    open_status_window();
    show_banner();
    open_config_and_log();
    read_global_settings();
    std::string now = clock_text();
    // Comes after the log is opened, because text for a closed log is dropped. clock_text ends in
    // LF, so a blank line follows.
    status_and_log(start_format, now.c_str());
}

// The line as read, without its line end, named in the window and the log with the reason.
void pass_over(const ConfigLine& line, const char* why) {
    // Without an LF, find_first_of gives npos and the whole piece is kept.
    std::string_view text = line.view().substr(0, line.view().find_first_of("\n", 0));
    std::string shown(text.substr(0, text.find('\0')));
    status_and_log("Conference line passed over (%s): %s\n", why, shown.c_str());
}

}  // namespace

void begin_import_frame() {
    clear_screen(0x03);
    begin_frame("QWK to GT Import: %s\n");
}

void end_import_frame() {
    close_config();
    std::string now = clock_text();
    status_printf("\nQWK to GT Process Completed \n");
    log_printf("\nQWK to GT Import Completed: %s\n", now.c_str());
    // Closed last, or the completion line above would not reach the log.
    close_log();
}

void begin_export_frame() { begin_frame("GT to QWK Export: %s\n"); }

void end_export_frame() {
    status_printf("Closing .CNF file\n");
    close_config();
    std::string now = clock_text();
    status_printf("End Of GT to QWK Process \n");
    log_printf("End Of GT to QWK Export: %s\n", now.c_str());
    close_log();
}

bool next_conference(ListEnd rule, ConferenceEntry& entry) {
    ConfigLine line;
    while (read_config_line(line)) {
        // Tested before parsing, so a leading blank ends the import's list even if four valid
        // words follow.
        if (rule == ListEnd::at_blank_line && line.view().front() == ' ') return false;
        switch (parse_conference_line(line.view(), entry)) {
        case LineKind::conference: return true;
        // Leaves only the switch; the loop then reads the next line.
        case LineKind::empty: break;
        case LineKind::malformed: pass_over(line, "needs four words"); break;
        case LineKind::number_out_of_range: pass_over(line, "conference number outside 0-65535"); break;
        }
    }
    return false;
}

}  // namespace norve
