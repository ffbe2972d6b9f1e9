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
    // Ctrl-C ends the pause and the program at once, but still with this code and its
    // termination line: a run that failed must not end as one that succeeded.
    try {
        pause_seconds(30);
    } catch (const ProgramExit&) {
    }
    close_windows();
    restore_screen();
    // The reason stays on the terminal's normal screen, and the termination line goes there
    // once the full screen has been left.
    front_end().leave_report();
    front_end().shutdown();
    std::printf("Program Terminated Error Code (%d)\n", code);
    log_printf("********Program Terminated Error Code (%d)********\n", code);
    throw ProgramExit{code};
}

}  // namespace norve
