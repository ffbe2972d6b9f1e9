/*
 * Runs the timed pauses and the two screens built on them, the banner and the welcome text,
 * against a scripted clock and keyboard. A pause takes one starting clock reading, then polls the
 * keyboard and reads the clock in turn until the ticks are up, Esc or Ctrl-C arrives, or the count
 * drops back. The tests therefore judge a pause by its return value and by the number of clock
 * readings. The screens are checked cell by cell, from the console's own state or, for the banner,
 * from the last picture presented.
 */
#include "driver/screens.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "config/status_log.hpp"
#include "config/status_window.hpp"
#include "console/keys.hpp"
#include "support/program_exit.hpp"
#include "support/scripted_front_end.hpp"

namespace norve {
namespace {

using test::screen_text;

class PauseTest : public test::ScriptedConsole {};

TEST_F(PauseTest, PausesLastEighteenTicksASecond) {
    clock.now = 1000;
    EXPECT_EQ(pause_seconds(5), 0);
    // One reading fixes the start and each of the 5 * 18 = 90 ticks takes one more.
    EXPECT_EQ(clock.reads, 1 + 90);
    clock.reads = 0;
    EXPECT_EQ(pause_seconds(30), 0);
    EXPECT_EQ(clock.reads, 1 + 540);
}

TEST_F(PauseTest, FullLengthAcrossTheSixteenBitWrap) {
    // From 0xFFFF the low 16 bits start again after one tick, from 0xFFF0 after 16 and from
    // 0x2FFFA after 6, so each pause crosses the wrap on its way to 90.
    for (std::uint32_t start : {0xFFFFu, 0xFFF0u, 0x2FFFAu}) {
        clock = {};
        clock.now = start;
        EXPECT_EQ(wait_ticks(90), 90) << start;
        EXPECT_EQ(clock.reads, 1 + 90) << start;
    }
}

TEST_F(PauseTest, MidnightEndsThePause) {
    // 1,573,000 ticks is a few seconds before midnight; the count then starts again at zero.
    clock.readings = {1'573'000, 1'573'010, 0};
    // The third reading lies below the start, which ends the pause as a completed one: the result
    // is the full 540 although 10 ticks were counted. Without this rule the wait would go on until
    // the count had climbed past its start again.
    EXPECT_EQ(wait_ticks(540), 540);
    EXPECT_EQ(clock.reads, 3);
}

TEST_F(PauseTest, EscTypedAheadEndsThePauseAtTheFirstPoll) {
    type({keys::esc});
    EXPECT_EQ(wait_ticks(90), 0);
    EXPECT_EQ(clock.reads, 1);
}

TEST_F(PauseTest, EscDuringThePauseEndsIt) {
    keyboard->polls = {std::nullopt, std::nullopt, keys::esc};
    EXPECT_EQ(wait_ticks(90), 0);
    // The start reading comes before the first poll, and each of the two empty polls is followed
    // by another reading; the third poll finds Esc.
    EXPECT_EQ(clock.reads, 3);
}

TEST_F(PauseTest, OtherKeysAreTakenAndDiscarded) {
    type({0x1E61, keys::up, 0x3B00, keys::enter, keys::space});
    EXPECT_EQ(wait_ticks(10), 10);
    EXPECT_TRUE(keyboard->polls.empty());
    EXPECT_FALSE(key_waiting());
}

// The scan code in the high byte and bit 7 don't matter: 0x3C9B & 0x7F is 0x1B, so it counts as
// Esc, while 0x1E61 gives 0x61. A key that isn't Esc is still taken from the queue.
TEST_F(PauseTest, PollEscapeLooksAtTheLowSevenBitsOnly) {
    struct Case {
        std::optional<std::uint16_t> key;
        int result;
    };
    const Case cases[] = {
        {std::nullopt, 0}, {keys::esc, 1}, {0x001B, 1}, {0x009B, 1},     {0x3C9B, 1},
        {0x1E61, 0},       {keys::up, 0},  {keys::del, 0}, {keys::enter, 0}, {0x3B00, 0},
    };
    for (const Case& c : cases) {
        keyboard->polls = {c.key};
        EXPECT_EQ(poll_escape(), c.result) << (c.key ? *c.key : -1);
        EXPECT_TRUE(keyboard->polls.empty());
    }
}

TEST_F(PauseTest, CtrlCClearsTheScreenAndEndsWithCodeZero) {
    // 0x0083 & 0x7F is 3, so it counts as Ctrl-C too. The explicit types let the braced list
    // deduce a single element type.
    for (std::uint16_t key : {keys::ctrl_c, std::uint16_t{0x0003}, std::uint16_t{0x0083}}) {
        auto pause_with_ctrl_c = [&] {
            // The coloured window and the moved cursor give the exit something to undo; on an
            // untouched screen the checks below could pass without any clearing.
            open_window(window_plain, 2, 2, 30, 5, 0x17, 0x17);
            set_cursor(0, 9, 9);
            keyboard->polls = {std::nullopt, key};
            pause_seconds(5);
        };
        EXPECT_EQ(test::exit_code_thrown(pause_with_ctrl_c), 0) << key;
        const Screen& s = the_screen();
        EXPECT_TRUE(std::all_of(s.cells.begin(), s.cells.end(), [](const Cell& cell) { return cell == Cell{' ', 0x07}; }))
            << key;
        EXPECT_EQ(s.cursor_row, 0) << key;
        EXPECT_EQ(s.cursor_col, 0) << key;
        // The exit leaves the lambda with its window still open, so the console is reset before
        // the next key's round.
        reset_console();
    }
}

TEST_F(PauseTest, HeadlessPausesEndAtOnce) {
    keyboard->waits = false;
    type({keys::esc});
    EXPECT_EQ(wait_ticks(540), 540);
    EXPECT_EQ(pause_seconds(30), 0);
    EXPECT_EQ(clock.reads, 0);
    // The Esc is still queued: without waiting, a pause returns its normal result before it
    // touches clock or keyboard.
    EXPECT_EQ(keyboard->polls.size(), 1u);
}

class BannerTest : public test::ScriptedConsole {};

TEST_F(BannerTest, LinesAreFortyNineCharactersInABox) {
    for (const BannerLine& line : banner_lines) {
        EXPECT_EQ(std::string(line.data()).size(), 49u);
        // 49 characters plus the terminating NUL make 50 elements, so index 49 is the last; the
        // borders are 1 + 47 + 1 characters.
        EXPECT_EQ(line[49], '\0');
    }
    EXPECT_EQ(std::string(banner_lines[0].data()), "\xDA" + std::string(47, '\xC4') + "\xBF");
    EXPECT_EQ(std::string(banner_lines[5].data()), "\xC0" + std::string(47, '\xC4') + "\xD9");
    EXPECT_EQ(std::string(banner_lines[1].data()),
              "\xB3  NORVE GT16+ Message<->QWK Message Interface  \xB3");
    for (std::size_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(banner_lines[i][0], '\xB3');
        EXPECT_EQ(banner_lines[i][48], '\xB3');
    }
}

TEST_F(BannerTest, DrawnOverTheStatusWindowWhichComesBackIntact) {
    StatusWindow = open_window(window_plain, 0, 0, 78, 23, 0x17, 0x17);
    for (int i = 0; i < 14; ++i) wn_printf(StatusWindow, "status line %d\n", i);
    const Screen before = the_screen();
    type({keys::esc});
    show_banner();

    // By the time show_banner returns, the banner is gone from the screen, so its look is checked
    // on the last picture presented while it was up.
    const Screen& shown = keyboard->last_presented;
    for (int r = 10; r <= 18; ++r) {
        for (int c = 15; c <= 66; ++c) {
            // The frame takes rows 10 and 18 and columns 15 and 66, which leaves 7 rows of 50
            // columns inside.
            const bool interior = r >= 11 && r <= 17 && c >= 16 && c <= 65;
            EXPECT_EQ(shown.at(r, c).attr, interior ? 0x15 : 0x64) << r << "," << c;
        }
    }
    EXPECT_EQ(shown.at(10, 15).ch, 0xC9);
    EXPECT_EQ(shown.at(18, 66).ch, 0xBC);
    for (int i = 0; i < 6; ++i) {
        std::string row;
        for (int c = 16; c <= 65; ++c) row.push_back(static_cast<char>(shown.at(11 + i, c).ch));
        // A line's 49 characters leave the last of the 50 interior columns blank.
        EXPECT_EQ(row, std::string(banner_lines[static_cast<std::size_t>(i)].data()) + " ") << i;
    }
    for (int c = 16; c <= 65; ++c) EXPECT_EQ(shown.at(17, c), (Cell{' ', 0x15}));
    EXPECT_EQ(shown.at(9, 15), before.at(9, 15));
    EXPECT_EQ(shown.at(12, 67), before.at(12, 67));

    EXPECT_EQ(the_screen().cells, before.cells);
    EXPECT_EQ(screen_text(11, 1, 14), "status line 10");
    wn_close(StatusWindow);
    // The handle is shared state that outlives the test, so it must not keep naming a closed
    // window.
    StatusWindow = 0;
}

TEST_F(BannerTest, BannerWaitsNinetyTicksWithoutAKey) {
    show_banner();
    EXPECT_EQ(clock.reads, 1 + 90);
    EXPECT_EQ(the_screen().cells, Screen{}.cells);
}

class WelcomeTest : public test::ScriptedConsole {};

TEST_F(WelcomeTest, TextsHaveTheirLengths) {
    const std::size_t lengths[] = {33, 1, 58, 58, 58, 57, 58, 59, 57, 58,
                                   58, 19, 55, 57, 43, 58, 59, 43, 54};
    // An assertion that stops the test, since the loop indexes both lists by the same i.
    ASSERT_EQ(std::size(lengths), welcome_lines.size());
    for (std::size_t i = 0; i < welcome_lines.size(); ++i) {
        EXPECT_EQ(welcome_lines[i].text.size(), lengths[i]) << welcome_lines[i].row;
    }
    EXPECT_EQ(welcome_title.size(), 53u);
    EXPECT_EQ(welcome_lines[0].text.back(), '\xE1');
}

TEST_F(WelcomeTest, TitleAndLinesStandWhereTheyBelong) {
    WindowHandle w = open_window(window_plain, 1, 9, 60, 21, 0x70, 0x17);
    type({keys::esc});
    show_welcome(w);
    const Screen& s = the_screen();
    EXPECT_EQ(screen_text(1, 14, 53), welcome_title);
    for (int c = 9; c <= 70; ++c) {
        // The 53 characters of the title cover columns 14 to 66 of the frame's top row, which runs
        // from 9 to 70.
        const bool title = c >= 14 && c <= 66;
        EXPECT_EQ(s.at(1, c).attr, title ? 0x1F : 0x17) << c;
    }
    EXPECT_EQ(s.at(1, 13).ch, 0xCD);
    EXPECT_EQ(s.at(1, 67).ch, 0xCD);
    // The title's brighter attribute 0x1F must not stay behind as the window's frame attribute.
    EXPECT_EQ(wn_frame_attr(w), 0x17);
    for (const WelcomeLine& line : welcome_lines) {
        // Rows count from 0 inside the window, whose interior begins at screen row 2 and column
        // 10; text starts one column further in, at 11.
        EXPECT_EQ(screen_text(line.row + 2, 11, static_cast<int>(line.text.size())), line.text);
        EXPECT_EQ(s.at(line.row + 2, 11).attr, 0x70);
        EXPECT_EQ(s.at(line.row + 2, 10), (Cell{' ', 0x70}));
    }
    EXPECT_EQ(screen_text(2, 10, 60), std::string(60, ' '));
    EXPECT_EQ(screen_text(21, 10, 60), std::string(60, ' '));
    // A 59-character line starting at column 11 ends at 69, directly before the frame at 70.
    EXPECT_EQ(s.at(10, 69).ch, 'r');  // "another" fills the row to the last interior column
    EXPECT_EQ(s.at(10, 70).ch, 0xBA);
    EXPECT_EQ(s.at(24, 0), Cell{});
}

TEST_F(WelcomeTest, WelcomeWaitsThirtySeconds) {
    WindowHandle w = open_window(window_plain, 1, 9, 60, 21, 0x70, 0x17);
    show_welcome(w);
    // No key is typed, so the whole pause runs: 30 * 18 ticks after the start reading.
    EXPECT_EQ(clock.reads, 1 + 540);
}

}  // namespace
}  // namespace norve
