/*
 * Supplies the main menu's rows; the value ending each choice is the one run_main_menu switches
 * on.
 */
#include "driver/main_menu_table.hpp"

namespace norve {

const std::array<MenuItem, 11> main_menu_items = {{
    {1, 10, "      NORVE 1.7\xE1", 0},
    {2, 10, "     Primary Menu", 0},
    {4, 15, "1. QWK to GT.", 1},
    {5, 15, "2. GT to QWK", 2},
    {6, 15, "3. Configuration (DEV)", 3},
    {7, 15, "4. Mail Reader   (DEV)", 4},
    {8, 15, "5. Shell To DOS  (DEV)", 5},
    {10, 10, "Press: ESC to quit or Cursor", 0},
    {11, 10, "Keys to Position Cursor then", 0},
    {12, 10, "press RETURN for MORE info.", 0},
    {menu_end, menu_end, "", 99},
}};

MenuTable main_menu_table() {
    MenuTable table;
    // Positions counted from zero, not item values: position 2 holds value 1, position 6 value 5.
    table.first = 2;
    table.last = 6;
    table.items = main_menu_items;
    return table;
}

}  // namespace norve
