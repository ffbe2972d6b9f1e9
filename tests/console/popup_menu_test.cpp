/*
 * Checks the popup menu from its pure parts up to its full showing. The attribute exchange and the
 * single key step are tested on their own, with no screen. The fixture then scripts keys, runs
 * whole menus and compares the virtual screen, the last screen presented and the table, which
 * carries the current item, the window handle and the open mark from one showing to the next.
 */
#include "console/popup_menu.hpp"

#include <gtest/gtest.h>

#include <array>

#include "console/keys.hpp"
#include "driver/main_menu_table.hpp"
#include "support/scripted_front_end.hpp"

namespace norve {
namespace {

using test::screen_text;

TEST(HighlightAttr, ExchangesForegroundAndBackgroundKeepingBrightAndBlink) {
    struct Case {
        std::uint8_t text, highlight;
    };
    // Bits 0 to 2 change places with bits 4 to 6, while bits 3 and 7 stay. So 0x9E, with
    // background 1, foreground 6, bright and blink, becomes 0xE9, and 0x4A becomes 0x2C.
    const Case cases[] = {{0x17, 0x71}, {0x70, 0x07}, {0x1F, 0x79}, {0x9E, 0xE9}, {0x00, 0x00},
                          {0xFF, 0xFF}, {0x4A, 0x2C}};
    for (const Case& c : cases) EXPECT_EQ(highlight_attr(c.text), c.highlight) << int(c.text);
}

TEST(MenuStep, KeysOnTheMainMenu) {
    const MenuTable table = main_menu_table();
    struct Case {
        std::int16_t current;
        std::uint16_t key;
        MenuOutcome outcome;
        std::int16_t after;
    };
    // Items 2 to 6 can be selected, and movement wraps at both ends. A digit finds the item whose
    // text begins with it, so '3' lights item 4. A key that matches nothing leaves the highlight
    // alone, as does 0x011C, whose character code is one above that of Esc.
    const Case cases[] = {
        {2, keys::down, MenuOutcome::stay, 3},     {6, keys::down, MenuOutcome::stay, 2},
        {3, keys::right, MenuOutcome::stay, 4},    {4, keys::space, MenuOutcome::stay, 5},
        {2, keys::up, MenuOutcome::stay, 6},       {5, keys::left, MenuOutcome::stay, 4},
        {4, keys::del, MenuOutcome::stay, 3},      {2, 0x0433, MenuOutcome::stay, 4},   // '3'
        {6, 0x0231, MenuOutcome::stay, 2},         {2, 0x0635, MenuOutcome::stay, 6},   // '1', '5'
        {3, 0x0736, MenuOutcome::stay, 3},         {3, 0x1E61, MenuOutcome::stay, 3},   // '6', 'a'
        {3, 0x1F53, MenuOutcome::stay, 3},         {3, keys::backspace, MenuOutcome::stay, 3},
        {3, keys::tab, MenuOutcome::stay, 3},      {3, 0x3B00, MenuOutcome::stay, 3},   // F1
        {3, keys::ctrl_c, MenuOutcome::stay, 3},   {3, 0x011B + 1, MenuOutcome::stay, 3},
        {4, keys::esc, MenuOutcome::cancelled, 4}, {4, keys::enter, MenuOutcome::chosen, 4},
    };
    for (const Case& c : cases) {
        const MenuStep step = menu_step(table, c.current, c.key);
        EXPECT_EQ(step.outcome, c.outcome) << std::hex << c.key;
        EXPECT_EQ(step.current, c.after) << std::hex << c.key;
    }
}

TEST(MenuStep, JumpTakesTheFirstSelectableItemAndUpperCasesLetters) {
    const std::array<MenuItem, 6> items = {{
        {0, 0, "Apart", 0},
        {1, 0, "Beta", 1},
        {2, 0, "apple", 2},
        {3, 0, "Bravo", 3},
        {4, 0, "Alpha", 4},
        {menu_end, menu_end, "", 99},
    }};
    // With this range the first entry, "Apart", and the end marker lie outside the selectable
    // items.
    MenuTable table;
    table.first = 1;
    table.last = 4;
    table.items = items;
    struct Case {
        std::int16_t current;
        std::uint16_t key;
        std::int16_t after;
    };
    // The search starts from the first selectable item and not from the one after the current: 'b'
    // typed on "Beta" stays at 1 and does not go on to "Bravo" at 3. The typed letter is raised to
    // upper case but the item text is not, so "apple" cannot be reached by its letter.
    const Case cases[] = {
        {3, 0x1E61, 4},  // 'a' looks for 'A': "Apart" is not selectable, "apple" has 'a'
        {4, 0x3042, 1},  // 'B' finds the first of "Beta" and "Bravo"
        {1, 0x3062, 1},  // 'b' as 'B'
        {3, 0x1E41, 4},
        {2, 0x2166, 2},  // 'f' matches nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(menu_step(table, c.current, c.key).current, c.after) << std::hex << c.key;
    }
}

class PopupMenuTest : public test::ScriptedConsole {
protected:
    // The last argument asks for the window to be closed when the menu ends, which is why the
    // screen beneath is back by the time this returns.
    std::int16_t show_main_menu(MenuTable& table) {
        return popup_menu(main_menu_flags, main_menu_row, main_menu_col, main_menu_width,
                          main_menu_height, main_menu_attr, main_menu_attr, table, true);
    }
    // The interior row and column of a main menu item on the screen.
    static int item_row(const MenuItem& item) { return 6 + item.row; }
    static int item_col(const MenuItem& item) { return 15 + item.col; }
};

TEST_F(PopupMenuTest, MainMenuIsDrawnWithTheFirstChoiceHighlighted) {
    clear_screen(0x03);
    const Screen before = the_screen();
    MenuTable table = main_menu_table();
    type({keys::esc});
    EXPECT_EQ(show_main_menu(table), menu_cancelled);
    EXPECT_EQ(table.open, 0);
    EXPECT_EQ(the_screen().cells, before.cells);

    // The menu has already been taken off the virtual screen, so its drawing is read from the
    // screen presented before the key was awaited.
    const Screen& s = keyboard->last_presented;
    EXPECT_EQ(s.at(5, 14), (Cell{0xC9, 0x17}));
    EXPECT_EQ(s.at(21, 65), (Cell{0xBC, 0x17}));
    EXPECT_EQ(s.at(6, 66), (Cell{' ', 0x00}));
    EXPECT_EQ(s.at(22, 16), (Cell{' ', 0x00}));
    EXPECT_EQ(s.at(22, 15), (Cell{' ', 0x03}));
    for (std::size_t i = 0; i < 10; ++i) {
        const MenuItem& item = main_menu_items[i];
        const std::uint8_t attr = i == 2 ? 0x71 : 0x17;
        for (std::size_t k = 0; k < item.text.size(); ++k) {
            const Cell& cell = s.at(item_row(item), item_col(item) + static_cast<int>(k));
            EXPECT_EQ(cell, (Cell{static_cast<std::uint8_t>(item.text[k]), attr})) << i << " " << k;
        }
    }
    EXPECT_EQ(s.at(7, 40).ch, 0xE1);  // "      NORVE 1.7" then the sharp s
}

TEST_F(PopupMenuTest, MovingRedrawsTheOldItemAndEnterChooses) {
    MenuTable table = main_menu_table();
    // From item 2 these go to 3, back to 2, and then round to 6.
    type({keys::down, keys::up, keys::up});
    // The script ends here: the next read gives Esc, after one more present.
    EXPECT_EQ(show_main_menu(table), menu_cancelled);
    const Screen& s = keyboard->last_presented;
    for (std::size_t i = 2; i <= 6; ++i) {
        const MenuItem& item = main_menu_items[i];
        EXPECT_EQ(s.at(item_row(item), item_col(item)).attr, i == 6 ? 0x71 : 0x17) << i;
    }

    type({0x0433, keys::enter});
    // The result is the value stored in the item and not its index: '3' lights index 4, which
    // yields 3.
    EXPECT_EQ(show_main_menu(table), 3);
    EXPECT_EQ(table.current, 4);
    EXPECT_EQ(table.open, 0);
    EXPECT_EQ(the_screen().cells, Screen{}.cells);
}

TEST_F(PopupMenuTest, EveryShowingStartsOnTheFirstChoice) {
    MenuTable table = main_menu_table();
    // The first showing ends on index 4, so a second one that merely went on from there would
    // yield 3 again and not 1.
    type({keys::down, keys::down, keys::enter});
    EXPECT_EQ(show_main_menu(table), 3);
    type({keys::enter});
    EXPECT_EQ(show_main_menu(table), 1);
    EXPECT_EQ(table.current, 2);
}

TEST_F(PopupMenuTest, MenuLeftOpenStartsWhereItWas) {
    MenuTable table = main_menu_table();
    type({keys::down, keys::enter});
    EXPECT_EQ(popup_menu(window_plain, 1, 1, 50, 15, 0x17, 0x17, table, false), 2);
    EXPECT_EQ(table.open, 1);
    EXPECT_NE(table.window, 0);
    const WindowHandle window = table.window;
    // The highlight is still on index 3, so one step down reaches index 4, whose value is 3. The
    // same window serves both showings, and closing it is left to the caller.
    type({keys::down, keys::enter});
    EXPECT_EQ(popup_menu(window_plain, 1, 1, 50, 15, 0x17, 0x17, table, false), 3);
    EXPECT_EQ(table.window, window);
    wn_close(table.window);
}

TEST_F(PopupMenuTest, WindowThatCannotOpenEndsTheMenu) {
    MenuTable table = main_menu_table();
    type({keys::enter});
    // Fifteen interior rows and the frame starting at row 10 would reach row 26, past the last
    // row, 24. The Enter that is still queued afterwards shows that no key was read.
    EXPECT_EQ(popup_menu(window_shadow, 10, 14, 50, 15, 0x17, 0x17, table, true), menu_cancelled);
    EXPECT_EQ(table.window, 0);
    EXPECT_EQ(table.open, 0);
    EXPECT_EQ(keyboard->polls.size(), 1u);
}

}  // namespace
}  // namespace norve
