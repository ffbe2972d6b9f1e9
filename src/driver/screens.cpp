// Placeholder pauses and screens.
#include "driver/screens.hpp"

namespace norve {

int pause_seconds(std::int16_t) { return 0; }
int wait_ticks(std::uint16_t ticks) { return ticks; }
int poll_escape() { return 0; }
void show_banner() {}
void show_welcome(WindowHandle) {}

}  // namespace norve
