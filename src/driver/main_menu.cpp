// Placeholder menu path.
#include "driver/main_menu.hpp"

namespace norve {

void run_main_menu() {}

}  // namespace norve
