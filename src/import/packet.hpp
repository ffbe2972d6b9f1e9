#pragma once
// A remote board's downloaded packet <packet_dir><bbs_id>.QWK: found, unpacked into the
// current directory (its MESSAGES.DAT and nnn.NDX files), copied into the archive copies
// <packet_dir><bbs_id>.Q01 (newest) to .Q05 (oldest), and deleted once the board's mail is
// stored. The packet is held open from its unpacking to its deletion, so that a new download
// put in its place meanwhile is told apart: that one stays for the next run.
#include <optional>
#include <string>
#include <string_view>

#include "host/file.hpp"

namespace norve {

// Whether the packet is there as an ordinary file (found whatever its letter case); shows
// "Unable to find %s\n" when it is not.
bool find_packet(std::string_view packet_dir, std::string_view bbs_id);

enum class UnpackResult {
    unpacked,  // the packet's files are in the current directory
    unusable,  // damaged or unreadable, or not archived: the packet was kept as it was, and the
               // board's conference lines are to be passed over
};

class BoardPacket {
public:
    // Unpacks the packet found by find_packet and rotates the archive copies, from one
    // descriptor held open until finish. A packet that cannot be unpacked is reported in the
    // window and the log and is neither rotated nor deleted; one whose .Q01 copy fails is
    // reported the same way and kept.
    UnpackResult unpack(std::string_view packet_dir, std::string_view bbs_id);

    // The board's mail is stored: the packet unpacked is deleted, when its name still refers
    // to it. False, with a line in the window and the log, when it stays because it cannot be
    // deleted; a packet that took its place stays without a word. Nothing when none is held.
    bool finish();

    // The packet unpacked, as found in the packet directory.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::optional<File> file_;
    FileIdentity identity_;
};

}  // namespace norve
