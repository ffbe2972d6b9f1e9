#pragma once
// The full-screen front end on a terminal, through ncursesw. It draws the 80 x 25 screen at
// the terminal's top left (what fits, on a smaller terminal), CP437 bytes as their Unicode
// characters and attribute bytes as colours; it reads the keyboard raw and translates keys to
// BIOS codes. The terminal goes back as it was on every way out: shutdown, exit, and the
// signals that end a program. It keeps a run's status text, for shutdown to leave on the
// terminal's normal screen when asked (leave_report).
#include <cstdint>
#include <memory>

#include "console/front_end.hpp"

namespace norve {

// Nothing when the terminal cannot be set up (an unknown TERM, say).
std::unique_ptr<FrontEnd> make_terminal_front_end();

// The colours of an attribute byte in curses' colour numbers: bits 0-2 the foreground,
// bit 3 bright, bits 4-6 the background, bit 7 blink.
struct CellColours {
    short fg = 0;
    short bg = 0;
    bool bright = false;
    bool blink = false;
    bool operator==(const CellColours&) const = default;
};
CellColours cell_colours(std::uint8_t attr);

}  // namespace norve
