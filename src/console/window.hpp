#pragma once
// The text-window layer: framed windows on the virtual screen, each keeping what lies beneath
// it, plus the whole-screen operations, the keyboard and the tick count. Everything draws into
// the_screen(); the installed front end presents it.
#include <cstdarg>
#include <cstdint>
#include <string_view>

namespace norve {

// Identifies one open window; zero means no window.
using WindowHandle = std::uint16_t;

// open_window flags: 0 a plain framed window, 500 a framed window with a drop shadow.
constexpr int window_plain = 0;
constexpr int window_shadow = 500;

WindowHandle open_window(int flags, int row, int col, int width, int height,
                         std::uint8_t text_attr, std::uint8_t frame_attr);
void wn_close(WindowHandle w);
void wn_clr(WindowHandle w);
void wn_activate(WindowHandle w);
// printf-style text of at most 255 characters at the window's text cursor.
void wn_printf(WindowHandle w, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The unformatted core of wn_printf: line ends, scrolling at the bottom, clipping at the right.
void wn_write(WindowHandle w, std::string_view text);
void wn_puts(WindowHandle w, int row, int col, std::string_view text);
void wn_putsa(WindowHandle w, int row, int col, std::string_view text, std::uint8_t attr);
void wn_title(WindowHandle w, std::string_view title);
void wn_sync(WindowHandle w, bool follow);
std::uint8_t wn_frame_attr(WindowHandle w);
void wn_set_frame_attr(WindowHandle w, std::uint8_t attr);

// One kept copy of the whole screen and its cursor; restore_screen reports whether one was held.
bool save_screen();
bool restore_screen();
void clear_screen(std::uint8_t attr);
void write_repeated(int page, std::uint8_t ch, std::uint8_t attr, int count);
void set_cursor(int page, int row, int col);
void park_cursor();

// BIOS key codes: scan code x 256 + character code.
std::uint16_t read_key();
bool key_waiting();
// BIOS timer ticks since midnight, about 18.2 a second.
std::uint32_t read_ticks();

// Brings the screen to the terminal when a front end draws it (at most every few
// milliseconds while text streams in, always before the program waits).
void present_screen();

// Closes every window, drops the kept screen and blanks the screen: a fresh layer for tests.
void reset_console();

}  // namespace norve
