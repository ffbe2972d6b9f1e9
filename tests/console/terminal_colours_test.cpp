/*
 * Checks how a text attribute byte is split into a curses foreground, background, bright flag and
 * blink flag.
 */
#include "console/terminal_front_end.hpp"

#include <gtest/gtest.h>

#include <ncurses.h>

namespace norve {
namespace {

TEST(TerminalColours, AttributesInCursesColours) {
    struct Case {
        std::uint8_t attr;
        CellColours colours;
    };
    // The low three bits are the foreground, bit 3 is bright, bits 4 to 6 are the background and
    // bit 7 is blink. Curses numbers red and blue the other way round, so the values cannot be
    // passed through: 0x64 is red on yellow.
    const Case cases[] = {
        {0x07, {COLOR_WHITE, COLOR_BLACK, false, false}},
        {0x17, {COLOR_WHITE, COLOR_BLUE, false, false}},
        {0x1F, {COLOR_WHITE, COLOR_BLUE, true, false}},
        {0x15, {COLOR_MAGENTA, COLOR_BLUE, false, false}},
        {0x64, {COLOR_RED, COLOR_YELLOW, false, false}},
        {0x78, {COLOR_BLACK, COLOR_WHITE, true, false}},
        {0x71, {COLOR_BLUE, COLOR_WHITE, false, false}},
        {0x03, {COLOR_CYAN, COLOR_BLACK, false, false}},
        {0x2A, {COLOR_GREEN, COLOR_GREEN, true, false}},
        {0x00, {COLOR_BLACK, COLOR_BLACK, false, false}},
        {0xCE, {COLOR_YELLOW, COLOR_RED, true, true}},
        {0xF0, {COLOR_BLACK, COLOR_WHITE, false, true}},
        {0x53, {COLOR_CYAN, COLOR_MAGENTA, false, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(cell_colours(c.attr), c.colours) << int(c.attr);
}

}  // namespace
}  // namespace norve
