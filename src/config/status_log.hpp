#pragma once
// The two channels on which a run reports: the status window on the screen (and, headless,
// standard output), and the activity log norve.log in the current directory (CR LF line ends,
// only ever appended to). Runs write text here; they never draw.
#include <string>

namespace norve {

// Formatted text (at most 255 characters) into the status window; headless, also to stdout.
void status_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formatted text appended to the log while it is open; nothing while it is closed.
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same text to the window first, then to the log.
void status_and_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens norve.log for appending (created when missing); a log that cannot be opened stays
// closed and the run goes on.
void open_log();
void close_log();

// The local date and time as "Www Mmm DD hh:mm:ss YYYY\n".
std::string clock_text();

}  // namespace norve
