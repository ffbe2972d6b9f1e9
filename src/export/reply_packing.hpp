#pragma once
// The end of a board's reply: the reply file packed into <reply_dir><BBS id>.REP. Nothing
// already handed to a board is lost: a reply file is removed from the current directory only
// once it has been packed, so a reply file found there is one that never reached a packet.
#include "export/reply_file.hpp"

namespace norve {

// Closes the reply file and packs it into <reply_dir><BBS id>.REP, then shows the count line.
// After a good pack the reply file is removed (it lives in the packet). When it cannot be
// packed, a line names the packet and the reply file is kept, holding only what is in no
// packet, for the next export of the board. Returns whether the packet was written.
bool reply_finish(ReplyFile& reply);

}  // namespace norve
