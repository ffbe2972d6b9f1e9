#include "driver/run_frame.hpp"

#include <string>

#include "config/config_file.hpp"
#include "config/file_report.hpp"
#include "config/status_log.hpp"
#include "config/status_window.hpp"
#include "driver/fatal.hpp"
#include "driver/run_ending.hpp"
#include "driver/screens.hpp"
#include "host/fs.hpp"
#include "host/lock.hpp"
#include "import/import_run.hpp"

namespace norve {
namespace {

constexpr std::string_view lock_name = "NORVE.LCK";

// The working directory is the run's while the lock is held: another run that holds it is
// waited for a little, then the run ends having changed nothing but the log; so does a run
// whose lock cannot be taken at all (NORVE.LCK a directory, a link, a FIFO, unreadable).
// Gives the settings of norve.cnf's global lines, the run's for its whole length.
GlobalSettings begin_frame(ConfigFile& config, LockFile& lock, const char* start_format) {
    if (!open_status_window()) end_program(RunEnding::no_window);
    show_banner();
    if (!config.open()) end_program(RunEnding::config_missing);
    open_log();
    GlobalSettings settings = config.read_global_settings();
    std::string now = clock_text();
    status_and_log(start_format, now.c_str());
    const std::string lock_path = resolve_fixed_name("", lock_name);
    const LockResult locked = lock.take(lock_path);
    if (locked == LockResult::held) return settings;
    const std::string here = current_directory().value_or(".");
    report(locked == LockResult::busy ? FileEvent{Happened::in_use, here}
                                      : FileEvent{Happened::lock_refused, join_path(here, lock_path)});
    end_program(RunEnding::locked);
}

}  // namespace

RunEnding import_with_frame() {
    clear_screen(0x03);
    ConfigFile config;
    LockFile lock;
    const GlobalSettings settings = begin_frame(config, lock, "QWK to GT Import: %s\n");
    ImportRun run(settings);
    const ImportResult result = run.run(config);
    if (result.fatal_code != 0) fail_with_code(result.fatal_code);
    config.close();
    std::string now = clock_text();
    status_printf("\nQWK to GT Process Completed \n");
    log_printf("\nQWK to GT Import Completed: %s\n", now.c_str());
    close_log();
    return result.kept_packet ? RunEnding::packet_kept : RunEnding::finished;
}

RunEnding export_with_frame(ExportRun& run) {
    ConfigFile config;
    LockFile lock;
    const GlobalSettings settings = begin_frame(config, lock, "GT to QWK Export: %s\n");
    const RunEnding ending = run.run(settings, config);
    if (ends_program(ending)) end_program(ending);
    status_printf("Closing .CNF file\n");
    config.close();
    std::string now = clock_text();
    status_printf("End Of GT to QWK Process \n");
    log_printf("End Of GT to QWK Export: %s\n", now.c_str());
    close_log();
    return ending;
}

}  // namespace norve
