#include "driver/run_frame.hpp"

#include <string>

#include "config/config_file.hpp"
#include "config/status_log.hpp"
#include "config/status_window.hpp"
#include "driver/fatal.hpp"
#include "driver/screens.hpp"
#include "import/import_run.hpp"

namespace norve {
namespace {

void begin_frame(const char* start_format) {
    if (!open_status_window()) throw ProgramExit{exit_code::menu_left};
    show_banner();
    if (!open_config_and_log()) fail_with_code(exit_code::config_missing);
    read_global_settings();
    std::string now = clock_text();
    status_and_log(start_format, now.c_str());
}

}  // namespace

void import_with_frame() {
    clear_screen(0x03);
    begin_frame("QWK to GT Import: %s\n");
    if (int code = import_run()) fail_with_code(code);
    close_config();
    std::string now = clock_text();
    status_printf("\nQWK to GT Process Completed \n");
    log_printf("\nQWK to GT Import Completed: %s\n", now.c_str());
    close_log();
}

bool export_with_frame(ExportRun& run) {
    begin_frame("GT to QWK Export: %s\n");
    const ExportResult result = run.run();
    if (result.fatal_code != 0) fail_with_code(result.fatal_code);
    status_printf("Closing .CNF file\n");
    close_config();
    std::string now = clock_text();
    status_printf("End Of GT to QWK Process \n");
    log_printf("End Of GT to QWK Export: %s\n", now.c_str());
    close_log();
    return result.reply_left_unpacked;
}

}  // namespace norve
