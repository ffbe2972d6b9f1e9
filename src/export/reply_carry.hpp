#pragma once
// Carrying earlier replies into a board's new reply file: the messages of the board's packet
// that still waits in reply_dir for its upload, then those of an unpacked reply file of an
// earlier run, each copied whole (a message cut short at the end is dropped); those of the
// reply file are fingerprinted, so that a message a cut-off run wrote but did not mark is not
// sent twice.
#include "export/reply_file.hpp"

namespace norve {

// Locks the board's reply packet and makes the reply file: the identification block, then the
// carried messages. Built under a name of its own and renamed into place once the disk holds it
// whole, so that a failure leaves the earlier reply file as it was. False, with "Another norve
// run is using %s\n" and nothing done, when another run holds the packet: the board is given
// up (no longer begun).
bool reply_write_first_block(ReplyFile& reply);

}  // namespace norve
