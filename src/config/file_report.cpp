/*
 * Maps each file event to one formatted line that holds its path, and a sequence of events to
 * their lines in the same order. The kind of event alone decides whether the line goes to the
 * window only or to the log as well.
 */
#include "config/file_report.hpp"

#include "config/status_log.hpp"
#include "host/host_error.hpp"

namespace norve {

void report(const FileEvent& event) {
    const char* path = event.path.c_str();
    switch (event.what) {
    case Happened::opening: status_printf("Opening %s\n", path); return;
    // The temporary string lives until the call returns, so the pointer from c_str stays valid
    // while it is formatted.
    case Happened::link_refused: status_printf("%s\n", link_refused_text(event.path).c_str()); return;
    case Happened::not_opened: status_printf("Unable to open %s\n", path); return;
    case Happened::created: status_printf("Created  %s\n", path); return;
    case Happened::folder_created: status_printf("%s Created\n", path); return;
    case Happened::in_use: status_and_log("Another norve run is using %s\n", path); return;
    case Happened::lock_refused: status_and_log("Unable to lock %s\n", path); return;
    case Happened::begun_afresh: status_and_log("%s damaged: begun afresh\n", path); return;
    }
}

void report(std::span<const FileEvent> events) {
    for (const FileEvent& event : events) report(event);
}

}  // namespace norve
