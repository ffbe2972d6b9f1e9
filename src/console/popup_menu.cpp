/*
 * Runs a selection menu over a caller's MenuTable, which carries the state between calls: the
 * window handle, whether it is open and the item last chosen. popup_menu draws, reads a key and
 * passes it to menu_step, which works out the outcome and the next item without drawing.
 * selectable has to hold first, since the later code indexes the items by first and last
 * unchecked.
 */
#include "console/popup_menu.hpp"

#include "console/keys.hpp"
#include "host/names.hpp"

namespace norve {
namespace {

// The items up to the one that ends the table.
std::span<const MenuItem> listed(const MenuTable& table) {
    std::size_t n = 0;
    while (n < table.items.size() && table.items[n].row != menu_end) ++n;
    return table.items.first(n);
}

// Whether the table's selectable range names items that exist.
bool selectable(const MenuTable& table) {
    const auto n = static_cast<std::int16_t>(listed(table).size());
    return table.first >= 0 && table.first <= table.last && table.last < n;
}

// The key goes through upper_case, while an item's first character is compared as it stands in the
// table.
std::uint8_t jump_character(std::uint16_t key) {
    return static_cast<std::uint8_t>(upper_case(static_cast<char>(keys::char_code(key))));
}

}  // namespace

MenuStep menu_step(const MenuTable& table, std::int16_t current, std::uint16_t key) {
    if (key == keys::esc) return {MenuOutcome::cancelled, current};
    if (key == keys::enter) return {MenuOutcome::chosen, current};
    switch (key) {
    case keys::down: case keys::right: case keys::space:
        // Wraps within the selectable range: with first 1 and last 3, down from 3 gives 1, and up
        // from 1 gives 3.
        current = current >= table.last ? table.first : static_cast<std::int16_t>(current + 1);
        break;
    case keys::up: case keys::left: case keys::del:
        current = current <= table.first ? table.last : static_cast<std::int16_t>(current - 1);
        break;
    default:
        break;
    }
    // Every key that did not end the menu is also tried as the first character of an item.
    const std::uint8_t c = jump_character(key);
    const auto items = listed(table);
    // The search starts at first, so of several items with the same initial the earliest wins, and
    // typing the letter again does not step on. A match also overrides the move made above, as
    // Space would with an item that starts with a blank.
    for (std::int16_t i = table.first; i <= table.last; ++i) {
        std::string_view text = items[static_cast<std::size_t>(i)].text;
        if (!text.empty() && static_cast<std::uint8_t>(text.front()) == c) {
            current = i;
            break;
        }
    }
    return {MenuOutcome::stay, current};
}

std::int16_t popup_menu(int flags, int row, int col, int width, int height,
                        std::uint8_t text_attr, std::uint8_t frame_attr, MenuTable& table,
                        bool close_on_choice) {
    if (!selectable(table)) return menu_cancelled;
    const auto items = listed(table);
    if (table.open == 0) {
        // -1 lies below any valid first, so the range check further down starts a new window at
        // first.
        table.current = -1;
        table.window = open_window(flags, row, col, width, height, text_attr, frame_attr);
        if (table.window == 0) return menu_cancelled;
        wn_sync(table.window, false);
        table.open = 1;
        for (const MenuItem& item : items) wn_putsa(table.window, item.row, item.col, item.text, text_attr);
    }
    const std::uint8_t highlight = highlight_attr(text_attr);
    auto draw = [&](std::int16_t i, std::uint8_t attr) {
        const MenuItem& item = items[static_cast<std::size_t>(i)];
        wn_putsa(table.window, item.row, item.col, item.text, attr);
    };
    std::int16_t current = table.current;
    if (current < table.first || current > table.last) current = table.first;
    for (;;) {
        draw(current, highlight);
        const MenuStep step = menu_step(table, current, read_key());
        switch (step.outcome) {
        case MenuOutcome::cancelled:
            wn_close(table.window);
            table.open = 0;
            return menu_cancelled;
        case MenuOutcome::chosen:
            if (close_on_choice) {
                wn_close(table.window);
                table.open = 0;
            }
            // Matters only while the window stays open: the next call then starts on this item,
            // whereas opening the window again resets it to -1.
            table.current = current;
            return items[static_cast<std::size_t>(current)].value;
        case MenuOutcome::stay:
            if (step.current != current) draw(current, text_attr);
            current = step.current;
            break;
        }
    }
}

}  // namespace norve
