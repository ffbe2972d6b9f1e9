#include "stores/received_file.hpp"

#include <algorithm>
#include <vector>

#include "config/status_log.hpp"
#include "host/fs.hpp"

namespace norve {
namespace {

constexpr std::size_t largest_record = received_header_size + received_capacity * 8;
constexpr std::size_t note_piece = 2048 * received_entry_size;

// The mark of control when it was `length` bytes long, from what it holds now: none when it
// cannot be told, or when it is shorter.
std::optional<ControlMark> mark_of(const ControlFile& control, std::uint64_t length) {
    const std::optional<FileIdentity> identity = control.file.identity();
    const std::optional<std::int64_t> size = control.file.size();
    if (!identity || !size || static_cast<std::uint64_t>(*size) < length) return std::nullopt;
    ControlMark mark{identity->device, identity->inode, length, 0};
    if (length >= block_size) {
        Block record{};
        if (control.file.read_at(record, static_cast<std::int64_t>(length - block_size)) != block_size)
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
    if (!file && file.error().is_link()) status_printf("%s\n", link_refused_text(file.error().link).c_str());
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
    if (damaged) status_and_log("%s damaged: begun afresh\n", path_.c_str());
    notes_in_file_ = log_.importing();
}

bool ReceivedFile::save(bool synced) {
    file_.reset();
    notes_in_file_ = false;
    const std::optional<std::int64_t> length = control_.file.size();
    const std::optional<ControlMark> mark = mark_of(control_, static_cast<std::uint64_t>(length.value_or(0)));
    if (!mark) return false;
    log_.set_mark(*mark);
    const std::vector<std::uint8_t> bytes = log_.file_bytes();
    Result<TempFile> temp = TempFile::create_in(area_dir_);
    if (!temp || temp->file().write(bytes) != bytes.size() || (synced && !temp->file().sync()) ||
        !temp->commit(path_) || (synced && !sync_directory_of(path_)))
        return false;
    file_ = std::move(temp->file());
    notes_in_file_ = log_.importing();
    return true;
}

bool ReceivedFile::note(std::span<const std::uint8_t> entries) {
    return file_ && file_->append(entries) == entries.size();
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
