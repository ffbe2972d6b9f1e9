#include "stores/gt_area.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <span>

#include "host/fs.hpp"
#include "host/lock.hpp"
#include "host/names.hpp"
#include "stores/received_log.hpp"

namespace norve {
namespace {

constexpr std::string_view control_name = "MESSAGE.CTL";
constexpr std::string_view gtmsgs_name = "GTMSGS";

// The first read takes 128 records; each read that fills the buffer doubles it, up to 64 KB.
constexpr std::size_t first_read_ahead = 16 * 1024;
constexpr std::size_t read_ahead = 64 * 1024;

Access access_of(ControlMode mode) { return mode == ControlMode::append ? Access::append : Access::read_write; }

// Another run that holds the area is waited for a little; then the area is busy. A lock that
// cannot be taken for another reason ends the run the same way: the area is never written
// unlocked.
std::optional<AreaFailure> lock_area(std::string_view area_dir, const File& file, FileEvents& events) {
    const LockResult result = lock_exclusive(file);
    if (result == LockResult::held) return std::nullopt;
    events.push_back({result == LockResult::busy ? Happened::in_use : Happened::lock_refused, std::string(area_dir)});
    return AreaFailure::busy;
}

// GTMSGS made, and the area's entries put on the disk, before anything is written into it.
std::optional<AreaFailure> make_gtmsgs(std::string_view area_dir, const std::string& control_path, FileEvents& events) {
    const std::string gtmsgs = join_path(area_dir, gtmsgs_name);
    if (find_entry(area_dir, gtmsgs_name) || !make_directory(gtmsgs)) return AreaFailure::gtmsgs;
    sync_directory_of(control_path);
    events.push_back({Happened::folder_created, gtmsgs});
    return std::nullopt;
}

// A new area: MESSAGE.CTL appears whole, its control header on the disk first, and locked from
// before it has its name, so that a run that opens it meanwhile waits; then GTMSGS. A cut at
// any moment leaves no MESSAGE.CTL, or one of a whole header, at control_path; made goes into
// created. Made by another run meanwhile, the area is opened into file and waited for.
std::optional<AreaFailure> create_area(std::string_view area_dir, ControlMode mode, const std::string& control_path,
                                       File& created, Result<File>& file, FileEvents& events) {
    const GtControlRecord header = fresh_control_header();
    Result<TempFile> temp = TempFile::create_in(std::string(area_dir));
    if (!temp || temp->file().write(header.bytes) != header.bytes.size() || !temp->file().sync())
        return AreaFailure::control_file;
    Result<File> made = File::open_beneath(area_dir, temp->path(), access_of(mode));
    if (!made) return AreaFailure::control_file;
    if (std::optional<AreaFailure> unlocked = lock_area(area_dir, *made, events)) return unlocked;
    if (!temp->commit_new(control_path)) {
        if (errno == EEXIST) file = File::open_beneath(area_dir, control_path, access_of(mode));
        return std::nullopt;
    }
    created = std::move(*made);
    events.push_back({Happened::created, control_path});
    return make_gtmsgs(area_dir, control_path, events);
}

// Whether GTMSGS is missing or holds nothing.
bool gtmsgs_unused(std::string_view area_dir) {
    const std::optional<std::string> gtmsgs = find_entry(area_dir, gtmsgs_name);
    if (!gtmsgs) return true;
    const std::optional<std::vector<std::string>> entries = list_directory(*gtmsgs);
    return entries && entries->empty();
}

// An area whose making was cut off is made whole: a MESSAGE.CTL of the fresh control header
// alone without GTMSGS; or, as an earlier program left it, one of no bytes beside the
// NORVE.RCV that only an import of this program makes, and no message file. Any other file
// shorter than a record stays as it is.
void finish_cut_off_creation(std::string_view area_dir, ControlFile& control, FileEvents& events) {
    File& file = control.file();
    const std::int64_t length = file.size().value_or(-1);
    if (length == 0 && gtmsgs_unused(area_dir) && find_entry(area_dir, received_file_name)) {
        const GtControlRecord header = fresh_control_header();
        if (file.write_at(header.bytes, 0) != header.bytes.size() || !file.sync()) return;
        events.push_back({Happened::created, control.path()});
    } else if (length == static_cast<std::int64_t>(block_size)) {
        GtControlRecord first;
        if (file.read_at(first.bytes, 0) != block_size || first.bytes != fresh_control_header().bytes) return;
    } else {
        return;
    }
    if (!find_entry(area_dir, gtmsgs_name)) make_gtmsgs(area_dir, control.path(), events);
}

}  // namespace

AreaOpening open_control_file(std::string_view area_dir, ControlMode mode, ControlFile& control) {
    control = ControlFile(resolve_fixed_name(area_dir, control_name), File{});
    AreaOpening opening;
    FileEvents& events = opening.events;
    events.push_back({Happened::opening, control.path_});
    Result<File> file = File::open_beneath(area_dir, control.path_, access_of(mode));
    if (!file) {
        // A link is never created over, nor followed: it stands for a file that cannot be opened.
        if (file.error().is_link()) {
            events.push_back({Happened::link_refused, file.error().link});
            opening.failure = AreaFailure::control_file;
            return opening;
        }
        events.push_back({Happened::not_opened, control.path_});
        // Creating never replaces a file that is there and cannot be opened.
        if (file.error().error != ENOENT) opening.failure = AreaFailure::control_file;
        else opening.failure = create_area(area_dir, mode, control.path_, control.file_, file, events);
        if (opening.failure || control.file_.is_open()) return opening;
        if (!file) {
            opening.failure = AreaFailure::control_file;
            return opening;
        }
    }
    control.file_ = std::move(*file);
    opening.failure = lock_area(area_dir, control.file_, events);
    if (!opening.failure) finish_cut_off_creation(area_dir, control, events);
    return opening;
}

std::optional<GtControlRecord> ControlFile::read_last_record() {
    const std::int64_t length = file_.size().value_or(0);
    if (length < static_cast<std::int64_t>(block_size)) return std::nullopt;
    GtControlRecord record;
    file_.read_at(record.bytes, length - static_cast<std::int64_t>(block_size));
    position_ = length_ = length;
    return record;
}

void ControlFile::read_used_numbers(const GtControlRecord& last, UsedNumbers& used) {
    used.reset();
    used.set(last.number());
    const std::int64_t length = file_.size().value_or(0);
    position_ = static_cast<std::int64_t>(block_size) + length % static_cast<std::int64_t>(block_size);
    GtControlRecord record;
    while (read_record(record)) used.set(record.number());
    position_ = length;
}

std::size_t ControlFile::append_records(DiskFile& file, std::span<const std::uint8_t> records) {
    if (length_ < 0) length_ = file.size().value_or(0);
    // In append mode every write goes to the end of the file.
    const std::size_t went = write_all(file, records);
    const std::size_t whole = went / block_size;
    const std::int64_t kept = length_ + static_cast<std::int64_t>(whole * block_size);
    if (went != records.size()) cut_records_back(file, kept);
    length_ = kept;
    return whole;
}

void ControlFile::cut_records_back(DiskFile& file, std::int64_t length) {
    std::optional<std::int64_t> size = file.size();
    if (!size || *size <= length) return;
    // Nothing more can be done when this fails as well; the caller stops either way.
    file.truncate(length);
    length_ = length;
}

void ControlFile::seek_record(std::uint32_t index) {
    position_ = static_cast<std::int64_t>(index) * static_cast<std::int64_t>(block_size);
}

bool ControlFile::read_record(GtControlRecord& record) {
    const auto buffered_end = buffer_at_ + static_cast<std::int64_t>(buffered_);
    if (position_ < buffer_at_ || position_ + static_cast<std::int64_t>(block_size) > buffered_end) {
        if (!buffer_ || (buffered_ == buffer_size_ && buffer_size_ < read_ahead)) {
            buffer_size_ = buffer_ ? buffer_size_ * 2 : first_read_ahead;
            buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(buffer_size_);
        }
        buffered_ = file_.read_at(std::span(buffer_.get(), buffer_size_), position_);
        buffer_at_ = position_;
        if (buffered_ < block_size) return false;
    }
    const auto at = static_cast<std::size_t>(position_ - buffer_at_);
    std::copy_n(buffer_.get() + at, block_size, record.bytes.begin());
    position_ += static_cast<std::int64_t>(block_size);
    return true;
}

void ControlFile::close() {
    flush_marks();
    file_.close();
}

void ControlFile::mark_exchanged(std::uint32_t index, GtControlRecord& record) {
    record.set_status(status_exchanged);
    // Written straight to its place: the records read ahead stay as they are, so a scan does
    // not read the file again after every record it marks.
    constexpr std::size_t most_gathered = 512 * block_size;
    if (!marked_.empty() && (index != marked_first_ + marked_.size() / block_size || marked_.size() >= most_gathered))
        flush_marks();
    if (marked_.empty()) marked_first_ = index;
    marked_.insert(marked_.end(), record.bytes.begin(), record.bytes.end());
}

void ControlFile::flush_marks() {
    if (marked_.empty() || !file_.is_open()) return;
    file_.write_at(marked_, static_cast<std::int64_t>(marked_first_) * static_cast<std::int64_t>(block_size));
    marked_.clear();
}

MessageLocation message_location(std::uint16_t number) {
    const std::uint16_t index = static_cast<std::uint16_t>(number - 1);
    return {static_cast<std::uint16_t>(index / 10 + 1), static_cast<std::uint8_t>(index % 10)};
}

std::string MessageFileNames::path_of(std::string_view area_dir, std::uint16_t file_number) {
    if (gtmsgs_.empty() || area_dir != area_dir_) {
        area_dir_ = area_dir;
        gtmsgs_ = resolve_fixed_name(area_dir, gtmsgs_name);
        listed_ = false;
        as_written_.clear();
        other_case_.clear();
    }
    if (!listed_) {
        listed_ = true;
        for (const std::string& entry : list_directory(gtmsgs_).value_or(std::vector<std::string>{})) {
            std::string upper = upper_case(entry);
            if (upper == entry) as_written_.insert(std::move(upper));
            else other_case_.try_emplace(std::move(upper), join_path(gtmsgs_, entry));
        }
    }
    char name[16];
    std::snprintf(name, sizeof name, "%05u.MES", static_cast<unsigned>(file_number));
    if (!as_written_.contains(name)) {
        if (auto found = other_case_.find(name); found != other_case_.end()) return found->second;
    }
    return join_path(gtmsgs_, name);
}

}  // namespace norve
