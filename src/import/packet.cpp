#include "import/packet.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "config/channels.hpp"
#include "host/fs.hpp"
#include "host/zip.hpp"
#include "stores/stdio_file.hpp"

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
// that is missing, or that cannot be copied, leaves the copy it would replace as it was. A
// packet that .Q01 holds already (an earlier run unpacked it and was cut off, or the sysop put
// it back) moves nothing. Returns how the packet's own copy into .Q01 went.
ArchiveResult rotate_archive(std::string_view packet_dir, std::string_view bbs_id,
                             const std::string& packet, int packet_fd) {
    const auto newest = find_entry(packet_dir, copy_name(bbs_id, 1));
    const bool archived = newest && same_contents(packet_fd, *newest);
    for (int k = archive_copies; k > 1; --k) {
        status_printf("Archiving QWK files [Q%02d].........\n", k);
        auto source = find_entry(packet_dir, copy_name(bbs_id, k - 1));
        if (!archived && source && is_regular_file(*source))
            copy_file(*source, resolve_fixed_name(packet_dir, copy_name(bbs_id, k)));
    }
    status_printf("Archiving QWK files [Q%02d].........\n", 1);
    if (archived) return {};
    return copy_file(packet_fd, packet, resolve_fixed_name(packet_dir, copy_name(bbs_id, 1)));
}

}  // namespace

bool find_packet(std::string_view packet_dir, std::string_view bbs_id) {
    if (locate_packet(packet_dir, bbs_id)) return true;
    std::string path = std::string(packet_dir) + packet_name(bbs_id);
    status_printf("Unable to find %s\n", path.c_str());
    return false;
}

UnpackResult BoardPacket::unpack(std::string_view packet_dir, std::string_view bbs_id) {
    release();
    std::string dir(packet_dir);
    std::string id(bbs_id);
    remove_left_temporaries("");
    remove_left_temporaries(dir);
    status_printf("Unzipping %s%s.QWK\n", dir.c_str(), id.c_str());
    auto packet = locate_packet(packet_dir, bbs_id);
    if (packet) fd_ = open_regular_file(*packet, O_RDONLY);
    std::optional<FileIdentity> identity = fd_ >= 0 ? identity_of(fd_) : std::nullopt;
    ArchiveResult extracted = identity ? extract_packet_files(fd_)
                                       : ArchiveResult{ArchiveStatus::missing, "not found"};
    if (!extracted.ok()) {
        // The reason is cut so that the line keeps its end within the window's 255 characters.
        std::string shown = packet ? *packet : dir + packet_name(bbs_id);
        status_and_log("Unable to unpack %s (%.100s): packet kept, board passed over\n",
                       shown.c_str(), extracted.reason.c_str());
        release();
        return UnpackResult::unusable;
    }
    ArchiveResult archived = rotate_archive(packet_dir, bbs_id, *packet, fd_);
    if (!archived.ok()) {
        status_and_log("Unable to archive %s (%.100s): packet kept, board passed over\n", packet->c_str(),
                       archived.reason.c_str());
        release();
        return UnpackResult::unusable;
    }
    path_ = *packet;
    identity_ = *identity;
    return UnpackResult::unpacked;
}

bool BoardPacket::finish() {
    if (fd_ < 0) return true;
    const RemoveResult removed = remove_if_same(path_, identity_);
    const int error = errno;
    release();
    if (removed != RemoveResult::failed) return true;
    status_and_log("Unable to delete %s (%s): packet kept\n", path_.c_str(), std::strerror(error));
    return false;
}

void BoardPacket::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace norve
