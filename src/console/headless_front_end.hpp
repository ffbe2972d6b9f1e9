#pragma once
// The front end for runs that nobody watches (cron, a batch file, a pipe): nothing is drawn,
// the status window's text goes to standard output as UTF-8, no key is ever waiting, read_key
// gives Esc and timed pauses end at once.
#include <memory>

#include "console/front_end.hpp"

namespace norve {

std::unique_ptr<FrontEnd> make_headless_front_end();

}  // namespace norve
