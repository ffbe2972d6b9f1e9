#pragma once
// The menu path: the welcome screen and the main menu, until the sysop leaves it with Esc.
namespace norve {

void run_main_menu();

}  // namespace norve
