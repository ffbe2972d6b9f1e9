// Placeholder window layer: draws nothing yet.
#include "console/window.hpp"

#include <cstdio>

#include "console/front_end.hpp"

namespace norve {

Screen& the_screen() {
    static Screen screen;
    return screen;
}

WindowHandle open_window(int, int, int, int, int, std::uint8_t, std::uint8_t) { return 1; }
void wn_close(WindowHandle) {}
void wn_clr(WindowHandle) {}
void wn_activate(WindowHandle) {}
void wn_printf(WindowHandle w, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    wn_write(w, text);
}
void wn_write(WindowHandle, std::string_view) {}
void wn_puts(WindowHandle, int, int, std::string_view) {}
void wn_putsa(WindowHandle, int, int, std::string_view, std::uint8_t) {}
void wn_title(WindowHandle, std::string_view) {}
void wn_sync(WindowHandle, bool) {}
std::uint8_t wn_frame_attr(WindowHandle) { return 0; }
void wn_set_frame_attr(WindowHandle, std::uint8_t) {}
bool save_screen() { return false; }
bool restore_screen() { return false; }
void clear_screen(std::uint8_t) {}
void write_repeated(int, std::uint8_t, std::uint8_t, int) {}
void set_cursor(int, int, int) {}
void park_cursor() {}
std::uint16_t read_key() { return front_end().wait_key(); }
bool key_waiting() { return false; }
std::uint32_t read_ticks() { return 0; }
void present_screen() {}
void reset_console() {}

}  // namespace norve
