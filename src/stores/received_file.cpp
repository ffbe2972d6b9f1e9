#include "stores/received_file.hpp"

#include <algorithm>
#include <vector>

#include "host/fs.hpp"

namespace norve {
namespace {

constexpr std::size_t largest_record = received_header_size + received_capacity * 8;
constexpr std::size_t note_piece = 2048 * received_entry_size;
// Zero bytes behind the notes that notes are written over: a sync of notes written so changes
// no length, and the system puts just those bytes on the disk (appended, each sync would also
// commit the file system's journal, with everything else it holds). More room comes in steps
// that grow to a limit.
constexpr std::size_t first_room = 16 * 1024;
constexpr std::size_t most_room_step = 1024 * 1024;

// The mark of control when it was `length` bytes long, from what it holds now: none when it
// cannot be told, or when it is shorter.
std::optional<ControlMark> mark_of(const ControlFile& control, std::uint64_t length) {
    const std::optional<FileIdentity> identity = control.file().identity();
    const std::optional<std::int64_t> size = control.file().size();
    if (!identity || !size || static_cast<std::uint64_t>(*size) < length) return std::nullopt;
    ControlMark mark{identity->device, identity->inode, length, 0};
    if (length >= block_size) {
        Block record{};
        if (control.file().read_at(record, static_cast<std::int64_t>(length - block_size)) != block_size)
            return std::nullopt;
        mark.last_record = record_hash(record);
    }
    return mark;
}

// Whether a mark read back names the MESSAGE.CTL it was made of. The device is not compared:
// the number a disk gets can change from one boot to the next (a loop device, a disk found in
// another order), and the file is still the area's own.
bool marks_same_control(const ControlMark& now, const ControlMark& saved) {
    return now.inode == saved.inode && now.length == saved.length && now.last_record == saved.last_record;
}

}  // namespace

ReceivedFile::ReceivedFile(std::string_view area_dir, const ControlFile& control)
    : control_(control), area_dir_(area_dir), path_(resolve_fixed_name(area_dir, received_file_name)) {
    remove_left_temporaries(area_dir_);
    // One that is a link is not read: it stands for one that is missing, and is replaced.
    Result<File> file = File::open_beneath(area_dir_, path_, Access::read);
    if (!file && file.error().is_link()) events_.push_back({Happened::link_refused, file.error().link});
    if (!file) return;
    // The header and fingerprints; notes behind them are read when the import is settled.
    const auto size = static_cast<std::uint64_t>(file->size().value_or(0));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size, largest_record)));
    bytes.resize(file->read_at(bytes, 0));
    bool damaged = false;
    log_ = ReceivedLog::parse(bytes, &damaged);
    if (!damaged && !bytes.empty()) {
        const std::optional<ControlMark> now = mark_of(control_, log_.mark().length);
        if (!now || !marks_same_control(*now, log_.mark())) {
            damaged = true;
            log_ = ReceivedLog{};
        }
    }
    if (damaged) events_.push_back({Happened::begun_afresh, path_});
    notes_in_file_ = log_.importing();
}

bool ReceivedFile::save(bool synced) {
    file_.reset();
    notes_in_file_ = false;
    const std::optional<std::int64_t> length = control_.file().size();
    const std::optional<ControlMark> mark = mark_of(control_, static_cast<std::uint64_t>(length.value_or(0)));
    if (!mark) return false;
    log_.set_mark(*mark);
    const std::vector<std::uint8_t> bytes = log_.file_bytes();
    notes_at_ = room_end_ = static_cast<std::int64_t>(bytes.size());
    room_step_ = 0;
    Result<TempFile> temp = TempFile::create_in(area_dir_);
    if (!temp || temp->file().write(bytes) != bytes.size() || (synced && !temp->file().sync()) ||
        !temp->commit(path_) || (synced && !sync_directory_of(path_)))
        return false;
    file_ = std::move(temp->file());
    notes_in_file_ = log_.importing();
    return true;
}

void ReceivedFile::note(std::span<const std::uint8_t> entries) {
    if (!file_) return;
    const auto size = static_cast<std::int64_t>(entries.size());
    std::size_t went = 0, asked = entries.size();
    if (notes_at_ + size <= room_end_) {
        went = file_->write_at(entries, notes_at_);
    } else {
        // The notes, and more room behind them, in one write.
        room_step_ = room_step_ == 0 ? first_room : std::min(2 * room_step_, most_room_step);
        std::vector<std::uint8_t> more(entries.begin(), entries.end());
        more.resize(more.size() + room_step_);
        asked = more.size();
        went = file_->write_at(more, notes_at_);
        if (went == asked) {
            room_end_ = notes_at_ + static_cast<std::int64_t>(asked);
        } else {
            // A disk too full for the room may still take the notes.
            asked = entries.size();
            went = file_->write_at(entries, notes_at_);
            if (went == asked) room_end_ = notes_at_ + size;
        }
    }
    if (went == asked) notes_at_ += size;
    else notes_lost_ = true;
}

void ReceivedFile::sync_notes() {
    if (file_ && !file_->sync_data()) notes_lost_ = true;
}

ReceivedRepair ReceivedFile::settle(std::uint64_t control_length,
                                    const std::function<std::optional<std::uint64_t>(std::uint16_t)>& file_length,
                                    const OnDisk& on_disk) {
    std::optional<File> file;
    if (notes_in_file_) file = File::open_beneath(area_dir_, path_, Access::read).as_optional();
    std::vector<std::uint8_t> piece(note_piece);
    auto at = static_cast<std::int64_t>(received_header_size + log_.size() * 8);
    auto pieces = [&]() -> std::span<const std::uint8_t> {
        if (!file) return {};
        const std::size_t n = file->read_at(piece, at);
        at += static_cast<std::int64_t>(n);
        return std::span(piece).first(n);
    };
    ReceivedRepair repair = settle_import(log_, pieces, control_length, file_length, on_disk);
    notes_in_file_ = false;
    return repair;
}

}  // namespace norve
