/*
 * Keeps the fingerprints of received messages in memory, turns them into the bytes of the record
 * file and back, and works out what an interrupted import left behind. parse restores the header
 * and fingerprints, while read_receiving walks the entries behind them. settle_import joins the
 * two: it adds the fingerprints of the messages that stand whole and returns the cuts to be made,
 * without touching a message file itself. Bytes that fail a check are not used, so damage leads to
 * importing again rather than to losing messages.
 */
#include "stores/received_log.hpp"

#include <algorithm>
#include <string_view>

#include "stores/bytes.hpp"

namespace norve {
namespace {

constexpr std::string_view magic = "NORVERCV";
// parse refuses every other number, so a change to the offsets below needs a new one.
constexpr std::uint16_t layout_version = 2;
constexpr std::size_t version_at = 8, held_at = 12, importing_at = 16, start_length_at = 24, device_at = 32,
                      inode_at = 40, length_at = 48, last_record_at = 56, checksum_at = 64;
constexpr std::size_t status_at = 119;
constexpr std::size_t entry_start_at = 8, entry_end_at = 16, entry_file_at = 24, entry_kind_at = 26,
                      entry_check_at = 28;
constexpr std::uint8_t kind_begins = 1, kind_ends = 2;

// Chaining the two hashes equals hashing the ranges as one run. Only the first 64 bytes of header
// count, so parse can pass the whole file and the checksum field stays out of its own sum.
std::uint64_t checksum_of(std::span<const std::uint8_t> header, std::span<const std::uint8_t> fingerprints) {
    return fnv1a(fnv1a(fnv1a_start, header.first(checksum_at)), fingerprints);
}

// Zero-filled room fails this check, because FNV-1a over 28 zero bytes does not give zero; that is
// how the end of the entries is found.
std::uint32_t entry_check(std::span<const std::uint8_t> entry) {
    return static_cast<std::uint32_t>(fnv1a(fnv1a_start, entry.first(entry_check_at)));
}

std::array<std::uint8_t, received_entry_size> entry_of(const ReceivingMessage& message, std::uint8_t kind) {
    std::array<std::uint8_t, received_entry_size> entry{};
    put_u64(entry, 0, message.fingerprint);
    put_u64(entry, entry_start_at, message.start);
    put_u64(entry, entry_end_at, message.end);
    put_u16(entry, entry_file_at, message.file_number);
    entry[entry_kind_at] = kind;
    // Comes last, as it covers every field set above.
    put_u32(entry, entry_check_at, entry_check(entry));
    return entry;
}

}  // namespace

// The record must hold at least 120 bytes. Byte 119 is left out, so a status set later does not
// make the mark differ.
std::uint64_t record_hash(std::span<const std::uint8_t> record) {
    return fnv1a(fnv1a(fnv1a_start, record.first(status_at)), record.subspan(status_at + 1));
}

ReceivedLog ReceivedLog::parse(std::span<const std::uint8_t> bytes, bool* damaged) {
    ReceivedLog log;
    if (damaged != nullptr) *damaged = false;
    if (bytes.empty()) return log;
    auto fail = [&] {
        if (damaged != nullptr) *damaged = true;
        return ReceivedLog{};
    };
    if (bytes.size() < received_header_size ||
        std::string_view(reinterpret_cast<const char*>(bytes.data()), magic.size()) != magic ||
        get_u16(bytes, version_at) != layout_version)
        return fail();
    const std::uint32_t held = get_u32(bytes, held_at);
    const std::uint64_t importing = get_u64(bytes, importing_at);
    // The limit on held comes before the size test, and it also means that add drops nothing while
    // the log is filled. With 3 fingerprints the file needs at least 80 + 24 = 104 bytes; entries
    // behind them are allowed.
    if (held > received_capacity || importing > 1 || get_u64(bytes, checksum_at + 8) != 0 ||
        bytes.size() < received_header_size + std::size_t{held} * 8)
        return fail();
    std::span<const std::uint8_t> fingerprints = bytes.subspan(received_header_size, std::size_t{held} * 8);
    if (get_u64(bytes, checksum_at) != checksum_of(bytes, fingerprints)) return fail();
    // Adding in file order keeps the oldest first, so later additions push out the right ones.
    for (std::size_t at = 0; at < fingerprints.size(); at += 8) log.add(get_u64(fingerprints, at));
    log.importing_ = importing == 1;
    log.start_length_ = get_u64(bytes, start_length_at);
    log.mark_ = {get_u64(bytes, device_at), get_u64(bytes, inode_at), get_u64(bytes, length_at),
                 get_u64(bytes, last_record_at)};
    return log;
}

bool ReceivedLog::contains(std::uint64_t fingerprint) const {
    // Sorting waits for a lookup, so a run of additions costs one sort. Though const, this
    // rewrites the mutable copy, so lookups from two threads must not overlap.
    if (!sorted_is_current_) {
        sorted_.assign(held_.begin(), held_.end());
        std::sort(sorted_.begin(), sorted_.end());
        sorted_is_current_ = true;
    }
    return std::binary_search(sorted_.begin(), sorted_.end(), fingerprint);
}

void ReceivedLog::add(std::uint64_t fingerprint) {
    // Duplicates are not filtered out: each takes a place of its own and can push out an older
    // fingerprint.
    held_.push_back(fingerprint);
    if (held_.size() > received_capacity) held_.pop_front();
    sorted_is_current_ = false;
}

void ReceivedLog::pause_lookups() {
    // A new vector is assigned because clear would keep the memory.
    sorted_ = std::vector<std::uint64_t>{};
    sorted_is_current_ = false;
}

void ReceivedLog::begin_import(std::uint64_t control_length) {
    importing_ = true;
    start_length_ = control_length;
}

void ReceivedLog::end_import() {
    importing_ = false;
    start_length_ = 0;
}

std::vector<std::uint8_t> ReceivedLog::file_bytes() const {
    std::vector<std::uint8_t> bytes(received_header_size + held_.size() * 8);
    std::span<std::uint8_t> all(bytes);
    std::copy(magic.begin(), magic.end(), bytes.begin());
    put_u16(all, version_at, layout_version);
    put_u32(all, held_at, static_cast<std::uint32_t>(held_.size()));
    put_u64(all, importing_at, importing_ ? 1 : 0);
    put_u64(all, start_length_at, start_length_);
    put_u64(all, device_at, mark_.device);
    put_u64(all, inode_at, mark_.inode);
    put_u64(all, length_at, mark_.length);
    put_u64(all, last_record_at, mark_.last_record);
    std::size_t at = received_header_size;
    for (std::uint64_t fingerprint : held_) {
        put_u64(all, at, fingerprint);
        at += 8;
    }
    // Has to follow all other writes, since it sums the header fields and the fingerprints.
    put_u64(all, checksum_at, checksum_of(all, all.subspan(received_header_size)));
    return bytes;
}

std::array<std::uint8_t, received_entry_size> begin_entry(const ReceivingMessage& message) {
    return entry_of(message, kind_begins);
}

std::array<std::uint8_t, received_entry_size> end_entry(const ReceivingMessage& message) {
    return entry_of(message, kind_ends);
}

void read_receiving(const EntryPieces& pieces, const std::function<bool(const ReceivingMessage&)>& message) {
    // A copy, not a view, so a message can begin in one piece and end in a later one.
    std::optional<ReceivingMessage> open;  // begun last, its end not read yet
    bool readable = true, wanted = true;
    for (std::span<const std::uint8_t> piece = pieces(); readable && wanted && !piece.empty(); piece = pieces()) {
        for (; wanted && !piece.empty(); piece = piece.subspan(received_entry_size)) {
            if (piece.size() < received_entry_size) {
                readable = false;
                break;
            }
            std::span<const std::uint8_t> entry = piece.first(received_entry_size);
            if (get_u32(entry, entry_check_at) != entry_check(entry) || entry[entry_kind_at + 1] != 0) {
                readable = false;
                break;
            }
            ReceivingMessage m{get_u64(entry, 0), get_u16(entry, entry_file_at), get_u64(entry, entry_start_at),
                               get_u64(entry, entry_end_at)};
            if (entry[entry_kind_at] == kind_begins) {
                // The message before never got its end, so it is handed on with end 0.
                if (open) wanted = message(*open);
                open.reset();
                if (!wanted) break;
                if (m.end == 0) open = m;
                else wanted = message(m);
            } else if (entry[entry_kind_at] == kind_ends && open && open->fingerprint == m.fingerprint) {
                // An end entry that still says 0 leaves the message open for a further one.
                open->end = m.end;
                if (open->end != 0) {
                    wanted = message(*open);
                    open.reset();
                }
            } else {
                readable = false;
                break;
            }
        }
    }
    // Also reached after a torn entry: the message goes out with end 0, which settle_import takes
    // as not whole.
    if (open && wanted) message(*open);
}

ReceivedRepair settle_import(ReceivedLog& log, const EntryPieces& pieces, std::uint64_t control_length,
                             const std::function<std::optional<std::uint64_t>(std::uint16_t)>& file_length,
                             const OnDisk& on_disk) {
    ReceivedRepair repair;
    std::optional<std::uint16_t> cut_in;  // the file of the first message cut off
    read_receiving(pieces, [&](const ReceivingMessage& m) {
        // Once one message is cut off, none behind it can be kept, even if its own bytes are
        // complete. try_emplace keeps the first start noted for each file, and so the cut for that
        // file.
        if (cut_in) {
            // Behind the cut: its bytes go too, wherever they stand.
            if (m.file_number != *cut_in) repair.later_files.try_emplace(m.file_number, m.start);
            return true;
        }
        // whole doubles as the index of the message at hand. With a start length of 1280 and two
        // messages kept, the third record spans 1536 to 1664.
        const std::uint64_t record_end = log.start_length() + (repair.whole + 1) * block_size;
        const std::uint64_t record_start = record_end - block_size;
        const std::optional<std::uint64_t> length = file_length(m.file_number);
        // on_disk comes last, so it is asked only about bytes that the lengths say are there.
        if (record_end <= control_length && m.end != 0 && length && *length >= m.end &&
            (!on_disk || on_disk(m, record_start))) {
            log.add(m.fingerprint);
            ++repair.whole;
            return true;
        }
        // In that example a control file of 1600 bytes holds part of the third record and is cut
        // to 1536; one that ends at 1536 needs no cut.
        if (control_length > record_start) repair.control_length = record_start;
        if (length && *length > m.start) {
            repair.file_number = m.file_number;
            repair.file_length = m.start;
        }
        cut_in = m.file_number;
        // Goes on reading, so that the files of later messages are gathered too.
        return true;
    });
    // A file that holds nothing behind the cut is left as it is.
    std::erase_if(repair.later_files, [&](const auto& file) {
        const std::optional<std::uint64_t> length = file_length(file.first);
        return !length || *length <= file.second;
    });
    // Must follow the walk, which still reads start_length; this sets it to 0.
    log.end_import();
    return repair;
}

}  // namespace norve
