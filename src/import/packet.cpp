#include "import/packet.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "config/outside_text.hpp"
#include "config/status_log.hpp"
#include "host/fs.hpp"
#include "host/zip.hpp"

namespace norve {
namespace {

constexpr int archive_copies = 5;

std::string packet_name(std::string_view bbs_id) { return std::string(bbs_id) + ".QWK"; }

// <bbs_id>.Q01 to .Q05, the archive copies from newest to oldest.
std::string copy_name(std::string_view bbs_id, int k) {
    char extension[16];
    std::snprintf(extension, sizeof extension, ".Q%02d", k);
    return std::string(bbs_id) + extension;
}

// The packet as it stands on disk, whatever its letter case, when it is an ordinary file.
std::optional<std::string> locate_packet(std::string_view packet_dir, std::string_view bbs_id) {
    auto found = find_entry(packet_dir, packet_name(bbs_id));
    if (found && is_regular_file(*found)) return found;
    return std::nullopt;
}

// Moves every archive copy one step older and copies the packet into .Q01. An older copy
// that is missing, or that cannot be copied, leaves the copy it would replace as it was.
// Returns how the packet's own copy into .Q01 went.
ArchiveResult rotate_archive(std::string_view packet_dir, std::string_view bbs_id,
                             const std::string& packet) {
    for (int k = archive_copies; k > 1; --k) {
        status_printf("Archiving QWK files [Q%02d].........\n", k);
        auto source = find_entry(packet_dir, copy_name(bbs_id, k - 1));
        if (!source) continue;
        ArchiveResult copied = copy_file(*source, resolve_fixed_name(packet_dir, copy_name(bbs_id, k)));
        if (copied.status == ArchiveStatus::link) status_printf("%s\n", copied.reason.c_str());
    }
    status_printf("Archiving QWK files [Q%02d].........\n", 1);
    return copy_file(packet, resolve_fixed_name(packet_dir, copy_name(bbs_id, 1)));
}

}  // namespace

bool find_packet(std::string_view packet_dir, std::string_view bbs_id) {
    if (locate_packet(packet_dir, bbs_id)) return true;
    std::string path = std::string(packet_dir) + packet_name(bbs_id);
    status_printf("Unable to find %s\n", path.c_str());
    return false;
}

UnpackResult unpack_packet(std::string_view packet_dir, std::string_view bbs_id) {
    std::string dir(packet_dir);
    auto packet = locate_packet(packet_dir, bbs_id);
    // Named as it stands on disk, whatever its letter case.
    const std::string shown = packet ? *packet : dir + packet_name(bbs_id);
    status_printf("Unzipping %s\n", shown.c_str());
    // The packet is archived once its files are written aside, and they take their places only
    // when its newest archive copy holds all of it: a packet kept for either reason changes
    // nothing in the current directory.
    ArchiveResult archived;
    auto archive = [&] {
        archived = rotate_archive(packet_dir, bbs_id, *packet);
        return archived;
    };
    ArchiveResult extracted = packet ? extract_packet_files(*packet, archive)
                                     : ArchiveResult{ArchiveStatus::missing, "not found"};
    // A packet that stays is not imported: the next run would import the same messages a
    // second time.
    if (!archived.ok()) {
        status_and_log("Unable to archive %s (%.100s): packet kept, board passed over\n", packet->c_str(),
                       outside_text(archived.reason).c_str());
        return UnpackResult::unusable;
    }
    if (!extracted.ok()) {
        // The reason is cut so that the line keeps its end within the window's 255 characters.
        status_and_log("Unable to unpack %s (%.100s): packet kept, board passed over\n",
                       shown.c_str(), outside_text(extracted.reason).c_str());
        return UnpackResult::unusable;
    }
    if (!remove_file(*packet)) {
        status_and_log("Unable to delete %s (%s): board passed over\n", packet->c_str(), std::strerror(errno));
        return UnpackResult::unusable;
    }
    return UnpackResult::unpacked;
}

}  // namespace norve
