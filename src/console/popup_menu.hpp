#pragma once
// The selection menu: a window holding the items of a MenuTable, one of them highlighted,
// moved with the cursor keys (or by typing an item's first character) and chosen with Enter.
#include <cstdint>
#include <span>
#include <string_view>

#include "console/window.hpp"

namespace norve {

// One entry of a menu: where its text stands in the window's interior, and what choosing it
// returns. An entry whose row is menu_end ends the table.
struct MenuItem {
    std::int16_t row;
    std::int16_t col;
    std::string_view text;
    std::int16_t value;
};

constexpr std::int16_t menu_end = 99;
// What popup_menu returns when the menu is left with Esc or cannot be shown.
constexpr std::int16_t menu_cancelled = 99;

// The header that drives popup_menu, and its items. Only the items first to last can be
// highlighted and chosen; every item is drawn.
struct MenuTable {
    WindowHandle window = 0;
    std::int16_t open = 0;      // 1 while the menu window is open
    std::int16_t current = -1;  // the item last chosen; -1 whenever the window is opened
    std::int16_t first = 0;
    std::int16_t last = 0;
    std::span<const MenuItem> items;
};

// The attribute of the highlighted item: the text attribute with its foreground's low three
// bits and its background exchanged, bits 0x88 kept.
constexpr std::uint8_t highlight_attr(std::uint8_t a) {
    return static_cast<std::uint8_t>(((a >> 4) & 0x07) | ((a << 4) & 0x70) | (a & 0x88));
}

// One key's effect on the menu, apart from any drawing.
enum class MenuOutcome { stay, chosen, cancelled };
struct MenuStep {
    MenuOutcome outcome;
    std::int16_t current;  // the item highlighted afterwards
};
MenuStep menu_step(const MenuTable& table, std::int16_t current, std::uint16_t key);

// Shows the menu in a window (opened unless the table says it is open, with flags, position,
// interior size and attributes as open_window takes them), lets the user choose, and returns
// the chosen item's value; menu_cancelled for Esc or a window that cannot be opened. With
// close_on_choice the window is closed when an item is chosen; Esc always closes it.
std::int16_t popup_menu(int flags, int row, int col, int width, int height,
                        std::uint8_t text_attr, std::uint8_t frame_attr, MenuTable& table,
                        bool close_on_choice);

}  // namespace norve
