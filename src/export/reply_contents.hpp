#pragma once
// What a reply packet holds, message by message, for the sysop to look over before an upload.
#include <ostream>
#include <string>

#include "host/zip.hpp"

namespace norve {

// Writes a heading, then one line per message of the reply file inside packet (the entry
// named after the packet, <BBS id>.MSG): conference, addressee, subject and block count.
ArchiveResult list_reply_packet(const std::string& packet, std::ostream& out);

}  // namespace norve
