// The fatal ending.
#include "driver/fatal.hpp"

#include <cstdio>

#include "config/status_log.hpp"
#include "config/status_window.hpp"
#include "console/front_end.hpp"
#include "driver/screens.hpp"

namespace norve {

void close_windows() {
    if (WelcomeWindow != 0) wn_close(WelcomeWindow);
    WelcomeWindow = 0;
    if (StatusWindow != 0) wn_close(StatusWindow);
    StatusWindow = 0;
}

void fail_with_code(int code) {
    pause_seconds(30);
    close_windows();
    restore_screen();
    // The termination line goes to the console after the full screen has been left.
    front_end().shutdown();
    std::printf("Program Terminated Error Code (%d)\n", code);
    log_printf("********Program Terminated Error Code (%d)********\n", code);
    throw ProgramExit{code};
}

}  // namespace norve
