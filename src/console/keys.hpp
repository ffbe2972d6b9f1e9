#pragma once
// BIOS key codes (scan code x 256 + character code) that the system acts on, and the
// translation of the terminal's keys into them.
#include <cstdint>
#include <optional>

namespace norve::keys {

constexpr std::uint16_t esc = 0x011B;
constexpr std::uint16_t enter = 0x1C0D;
constexpr std::uint16_t up = 0x4800;
constexpr std::uint16_t down = 0x5000;
constexpr std::uint16_t left = 0x4B00;
constexpr std::uint16_t right = 0x4D00;
constexpr std::uint16_t del = 0x5300;
constexpr std::uint16_t space = 0x3920;
constexpr std::uint16_t ctrl_c = 0x2E03;
constexpr std::uint16_t backspace = 0x0E08;
constexpr std::uint16_t tab = 0x0F09;

// The character code of a key: its low byte.
constexpr std::uint8_t char_code(std::uint16_t key) { return static_cast<std::uint8_t>(key & 0xFF); }

// A typed character as the PC keyboard reports it: ASCII with its scan code (control
// characters as Ctrl with a letter), other characters as their CP437 byte with scan code 0.
// Nothing for a character that CP437 cannot show.
std::optional<std::uint16_t> from_char(char32_t c);

// A curses function key (KEY_UP, KEY_F(1), ...) as its BIOS code; nothing for keys the PC
// keyboard has no counterpart of.
std::optional<std::uint16_t> from_curses_key(int key);

}  // namespace norve::keys
