#pragma once
// Text that came from outside the system (the names of a packet's entries, the reasons built
// from them) as it may stand in a status or log line: every control byte (below 0x20, and 0x7F)
// is written as "?", so that no such text moves the cursor, clears a terminal, sets its title
// or starts a line of its own in the log. Every other byte stays.
#include <string>
#include <string_view>

namespace norve {

std::string outside_text(std::string_view text);

}  // namespace norve
