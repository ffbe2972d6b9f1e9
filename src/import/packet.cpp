#include "import/packet.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/outside_text.hpp"
#include "config/status_log.hpp"
#include "host/file.hpp"
#include "host/fs.hpp"
#include "host/file_copy.hpp"
#include "import/packet_staging.hpp"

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

// Whether the open packet and the file at path, in the packet directory, hold the same bytes.
bool same_bytes(const File& packet, std::string_view packet_dir, const std::string& path) {
    Result<File> other = File::open_beneath(packet_dir, path, Access::read);
    const std::optional<std::int64_t> size = packet.size();
    if (!other || !size || other->size() != size) return false;
    std::vector<std::uint8_t> mine(64 * 1024), theirs(64 * 1024);
    for (std::int64_t at = 0; at < *size;) {
        const std::size_t n = packet.read_at(mine, at);
        if (n == 0 || other->read_at(std::span(theirs).first(n), at) != n ||
            !std::equal(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(n), theirs.begin()))
            return false;
        at += static_cast<std::int64_t>(n);
    }
    return true;
}

// Moves every archive copy one step older and copies the packet into .Q01. An older copy
// that is missing, or that cannot be copied, leaves the copy it would replace as it was. A
// packet that .Q01 holds already (an earlier run unpacked it and was cut off, or the sysop put
// it back) moves nothing. Returns how the packet's own copy into .Q01 went.
ArchiveResult rotate_archive(std::string_view packet_dir, std::string_view bbs_id, const std::string& packet,
                             const File& packet_file) {
    const auto newest = find_entry(packet_dir, copy_name(bbs_id, 1));
    const bool archived = newest && same_bytes(packet_file, packet_dir, *newest);
    for (int k = archive_copies; k > 1; --k) {
        status_printf("Archiving QWK files [Q%02d].........\n", k);
        auto source = find_entry(packet_dir, copy_name(bbs_id, k - 1));
        if (archived || !source) continue;
        ArchiveResult copied = copy_file(*source, resolve_fixed_name(packet_dir, copy_name(bbs_id, k)));
        if (copied.status == ArchiveStatus::link) status_printf("%s\n", copied.reason.c_str());
    }
    status_printf("Archiving QWK files [Q%02d].........\n", 1);
    if (archived) return {};
    return copy_file(packet_file, packet, resolve_fixed_name(packet_dir, copy_name(bbs_id, 1)));
}

}  // namespace

bool find_packet(std::string_view packet_dir, std::string_view bbs_id) {
    if (locate_packet(packet_dir, bbs_id)) return true;
    std::string path = std::string(packet_dir) + packet_name(bbs_id);
    status_printf("Unable to find %s\n", path.c_str());
    return false;
}

UnpackResult BoardPacket::unpack(std::string_view packet_dir, std::string_view bbs_id) {
    file_.reset();
    std::string dir(packet_dir);
    remove_left_temporaries("");
    remove_left_temporaries(dir);
    auto packet = locate_packet(packet_dir, bbs_id);
    // Named as it stands on disk, whatever its letter case.
    const std::string shown = packet ? *packet : dir + packet_name(bbs_id);
    status_printf("Unzipping %s\n", shown.c_str());
    std::optional<File> file = packet ? File::open_existing(*packet, Access::read).as_optional() : std::nullopt;
    std::optional<FileIdentity> identity = file ? file->identity() : std::nullopt;
    // The packet is archived once its files are written aside, and they take their places only
    // when its newest archive copy holds all of it: a packet kept for either reason changes
    // nothing in the current directory. A packet that stays is not imported: the next run would
    // import the same messages a second time.
    PacketStaging staging;
    ArchiveResult extracted = identity ? staging.stage(*file) : ArchiveResult{ArchiveStatus::missing, "not found"};
    if (extracted.ok()) {
        if (ArchiveResult archived = rotate_archive(packet_dir, bbs_id, *packet, *file); !archived.ok()) {
            status_and_log("Unable to archive %s (%.100s): packet kept, board passed over\n", packet->c_str(),
                           outside_text(archived.reason).c_str());
            return UnpackResult::unusable;
        }
        extracted = staging.place();
    }
    if (!extracted.ok()) {
        // The reason is cut so that the line keeps its end within the window's 255 characters.
        status_and_log("Unable to unpack %s (%.100s): packet kept, board passed over\n",
                       shown.c_str(), outside_text(extracted.reason).c_str());
        return UnpackResult::unusable;
    }
    path_ = *packet;
    identity_ = *identity;
    file_ = std::move(file);
    return UnpackResult::unpacked;
}

bool BoardPacket::finish() {
    if (!file_) return true;
    const RemoveResult removed = remove_if_same(path_, identity_);
    const int error = errno;
    file_.reset();
    if (removed != RemoveResult::failed) return true;
    status_and_log("Unable to delete %s (%s): packet kept\n", path_.c_str(), std::strerror(error));
    return false;
}

}  // namespace norve
