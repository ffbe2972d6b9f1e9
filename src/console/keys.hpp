#pragma once
// BIOS key codes that the system acts on.
#include <cstdint>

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

}  // namespace norve::keys
