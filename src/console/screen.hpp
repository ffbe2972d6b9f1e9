#pragma once
// The virtual 80 x 25 text screen that every drawing operation writes into. A cell holds a
// code page 437 character byte and an attribute byte; the front ends only present it.
#include <array>
#include <cstdint>

namespace norve {

constexpr int screen_rows = 25;
constexpr int screen_cols = 80;

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

struct Screen {
    std::array<Cell, screen_rows * screen_cols> cells{};
    int cursor_row = 0;
    int cursor_col = 0;
    // The cursor is hidden while it stands off the screen (row 25, column 80 parks it).
    bool cursor_visible() const {
        return cursor_row >= 0 && cursor_col >= 0 && cursor_row < screen_rows &&
               cursor_col < screen_cols;
    }
    Cell& at(int row, int col) { return cells[static_cast<std::size_t>(row * screen_cols + col)]; }
    const Cell& at(int row, int col) const {
        return cells[static_cast<std::size_t>(row * screen_cols + col)];
    }
};

// The one screen of the program.
Screen& the_screen();

// Every operation that changes the screen says so here. The front end is brought up to date
// at most every few milliseconds while text streams in, and always before the program waits
// for a key (present_screen).
void screen_changed();

// Drops the kept copy of the screen and blanks the screen (part of reset_console).
void reset_screen();

}  // namespace norve
