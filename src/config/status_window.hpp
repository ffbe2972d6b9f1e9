#pragma once
// The full-screen window in which runs report: inside 78 x 23, attributes 0x17. The frame of a
// run opens it; the status channel writes into it.
#include "console/window.hpp"

namespace norve {

inline WindowHandle StatusWindow = 0;

// Closes an open status window, opens a fresh one and clears it; false when it cannot be
// opened.
bool open_status_window();

}  // namespace norve
