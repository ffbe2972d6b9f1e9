// The fatal ending: the pause, cut short by Esc or by Ctrl-C, and the code it ends with; the
// report of the run left behind on the terminal.
#include "driver/fatal.hpp"

#include <gtest/gtest.h>

#include "config/status_log.hpp"
#include "config/status_window.hpp"
#include "console/keys.hpp"
#include "support/program_exit.hpp"
#include "support/scripted_front_end.hpp"

namespace norve {
namespace {

class FatalEnding : public test::ScriptedConsole {};

TEST_F(FatalEnding, EscOrCtrlCCutThePauseShortAndTheCodeStays) {
    const struct {
        const char* what;
        std::optional<std::uint16_t> key;
        int reads;  // of the clock: the pause's start, then one after each poll that finds no key
    } cases[] = {
        {"nothing typed", std::nullopt, 1 + 540},
        {"Esc", keys::esc, 1 + 2},
        {"Ctrl-C", keys::ctrl_c, 1 + 2},
        {"Ctrl-C by its low seven bits", std::uint16_t{0x0083}, 1 + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_console();
        clock = {};
        keyboard->report_left = false;
        keyboard->polls = {std::nullopt, std::nullopt, c.key};
        ASSERT_TRUE(open_status_window());
        status_printf("Unable to open area/MESSAGE.CTL\n");
        EXPECT_EQ(test::exit_code_thrown([] { fail_with_code(exit_code::control_file); }), exit_code::control_file);
        EXPECT_EQ(clock.reads, c.reads);
        EXPECT_TRUE(keyboard->report_left);
    }
}

}  // namespace
}  // namespace norve
