// The PC keyboard's scan codes for the keys a terminal sends.
#include "console/keys.hpp"

#include <array>
#include <utility>

#include <ncurses.h>

#include "console/cp437.hpp"

namespace norve::keys {
namespace {

// Scan code of each ASCII character's key on the US PC keyboard (0 where there is none);
// a control character has the scan code of its letter.
constexpr std::array<std::uint8_t, 128> ascii_scan = [] {
    std::array<std::uint8_t, 128> t{};
    constexpr std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    for (int i = 0; i < 26; ++i) {
        t[static_cast<std::size_t>('a' + i)] = letters[i];
        t[static_cast<std::size_t>('A' + i)] = letters[i];
        t[static_cast<std::size_t>(1 + i)] = letters[i];
    }
    constexpr std::pair<char, std::uint8_t> others[] = {
        {'1', 0x02}, {'2', 0x03}, {'3', 0x04}, {'4', 0x05}, {'5', 0x06}, {'6', 0x07},
        {'7', 0x08}, {'8', 0x09}, {'9', 0x0A}, {'0', 0x0B}, {'!', 0x02}, {'@', 0x03},
        {'#', 0x04}, {'$', 0x05}, {'%', 0x06}, {'^', 0x07}, {'&', 0x08}, {'*', 0x09},
        {'(', 0x0A}, {')', 0x0B}, {'-', 0x0C}, {'_', 0x0C}, {'=', 0x0D}, {'+', 0x0D},
        {'[', 0x1A}, {'{', 0x1A}, {']', 0x1B}, {'}', 0x1B}, {';', 0x27}, {':', 0x27},
        {'\'', 0x28}, {'"', 0x28}, {'`', 0x29}, {'~', 0x29}, {'\\', 0x2B}, {'|', 0x2B},
        {',', 0x33}, {'<', 0x33}, {'.', 0x34}, {'>', 0x34}, {'/', 0x35}, {'?', 0x35},
        {' ', 0x39}, {'\x1B', 0x01}, {'\b', 0x0E}, {'\t', 0x0F}, {'\r', 0x1C},
    };
    for (auto [c, scan] : others) t[static_cast<std::size_t>(c)] = scan;
    return t;
}();

// Keys that arrive from curses as key codes rather than characters.
struct CursesKey {
    int curses;
    std::uint16_t bios;
};
const CursesKey curses_keys[] = {
    {KEY_UP, up},          {KEY_DOWN, down},       {KEY_LEFT, left},       {KEY_RIGHT, right},
    {KEY_DC, del},         {KEY_IC, 0x5200},       {KEY_HOME, 0x4700},     {KEY_END, 0x4F00},
    {KEY_PPAGE, 0x4900},   {KEY_NPAGE, 0x5100},    {KEY_ENTER, enter},     {KEY_BACKSPACE, backspace},
    {KEY_BTAB, 0x0F00},    {KEY_F(1), 0x3B00},     {KEY_F(2), 0x3C00},     {KEY_F(3), 0x3D00},
    {KEY_F(4), 0x3E00},    {KEY_F(5), 0x3F00},     {KEY_F(6), 0x4000},     {KEY_F(7), 0x4100},
    {KEY_F(8), 0x4200},    {KEY_F(9), 0x4300},     {KEY_F(10), 0x4400},    {KEY_F(11), 0x8500},
    {KEY_F(12), 0x8600},
};

}  // namespace

std::optional<std::uint16_t> from_char(char32_t c) {
    // DEL is what most terminals send for the Backspace key; LF comes from Enter when the
    // terminal translates it.
    if (c == 0x7F) return backspace;
    if (c == '\n') return enter;
    if (c < 0x80) {
        return static_cast<std::uint16_t>(ascii_scan[c] << 8 | c);
    }
    if (auto byte = cp437_from_unicode(c)) return *byte;
    return std::nullopt;
}

std::optional<std::uint16_t> from_curses_key(int key) {
    for (const CursesKey& k : curses_keys) {
        if (k.curses == key) return k.bios;
    }
    return std::nullopt;
}

}  // namespace norve::keys
