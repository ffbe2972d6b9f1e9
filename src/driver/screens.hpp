#pragma once
// The console pieces that several runs share: the timed pause that Esc cuts short and Ctrl-C
// turns into the end of the program, the banner of every run and the welcome screen.
#include <array>
#include <cstdint>
#include <string_view>

#include "console/window.hpp"

namespace norve {

// 18 x seconds ticks; returns 0 whatever ended the wait.
int pause_seconds(std::int16_t seconds);
// Returns ticks when the time ran out, 0 when Esc ended the wait.
int wait_ticks(std::uint16_t ticks);
// 1 when an Esc was taken from the keyboard, 0 otherwise; Ctrl-C clears the screen and ends
// the program (ProgramExit with code 0).
int poll_escape();
// The banner box over the freshly opened status window, for five seconds; the program ends
// with exit code 1 when its window cannot be opened.
void show_banner();
// The welcome window's title and text, then a 30-second pause.
void show_welcome(WindowHandle w);

// The banner's six lines of 49 characters, each in a slot of 50 bytes.
using BannerLine = std::array<char, 50>;
extern const std::array<BannerLine, 6> banner_lines;

// One line of the welcome window: its interior row and text (written at column 1).
struct WelcomeLine {
    int row;
    std::string_view text;
};
extern const std::string_view welcome_title;
extern const std::array<WelcomeLine, 19> welcome_lines;

}  // namespace norve
