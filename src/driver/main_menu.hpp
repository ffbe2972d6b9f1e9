#pragma once
// The menu path: the directory the program was started in, the shaded background, the welcome
// screen and the main menu, until the sysop leaves it with Esc.
#include <string>

namespace norve {

// The start directory as the system reports it (an absolute path; Linux has no drive letters).
// Set by save_directory, made current again by restore_directory.
inline std::string start_directory;

void run_main_menu();
// Records start_directory; fatal code 98 when the current directory cannot be read.
void save_directory();
// Makes start_directory current again; fatal code 97 when it cannot.
void restore_directory();
// The shaded background: character 0xB0 in dark grey on light grey in every cell.
void paint_background();

}  // namespace norve
