/*
 * Pins the translation of typed characters and of curses key codes into 16-bit BIOS key codes, and
 * the empty result for input that has no such code.
 */
#include "console/keys.hpp"

#include <gtest/gtest.h>

#include <ncurses.h>

namespace norve {
namespace {

TEST(Keys, TypedCharactersAsBiosCodes) {
    struct Case {
        char32_t typed;
        std::uint16_t bios;
    };
    // The high byte is the scan code and the low byte the character: 'a' is 0x1E61 and 'A' 0x1E41,
    // one key with two characters. The last two have scan code 0 and their CP437 byte, so U+00DF
    // becomes 0x00E1.
    const Case cases[] = {
        {0x1B, keys::esc},      {'\r', keys::enter},      {'\n', keys::enter},
        {' ', keys::space},     {0x03, keys::ctrl_c},     {0x7F, keys::backspace},
        {'\b', keys::backspace}, {'\t', keys::tab},       {'1', 0x0231},
        {'5', 0x0635},          {'9', 0x0A39},            {'0', 0x0B30},
        {'a', 0x1E61},          {'A', 0x1E41},            {'q', 0x1071},
        {'z', 0x2C7A},          {'m', 0x326D},            {0x01, 0x1E01},
        {'-', 0x0C2D},          {'/', 0x352F},            {'?', 0x353F},
        {U'\u00DF', 0x00E1},    {U'\u00E9', 0x0082},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keys::from_char(c.typed), c.bios) << std::hex << static_cast<unsigned>(c.typed);
    }
    EXPECT_EQ(keys::from_char(U'\u20AC'), std::nullopt);
}

TEST(Keys, CursesKeysAsBiosCodes) {
    struct Case {
        int curses;
        std::uint16_t bios;
    };
    // F1 to F10 run from 0x3B00 to 0x4400 without a gap, but F12 is 0x8600, so adding to the code
    // of F1 does not reach it.
    const Case cases[] = {
        {KEY_UP, keys::up},       {KEY_DOWN, keys::down},     {KEY_LEFT, keys::left},
        {KEY_RIGHT, keys::right}, {KEY_DC, keys::del},        {KEY_ENTER, keys::enter},
        {KEY_BACKSPACE, keys::backspace}, {KEY_F(1), 0x3B00}, {KEY_F(10), 0x4400},
        {KEY_F(12), 0x8600},      {KEY_HOME, 0x4700},         {KEY_NPAGE, 0x5100},
    };
    for (const Case& c : cases) EXPECT_EQ(keys::from_curses_key(c.curses), c.bios) << c.curses;
    EXPECT_EQ(keys::from_curses_key(KEY_MOUSE), std::nullopt);
    // Function keys carry character code 0, so they never count as Esc or Ctrl-C.
    for (int f = 1; f <= 12; ++f) EXPECT_EQ(keys::char_code(*keys::from_curses_key(KEY_F(f))), 0);
}

}  // namespace
}  // namespace norve
