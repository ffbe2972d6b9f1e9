#include "stores/import_settling.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "stores/message_file.hpp"

namespace norve {
namespace {

// Whether the control file holds bytes from `at` to `end`, and all of them NUL bytes.
bool only_nul_bytes_behind(const DiskFile& control, std::uint64_t at, std::uint64_t end) {
    if (end <= at) return false;
    std::vector<std::uint8_t> piece(64 * block_size);
    while (at < end) {
        const std::size_t n =
            control.read_at(std::span(piece).first(std::min<std::uint64_t>(piece.size(), end - at)), static_cast<std::int64_t>(at));
        if (n == 0) return false;
        if (std::any_of(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n), [](std::uint8_t b) { return b != 0; }))
            return false;
        at += n;
    }
    return true;
}

// Where what a message file holds for the slot and the slots after it begins: the line end
// before the slot's marker line (none before slot 0's), or the first NUL byte behind the slot
// before it (a NUL byte is never written: it stands where bytes did not reach the disk); none
// when neither is there.
std::optional<std::uint64_t> message_start_of(const DiskFile& file, unsigned slot) {
    const auto marker_of = [](unsigned s) {
        return std::array<std::uint8_t, 7>{0x18, 'S', 'O', 'M', static_cast<std::uint8_t>('0' + s), '\r', '\n'};
    };
    const std::array<std::uint8_t, 7> marker = marker_of(slot);
    const std::array<std::uint8_t, 7> previous_marker = marker_of(slot == 0 ? 0 : slot - 1);
    bool behind_previous = slot == 0;
    std::vector<std::uint8_t> piece(64 * 1024);
    std::uint8_t before[2] = {'\n', '\n'};  // the two bytes ahead of the piece
    for (std::int64_t at = 0;;) {
        const std::size_t n = file.read_at(piece, at);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t here = static_cast<std::uint64_t>(at) + i;
            if (piece[i] == 0 && behind_previous) return here;
            const std::uint8_t previous = i > 0 ? piece[i - 1] : before[1];
            if (previous != '\n' || i + marker.size() > n) continue;
            const auto at_i = piece.begin() + static_cast<std::ptrdiff_t>(i);
            if (std::equal(previous_marker.begin(), previous_marker.end(), at_i)) behind_previous = true;
            if (!std::equal(marker.begin(), marker.end(), at_i)) continue;
            const std::uint8_t two_before = i > 1 ? piece[i - 2] : i == 1 ? before[1] : before[0];
            return slot != 0 && here >= 2 && two_before == '\r' ? here - 2 : here;
        }
        if (n < marker.size()) return std::nullopt;
        // The next piece starts where a marker could still begin.
        const std::size_t step = n - marker.size() + 1;
        before[0] = step >= 2 ? piece[step - 2] : before[1];
        before[1] = piece[step - 1];
        at += static_cast<std::int64_t>(step);
    }
}

// The message files of an area, the one looked at last held open: most files hold ten
// messages, one after another.
class MessageFiles {
public:
    MessageFiles(Disk& disk, std::string_view area_dir) : disk_(disk), area_dir_(area_dir) {}

    // The file of that number; null when it cannot be opened.
    DiskFile* file(std::uint16_t number) {
        if (number_ != number) {
            number_ = number;
            Result<std::unique_ptr<DiskFile>> opened = disk_.open_beneath(area_dir_, names_.path_of(area_dir_, number));
            file_ = opened ? std::move(*opened) : nullptr;
        }
        return file_.get();
    }
    std::optional<std::uint64_t> length(std::uint16_t number) {
        DiskFile* f = file(number);
        const std::optional<std::int64_t> size = f != nullptr ? f->size() : std::nullopt;
        return size ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*size)) : std::nullopt;
    }

private:
    Disk& disk_;
    std::string_view area_dir_;
    MessageFileNames names_;
    std::optional<std::uint16_t> number_;
    std::unique_ptr<DiskFile> file_;
};

}  // namespace

Settled settle_import(Disk& disk, ControlFile& control, std::string_view area_dir, ReceivedFile& received, bool cut_off) {
    Settled settled;
    if (!received.log().importing()) return settled;
    const std::unique_ptr<DiskFile> control_file = disk.opened(control.file(), control.path());
    MessageFiles files(disk, area_dir);
    auto length_of = [&](std::uint16_t number) { return files.length(number); };
    auto on_disk = [&](const ReceivingMessage& m, std::uint64_t record_at) {
        GtControlRecord record;
        if (control_file->read_at(record.bytes, static_cast<std::int64_t>(record_at)) != block_size) return false;
        const MessageLocation where = message_location(record.number());
        if (where.file_number != m.file_number) return false;
        const DiskFile* file = files.file(m.file_number);
        return file != nullptr && stands_as_written(*file, m.start, m.end, where.slot);
    };
    const std::uint64_t start_length = received.log().start_length();
    const auto control_length = static_cast<std::uint64_t>(control.length());
    ReceivedRepair repair = received.settle(control_length, length_of, cut_off ? OnDisk(on_disk) : OnDisk());
    if (cut_off && !repair.control_length) {
        // GT numbers from 1: a record of NUL bytes was never written.
        const std::uint64_t noted_end = start_length + repair.whole * block_size;
        if (only_nul_bytes_behind(*control_file, noted_end, control_length)) {
            repair.control_length = noted_end;
            settled.unwritten_records = (control_length - noted_end + block_size - 1) / block_size;
        }
    }
    auto cut_file = [&](std::uint16_t number, std::uint64_t length) {
        if (DiskFile* file = files.file(number)) file->truncate(static_cast<std::int64_t>(length));
    };
    if (repair.file_number) cut_file(*repair.file_number, repair.file_length);
    for (const auto& [number, length] : repair.later_files) cut_file(number, length);
    if (repair.control_length) control.cut_records_back(*control_file, static_cast<std::int64_t>(*repair.control_length));
    settled.records_cut = repair.control_length.has_value();
    settled.saved = received.save(true);
    return settled;
}

void cut_unwritten_texts(Disk& disk, std::string_view area_dir, MessageNumbering numbering, std::size_t records) {
    MessageFiles files(disk, area_dir);
    std::optional<std::uint16_t> cut_file;
    for (std::size_t k = 0; k < records && numbering.next() != MessageNumbering::used_up; ++k) {
        const MessageLocation where = message_location(static_cast<std::uint16_t>(numbering.next()));
        numbering.take();
        if (cut_file == where.file_number) continue;
        cut_file = where.file_number;
        if (DiskFile* file = files.file(where.file_number))
            if (const std::optional<std::uint64_t> start = message_start_of(*file, where.slot))
                file->truncate(static_cast<std::int64_t>(*start));
    }
}

}  // namespace norve
