// Framed windows on the virtual screen. The windows form a stack, newest on top; each one
// keeps the cells that lay beneath its frame and shadow, so that closing it, or lifting it
// to bring another to the top, puts the screen back exactly.
#include "console/window.hpp"

#include <algorithm>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "console/front_end.hpp"
#include "console/screen.hpp"

namespace norve {
namespace {

// The double-line frame.
constexpr std::uint8_t frame_top_left = 0xC9;
constexpr std::uint8_t frame_horizontal = 0xCD;
constexpr std::uint8_t frame_top_right = 0xBB;
constexpr std::uint8_t frame_vertical = 0xBA;
constexpr std::uint8_t frame_bottom_left = 0xC8;
constexpr std::uint8_t frame_bottom_right = 0xBC;

// The drop shadow: two columns right of the frame and one row below it, offset by one row
// and two columns, drawn over what lies there in black on black.
constexpr int shadow_width = 2;
constexpr int shadow_height = 1;
constexpr std::uint8_t shadow_attr = 0x00;

constexpr std::size_t max_text = 255;

struct Window {
    WindowHandle handle = 0;
    int row = 0, col = 0;           // top-left corner of the frame
    int width = 0, height = 0;      // the interior
    bool shadow = false;
    std::uint8_t text_attr = 0, frame_attr = 0;
    int text_row = 0, text_col = 0; // the window's text cursor, in the interior
    bool follow = true;             // the hardware cursor follows the text cursor
    int opened_cursor_row = 0, opened_cursor_col = 0;
    std::vector<Cell> beneath;      // the bounding box of frame and shadow, row by row

    int box_rows() const { return height + 2 + (shadow ? shadow_height : 0); }
    int box_cols() const { return width + 2 + (shadow ? shadow_width : 0); }
    // The cells of a row of the bounding box that belong to the window (frame or shadow): one
    // run of columns, [first, end).
    std::pair<int, int> covered(int r) const {
        if (r < height + 2) return {0, shadow && r >= shadow_height ? box_cols() : width + 2};
        return {shadow_width, box_cols()};
    }
    std::size_t index(int r, int c) const { return static_cast<std::size_t>(r * box_cols() + c); }
};

std::vector<Window> windows;  // bottom to top
WindowHandle last_handle = 0;

Window* find(WindowHandle w) {
    for (Window& win : windows) {
        if (win.handle == w && w != 0) return &win;
    }
    return nullptr;
}

// The covered cells of row r of the bounding box: on the screen, and in a copy of the box.
std::span<Cell> screen_run(const Window& w, int r) {
    const auto [first, end] = w.covered(r);
    return {&the_screen().at(w.row + r, w.col + first), static_cast<std::size_t>(end - first)};
}
template <typename Cells>
auto box_run(const Window& w, Cells& cells, int r) {
    const auto [first, end] = w.covered(r);
    return std::span(cells).subspan(w.index(r, first), static_cast<std::size_t>(end - first));
}

// The cells of the window's footprint as they now stand on the screen, a row at a time.
std::vector<Cell> capture(const Window& w) {
    std::vector<Cell> cells(static_cast<std::size_t>(w.box_rows() * w.box_cols()));
    for (int r = 0; r < w.box_rows(); ++r) std::ranges::copy(screen_run(w, r), box_run(w, cells, r).begin());
    return cells;
}

void put_back_beneath(const Window& w) {
    for (int r = 0; r < w.box_rows(); ++r) std::ranges::copy(box_run(w, w.beneath, r), screen_run(w, r).begin());
}

// Lays the window over what the screen now shows, a row at a time: frame_row(r, cells) fills
// the cells of row r of its frame and interior, and the shadow darkens whatever now lies under
// it. A row's frame cells lead its run of covered cells; its shadow cells follow them.
template <typename FrameRow>
void lay_rows(Window& w, FrameRow&& frame_row) {
    w.beneath = capture(w);
    for (int r = 0; r < w.box_rows(); ++r) {
        const std::span<Cell> cells = screen_run(w, r);
        std::size_t framed = 0;
        if (r < w.height + 2) {
            framed = static_cast<std::size_t>(w.width + 2);
            frame_row(r, cells.first(framed));
        }
        for (Cell& cell : cells.subspan(framed)) cell.attr = shadow_attr;
    }
}

// Lays the window as an image of its box holds it.
void lay(Window& w, const std::vector<Cell>& image) {
    lay_rows(w, [&](int r, std::span<Cell> frame) {
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(w.index(r, 0)), frame.size(), frame.begin());
    });
}

// A row of a fresh window: the frame in the frame attribute, the interior blank.
void fresh_row(const Window& w, int r, std::span<Cell> row) {
    const bool edge = r == 0 || r == w.height + 1;
    std::ranges::fill(row, edge ? Cell{frame_horizontal, w.frame_attr} : Cell{' ', w.text_attr});
    row.front() = Cell{edge ? (r == 0 ? frame_top_left : frame_bottom_left) : frame_vertical, w.frame_attr};
    row.back() = Cell{edge ? (r == 0 ? frame_top_right : frame_bottom_right) : frame_vertical, w.frame_attr};
}

Cell& interior_cell(const Window& w, int r, int c) {
    return the_screen().at(w.row + 1 + r, w.col + 1 + c);
}

// Each interior row is a run of cells in the screen.
std::span<Cell> interior_row(const Window& w, int r) {
    return {&interior_cell(w, r, 0), static_cast<std::size_t>(std::max(w.width, 0))};
}

void blank_interior_row(const Window& w, int r) {
    std::ranges::fill(interior_row(w, r), Cell{' ', w.text_attr});
}

// A row moves up as one copy.
void scroll_up(const Window& w) {
    for (int r = 0; r + 1 < w.height; ++r) std::ranges::copy(interior_row(w, r + 1), interior_row(w, r).begin());
    blank_interior_row(w, w.height - 1);
}

void sync_cursor(const Window& w) {
    if (!w.follow) return;
    Screen& screen = the_screen();
    screen.cursor_row = w.row + 1 + w.text_row;
    screen.cursor_col = w.col + 1 + std::min(w.text_col, w.width - 1);
}

// Brings the window to the top and returns it; nothing when the handle names no window.
Window* activated(WindowHandle w) {
    Window* target = find(w);
    if (target == nullptr) return nullptr;
    wn_activate(w);
    return &windows.back();
}

void put_text(const Window& w, int row, int col, std::string_view text, std::uint8_t attr) {
    if (row < 0 || row >= w.height) return;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int c = col + static_cast<int>(i);
        if (c >= w.width) break;
        if (c >= 0) interior_cell(w, row, c) = Cell{static_cast<std::uint8_t>(text[i]), attr};
    }
    screen_changed();
}

WindowHandle next_handle() {
    do {
        ++last_handle;
    } while (last_handle == 0 || find(last_handle) != nullptr);
    return last_handle;
}

}  // namespace

WindowHandle open_window(int flags, int row, int col, int width, int height,
                         std::uint8_t text_attr, std::uint8_t frame_attr) {
    Window w;
    w.row = row;
    w.col = col;
    w.width = width;
    w.height = height;
    w.shadow = flags == window_shadow;
    w.text_attr = text_attr;
    w.frame_attr = frame_attr;
    if (width < 1 || height < 1 || row < 0 || col < 0 || row + w.box_rows() > screen_rows ||
        col + w.box_cols() > screen_cols) {
        return 0;
    }
    Screen& screen = the_screen();
    w.opened_cursor_row = screen.cursor_row;
    w.opened_cursor_col = screen.cursor_col;
    w.handle = next_handle();
    lay_rows(w, [&](int r, std::span<Cell> row) { fresh_row(w, r, row); });
    windows.push_back(std::move(w));
    screen.cursor_row = screen_rows;
    screen.cursor_col = screen_cols;
    screen_changed();
    return windows.back().handle;
}

void wn_close(WindowHandle w) {
    Window* win = activated(w);
    if (win == nullptr) return;
    put_back_beneath(*win);
    the_screen().cursor_row = win->opened_cursor_row;
    the_screen().cursor_col = win->opened_cursor_col;
    windows.pop_back();
    screen_changed();
}

void wn_clr(WindowHandle w) {
    Window* win = activated(w);
    if (win == nullptr) return;
    for (int r = 0; r < win->height; ++r) blank_interior_row(*win, r);
    win->text_row = 0;
    win->text_col = 0;
    sync_cursor(*win);
    screen_changed();
}

// Lifts the windows above w, newest first, each keeping its cells; lifts w itself; then lays
// the others back in their order and w on top of them all.
void wn_activate(WindowHandle w) {
    auto it = std::find_if(windows.begin(), windows.end(),
                           [w](const Window& win) { return win.handle == w; });
    if (w == 0 || it == windows.end() || std::next(it) == windows.end()) return;
    const std::size_t first = static_cast<std::size_t>(it - windows.begin());
    std::vector<std::vector<Cell>> images(windows.size());
    for (std::size_t i = windows.size(); i-- > first;) {
        images[i] = capture(windows[i]);
        put_back_beneath(windows[i]);
    }
    for (std::size_t i = first + 1; i < windows.size(); ++i) lay(windows[i], images[i]);
    lay(windows[first], images[first]);
    std::rotate(windows.begin() + static_cast<std::ptrdiff_t>(first),
                windows.begin() + static_cast<std::ptrdiff_t>(first) + 1, windows.end());
    screen_changed();
}

void wn_printf(WindowHandle w, const char* format, ...) {
    char text[max_text + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    wn_write(w, std::string_view(text, std::min(static_cast<std::size_t>(n), max_text)));
}

void wn_write(WindowHandle w, std::string_view text) {
    Window* win = activated(w);
    if (win == nullptr) return;
    text = text.substr(0, max_text);
    while (!text.empty()) {
        if (text.front() == '\n') {
            text.remove_prefix(1);
            win->text_col = 0;
            if (++win->text_row == win->height) {
                scroll_up(*win);
                win->text_row = win->height - 1;
            }
            continue;
        }
        // The characters up to the next line end go into the row as far as it reaches.
        const std::string_view run = text.substr(0, text.find('\n'));
        const std::size_t room = static_cast<std::size_t>(std::max(win->width - win->text_col, 0));
        const std::size_t shown = std::min(run.size(), room);
        if (shown > 0) {
            std::span<Cell> cells(&interior_cell(*win, win->text_row, win->text_col), shown);
            for (std::size_t i = 0; i < shown; ++i) cells[i] = Cell{static_cast<std::uint8_t>(run[i]), win->text_attr};
            win->text_col += static_cast<int>(shown);
        }
        text.remove_prefix(run.size());
    }
    sync_cursor(*win);
    screen_changed();
}

void wn_puts(WindowHandle w, int row, int col, std::string_view text) {
    if (Window* win = activated(w)) put_text(*win, row, col, text, win->text_attr);
}

void wn_putsa(WindowHandle w, int row, int col, std::string_view text, std::uint8_t attr) {
    if (Window* win = activated(w)) put_text(*win, row, col, text, attr);
}

void wn_title(WindowHandle w, std::string_view title) {
    Window* win = activated(w);
    if (win == nullptr) return;
    const int first = win->col + (win->width + 2) / 2 - static_cast<int>(title.size()) / 2;
    const int frame_right = win->col + win->width + 1;
    for (std::size_t i = 0; i < title.size(); ++i) {
        int c = first + static_cast<int>(i);
        if (c >= win->col && c <= frame_right) {
            the_screen().at(win->row, c) = Cell{static_cast<std::uint8_t>(title[i]), win->frame_attr};
        }
    }
    screen_changed();
}

void wn_sync(WindowHandle w, bool follow) {
    if (Window* win = find(w)) win->follow = follow;
}

std::uint8_t wn_frame_attr(WindowHandle w) {
    Window* win = find(w);
    return win != nullptr ? win->frame_attr : 0;
}

void wn_set_frame_attr(WindowHandle w, std::uint8_t attr) {
    if (Window* win = find(w)) win->frame_attr = attr;
}

void reset_console() {
    windows.clear();
    reset_screen();
    drop_held_key();
}

}  // namespace norve
