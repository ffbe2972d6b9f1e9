// The status window and the activity log.
#include "config/status_log.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "config/status_window.hpp"
#include "console/front_end.hpp"
#include "host/file.hpp"
#include "host/fs.hpp"

namespace norve {
namespace {

// The log is a text file: every LF goes to disk as CR LF. Opened for appending, so that every
// write goes to its end.
std::optional<File> log_file;

void write_log_text(std::string_view text) {
    if (!log_file) return;
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    log_file->write(bytes_of(out));
}

void write_status_text(std::string_view text) {
    wn_write(StatusWindow, text);
    front_end().echo_status(text);
}

enum Channels { to_status = 1, to_log = 2 };

// Formats once (at most 255 characters, as the window layer takes them) for either channel.
void write_message(int channels, const char* format, va_list args) {
    char buffer[256];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    std::string_view text(buffer, static_cast<std::size_t>(n < 0 ? 0 : n > 255 ? 255 : n));
    if (channels & to_status) write_status_text(text);
    if (channels & to_log) write_log_text(text);
}

}  // namespace

bool open_status_window() {
    if (StatusWindow != 0) wn_close(StatusWindow);
    StatusWindow = open_window(window_plain, 0, 0, 78, 23, 0x17, 0x17);
    if (StatusWindow == 0) return false;
    wn_clr(StatusWindow);
    front_end().clear_report();
    return true;
}

void status_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_message(to_status, format, args);
    va_end(args);
}

void log_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_message(to_log, format, args);
    va_end(args);
}

void status_and_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_message(to_status | to_log, format, args);
    va_end(args);
}

// norve.log may be a link, but only an ordinary file is written: a FIFO or a device there is
// a log that cannot be written, never one waited on. A missing log is created, never through
// a link that points nowhere.
void open_log() {
    close_log();
    const std::string path = resolve_fixed_name("", "norve.log");
    Result<File> file = File::open_existing(path, Access::append);
    if (!file && file.error().error == ENOENT) file = File::create_new(path, Access::append);
    if (file) log_file = std::move(*file);
}

void close_log() { log_file.reset(); }

std::string clock_text() {
    // Spelt out here rather than by strftime, whose names follow the locale.
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d\n", days[local.tm_wday % 7],
                  months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, local.tm_year + 1900);
    return text;
}

}  // namespace norve
