#pragma once
// A remote board's downloaded packet <packet_dir><bbs_id>.QWK: found, unpacked into the
// current directory (its MESSAGES.DAT and nnn.NDX files), copied into the archive copies
// <packet_dir><bbs_id>.Q01 (newest) to .Q05 (oldest), and deleted once .Q01 holds it whole.
#include <string_view>

namespace norve {

// Whether the packet is there as an ordinary file (found whatever its letter case); shows
// "Unable to find %s\n" when it is not.
bool find_packet(std::string_view packet_dir, std::string_view bbs_id);

enum class UnpackResult {
    unpacked,  // the packet's files are in the current directory
    unusable,  // damaged or unreadable: nothing was extracted, the packet was kept as it was,
               // and the board's conference lines are to be passed over
};

// Unpacks the packet found by find_packet, rotates the archive copies and deletes the packet.
// A packet that cannot be unpacked is reported in the window and the log, and is neither
// rotated nor deleted; one whose .Q01 copy or deletion fails is reported the same way and
// kept. Either is unusable: importing a packet that stays would import it again next time.
UnpackResult unpack_packet(std::string_view packet_dir, std::string_view bbs_id);

}  // namespace norve
