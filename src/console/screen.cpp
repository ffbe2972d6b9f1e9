// The screen itself, the whole-screen operations and the kept copy of the screen.
#include "console/screen.hpp"

#include <chrono>
#include <optional>

#include "console/front_end.hpp"
#include "console/window.hpp"

namespace norve {
namespace {

// A whole import can write hundreds of thousands of lines; drawing each one on the terminal
// would cost far more than the import itself.
constexpr auto present_interval = std::chrono::milliseconds(30);

bool screen_dirty = false;
std::chrono::steady_clock::time_point last_present{};

// The one copy that save_screen keeps.
std::optional<Screen> kept_screen;

void present_now() {
    screen_dirty = false;
    last_present = std::chrono::steady_clock::now();
    front_end().present(the_screen());
}

}  // namespace

Screen& the_screen() {
    static Screen screen;
    return screen;
}

void screen_changed() {
    screen_dirty = true;
    if (std::chrono::steady_clock::now() - last_present >= present_interval) present_now();
}

void present_screen() {
    if (screen_dirty) present_now();
}

void reset_screen() {
    kept_screen.reset();
    the_screen() = Screen{};
    screen_changed();
}

bool save_screen() {
    kept_screen = the_screen();
    return true;
}

bool restore_screen() {
    if (!kept_screen) return false;
    the_screen() = *kept_screen;
    kept_screen.reset();
    screen_changed();
    return true;
}

void clear_screen(std::uint8_t attr) {
    for (Cell& cell : the_screen().cells) cell = Cell{' ', attr};
    screen_changed();
}

// Like the BIOS service it stands for: the cursor stays where it is, and the row ends the run.
void write_repeated(int, std::uint8_t ch, std::uint8_t attr, int count) {
    Screen& screen = the_screen();
    if (!screen.cursor_visible()) return;
    for (int col = screen.cursor_col; col < screen_cols && col < screen.cursor_col + count; ++col) {
        screen.at(screen.cursor_row, col) = Cell{ch, attr};
    }
    screen_changed();
}

void set_cursor(int, int row, int col) {
    the_screen().cursor_row = row;
    the_screen().cursor_col = col;
    screen_changed();
}

void park_cursor() { set_cursor(0, screen_rows, screen_cols); }

}  // namespace norve
