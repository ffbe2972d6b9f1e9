#pragma once
// The main menu's table: two heading lines, the five choices and three lines of help.
#include <array>

#include "console/popup_menu.hpp"

namespace norve {

extern const std::array<MenuItem, 11> main_menu_items;
// A fresh table over main_menu_items: closed, nothing chosen yet, items 2 to 6 selectable.
MenuTable main_menu_table();

// Where and how the main menu is shown: a framed window with a drop shadow, frame rows 5 to
// 21 and columns 14 to 65, the window closed once a choice is made.
constexpr int main_menu_flags = window_shadow;
constexpr int main_menu_row = 5, main_menu_col = 14, main_menu_width = 50, main_menu_height = 15;
constexpr std::uint8_t main_menu_attr = 0x17;

}  // namespace norve
