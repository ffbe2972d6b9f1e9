// The fatal ending.
#include "driver/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "config/channels.hpp"
#include "console/front_end.hpp"
#include "driver/screens.hpp"

namespace norve {
namespace {

std::function<void()>& fatal_cleanup() {
    static std::function<void()> cleanup;
    return cleanup;
}

}  // namespace

void set_fatal_cleanup(std::function<void()> cleanup) { fatal_cleanup() = std::move(cleanup); }

void end_process(int code) {
    front_end().shutdown();
    std::fflush(stdout);
    close_log();
    std::exit(code);
}

void fail_with_code(int code) {
    // Taken out first, so that a fatal condition met by the cleanup itself ends normally.
    if (auto cleanup = std::exchange(fatal_cleanup(), {})) cleanup();
    pause_seconds(30);
    if (WelcomeWindow != 0) wn_close(WelcomeWindow);
    WelcomeWindow = 0;
    if (StatusWindow != 0) wn_close(StatusWindow);
    StatusWindow = 0;
    restore_screen();
    // The termination line goes to the console after the full screen has been left.
    front_end().shutdown();
    std::printf("Program Terminated Error Code (%d)\n", code);
    log_printf("********Program Terminated Error Code (%d)********\n", code);
    end_process(code);
}

}  // namespace norve
