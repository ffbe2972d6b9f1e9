#pragma once
// One board's call to its hub, under the working directory's lock: first the waiting reply
// packet <id>.REP goes up, and only once the hub has it whole is it moved to
// <reply dir>/sent/<id>-YYYYMMDD-HHMMSS.REP; then, unless a packet <id>.QWK still waits for
// import, the hub's packet comes down into a temporary file of the packet directory, is checked
// to be a whole QWK packet, put on the disk and renamed to <id>.QWK, and (HTTPS) its receipt is
// confirmed to the hub. A failed upload keeps the reply packet and stops the call; a failed
// download places nothing. Every step says a line on the status channels.
#include <string>

#include "call/hub_line.hpp"

namespace norve::call {

struct CallDirs {
    std::string packet_dir;  // norve.cnf line 1, "/" ended ("" for the current directory)
    std::string reply_dir;   // norve.cnf line 2
};

// Gives the call's exit code (exit_status::done when all went as it should).
int call_board(const HubLine& hub, const CallDirs& dirs);

}  // namespace norve::call
