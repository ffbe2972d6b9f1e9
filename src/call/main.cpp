// norve-call: calls the hub of each board given (or of every board with a hub line in
// norve-call.cnf), in the working directory of norve: the reply packets go up, the new QWK
// packets come down, for norve -e and norve -i on either side of it.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "call/board_call.hpp"
#include "call/exit_status.hpp"
#include "call/hub_line.hpp"
#include "config/config_file.hpp"
#include "config/file_report.hpp"
#include "config/outside_text.hpp"
#include "config/status_log.hpp"
#include "console/cp437.hpp"
#include "console/front_end.hpp"
#include "console/headless_front_end.hpp"
#include "host/file.hpp"
#include "host/file_size_signal.hpp"
#include "host/fs.hpp"
#include "host/lock.hpp"
#include "host/transfer.hpp"

namespace {

using namespace norve;
using namespace norve::call;

constexpr std::string_view usage_text =
    "usage: norve-call [BBS-ID...]\n"
    "       norve-call --help | --version\n";

constexpr std::string_view help_text =
    "Calls the hub of each board given, or of every board with a line in norve-call.cnf:\n"
    "uploads the waiting <id>.REP of the reply directory, then downloads the hub's packet as\n"
    "<id>.QWK into the packet directory (norve.cnf lines 1 and 2), unless one waits for import.\n"
    "Hub line: <BBS id> <ftp://|ftps://|https://URL> user=NAME [password-file=PATH]\n"
    "          [ca-file=PATH] [tls=required|none] [timeout=SECONDS] [name=NAME]\n"
    "The password comes from ~/.netrc or the password-file, never from the command line.\n"
    "Exit status: 0 done, 2 bad usage or hub line, 4 no norve.cnf, 36 locked, 40 login refused,\n"
    "44 connection, TLS or time-out, 48 upload failed, 52 download failed.\n";

constexpr std::string_view hub_file_name = "norve-call.cnf";
// Reading stops once the text has passed this size, so at most 1 MiB and one 64 KiB buffer are
// held.
constexpr std::size_t longest_hub_file = 1024 * 1024;

// norve-call.cnf may be a link, as norve.cnf may, but only an ordinary file is read.
std::optional<std::string> read_hub_file() {
    const std::string path = resolve_fixed_name("", hub_file_name);
    Result<File> file = File::open_existing(path, Access::read);
    if (!file) return std::nullopt;
    std::string text;
    std::vector<std::uint8_t> buffer(64 * 1024);
    while (text.size() <= longest_hub_file) {
        const std::size_t n = file->read(buffer);
        if (n == 0) break;
        text.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    return text;
}

// The boards to call: those named, each once, in their order; else every hub line's.
std::vector<const HubLine*> boards_to_call(const HubFile& hubs, const std::vector<std::string>& named, int& code) {
    // The pointers lead into hubs.hubs, so hubs must outlive the result and stay unchanged.
    std::vector<const HubLine*> boards;
    // Keeps the first failure: a later one does not replace a code already set.
    auto note = [&](int failure) {
        if (code == exit_status::done) code = failure;
    };
    auto is_named = [&](std::string_view id) {
        if (named.empty()) return true;
        for (const std::string& name : named)
            if (name == id) return true;
        return false;
    };
    // Every bad line is shown, but it sets the exit code only if its first word is a board asked
    // for; with no names given, each one does. A bad line for BOARD2 leaves "norve-call BOARD1"
    // free to end with 0.
    for (const HubLineError& error : hubs.errors) {
        status_and_log("%s line %u: %s\n", std::string(hub_file_name).c_str(), error.line,
                       outside_text(error.reason).c_str());
        if (is_named(error.first_word)) note(exit_status::usage);
    }
    if (named.empty()) {
        for (const HubLine& hub : hubs.hubs) boards.push_back(&hub);
        return boards;
    }
    for (std::size_t i = 0; i < named.size(); ++i) {
        bool earlier = false;
        // With BOARD1 BOARD2 BOARD1 named, the third is passed over, so the board is not called
        // twice in one run.
        for (std::size_t j = 0; j < i; ++j) earlier = earlier || named[j] == named[i];
        if (earlier) continue;
        const HubLine* found = nullptr;
        for (const HubLine& hub : hubs.hubs)
            if (hub.bbs_id == named[i]) found = &hub;
        if (found != nullptr) {
            boards.push_back(found);
            continue;
        }
        // A board whose line was refused comes here too, since hubs.hubs holds only good lines; it
        // gets this message after the line's own error.
        status_and_log("No hub line for %s in %s\n", outside_text(named[i]).c_str(),
                       std::string(hub_file_name).c_str());
        note(exit_status::usage);
    }
    return boards;
}

// Runs the calls under the lock of the working directory. The settings are read first: without
// norve.cnf neither the log nor the lock is touched. From open_log on, each branch only sets code
// and goes on to the end, so the closing line is written and the log closed on a failure as well.
int call_hubs(const std::vector<std::string>& named) {
    ConfigFile config;
    if (!config.open()) return exit_status::config_missing;
    const GlobalSettings settings = config.read_global_settings();
    config.close();
    // Each directory comes from read_global_settings either empty, for the current directory, or
    // ending in "/".
    const CallDirs dirs{host_path(settings.packet_dir.view()), host_path(settings.reply_dir.view())};

    open_log();
    status_and_log("Hub Call: %s\n", clock_text().c_str());
    int code = exit_status::done;
    // Declared outside the branches so that it lives until the function returns, past the last
    // call_board.
    LockFile lock;
    const std::string lock_path = resolve_fixed_name("", "NORVE.LCK");
    const LockResult locked = lock.take(lock_path);
    if (locked != LockResult::held) {
        const std::string here = current_directory().value_or(".");
        report(locked == LockResult::busy ? FileEvent{Happened::in_use, here}
                                          : FileEvent{Happened::lock_refused, join_path(here, lock_path)});
        code = exit_status::locked;
    } else if (const std::optional<std::string> text = read_hub_file(); !text) {
        status_and_log("Unable to open %s\n", std::string(hub_file_name).c_str());
        code = exit_status::usage;
    } else {
        const HubFile hubs = parse_hub_file(*text);
        // boards_to_call runs once, before the first call, and may already set code. A bad hub
        // line therefore outranks later failures: with 2 set, a board that ends in 44 leaves 2.
        // The loop goes on after a failure, so one hub that is down does not keep the others from
        // being called.
        for (const HubLine* hub : boards_to_call(hubs, named, code)) {
            const int result = call_board(*hub, dirs);
            if (code == exit_status::done) code = result;
        }
    }
    status_and_log("End Of Hub Call: %s\n", clock_text().c_str());
    close_log();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // --help and --version count only as the sole argument; beside a board id they fall to the
    // loop below, as words beginning with "-", and end with the usage code.
    if (args.size() == 1 && args[0] == "--help") {
        std::fputs((std::string(usage_text) + "\n" + std::string(help_text)).c_str(), stdout);
        return exit_status::done;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("norve-call %s\n", cp437_to_utf8(version_text).c_str());
        return exit_status::done;
    }
    for (const std::string& arg : args) {
        // An empty argument is refused as well, since it could name no board.
        if (!arg.empty() && arg[0] != '-') continue;
        std::fputs(std::string(usage_text).c_str(), stderr);
        return exit_status::usage;
    }

    // Lives until main returns and so spans every transfer. Its failure goes straight to stderr,
    // as the front end is not installed yet.
    TransferLibrary library;
    if (!library.ready()) {
        std::fputs("norve-call: libcurl cannot be set up\n", stderr);
        return exit_status::unreachable;
    }
    ignore_file_size_signal();
    install_front_end(make_headless_front_end());
    const int code = call_hubs(args);
    front_end().shutdown();
    std::fflush(stdout);
    return code;
}
