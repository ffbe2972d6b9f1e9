#include "stores/gt_area.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <span>

#include "config/exit_codes.hpp"
#include "host/fs.hpp"
#include "host/lock.hpp"
#include "host/names.hpp"
#include "stores/received_log.hpp"

namespace norve {
namespace {

constexpr std::string_view control_name = "MESSAGE.CTL";
constexpr std::string_view gtmsgs_name = "GTMSGS";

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
// any moment leaves no MESSAGE.CTL, or one of a whole header. Made by another run meanwhile,
// the area is opened into file and waited for.
std::optional<AreaFailure> create_area(std::string_view area_dir, ControlMode mode, ControlFile& control,
                                       Result<File>& file, FileEvents& events) {
    const GtControlRecord header = fresh_control_header();
    Result<TempFile> temp = TempFile::create_in(std::string(area_dir));
    if (!temp || temp->file().write(header.bytes) != header.bytes.size() || !temp->file().sync())
        return AreaFailure::control_file;
    Result<File> made = File::open_beneath(area_dir, temp->path(), access_of(mode));
    if (!made) return AreaFailure::control_file;
    if (std::optional<AreaFailure> unlocked = lock_area(area_dir, *made, events)) return unlocked;
    if (!temp->commit_new(control.path)) {
        if (errno == EEXIST) file = File::open_beneath(area_dir, control.path, access_of(mode));
        return std::nullopt;
    }
    control.file = std::move(*made);
    events.push_back({Happened::created, control.path});
    return make_gtmsgs(area_dir, control.path, events);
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
    const std::int64_t length = control.file.size().value_or(-1);
    if (length == 0 && gtmsgs_unused(area_dir) && find_entry(area_dir, received_file_name)) {
        const GtControlRecord header = fresh_control_header();
        if (control.file.write_at(header.bytes, 0) != header.bytes.size() || !control.file.sync()) return;
        events.push_back({Happened::created, control.path});
    } else if (length == static_cast<std::int64_t>(block_size)) {
        GtControlRecord first;
        if (control.file.read_at(first.bytes, 0) != block_size || first.bytes != fresh_control_header().bytes) return;
    } else {
        return;
    }
    if (!find_entry(area_dir, gtmsgs_name)) make_gtmsgs(area_dir, control.path, events);
}

}  // namespace

int exit_code_of(AreaFailure failure) {
    switch (failure) {
    case AreaFailure::control_file: return exit_code::control_file;
    case AreaFailure::gtmsgs: return exit_code::gtmsgs_create;
    case AreaFailure::control_short: return exit_code::control_short;
    case AreaFailure::busy: return exit_code::run_locked;
    }
    return exit_code::control_file;
}

AreaOpening open_control_file(std::string_view area_dir, ControlMode mode, ControlFile& control) {
    control = ControlFile{};
    control.path = resolve_fixed_name(area_dir, control_name);
    AreaOpening opening;
    FileEvents& events = opening.events;
    events.push_back({Happened::opening, control.path});
    Result<File> file = File::open_beneath(area_dir, control.path, access_of(mode));
    if (!file) {
        // A link is never created over, nor followed: it stands for a file that cannot be opened.
        if (file.error().is_link()) {
            events.push_back({Happened::link_refused, file.error().link});
            opening.failure = AreaFailure::control_file;
            return opening;
        }
        events.push_back({Happened::not_opened, control.path});
        // Creating never replaces a file that is there and cannot be opened.
        if (file.error().error != ENOENT) opening.failure = AreaFailure::control_file;
        else opening.failure = create_area(area_dir, mode, control, file, events);
        if (opening.failure || control.file.is_open()) return opening;
        if (!file) {
            opening.failure = AreaFailure::control_file;
            return opening;
        }
    }
    control.file = std::move(*file);
    opening.failure = lock_area(area_dir, control.file, events);
    if (!opening.failure) finish_cut_off_creation(area_dir, control, events);
    return opening;
}

std::optional<GtControlRecord> read_last_record(ControlFile& control) {
    const std::int64_t length = control.file.size().value_or(0);
    if (length < static_cast<std::int64_t>(block_size)) return std::nullopt;
    GtControlRecord record;
    control.file.read_at(record.bytes, length - static_cast<std::int64_t>(block_size));
    control.position = control.length = length;
    return record;
}

void read_used_numbers(ControlFile& control, const GtControlRecord& last, UsedNumbers& used) {
    used.reset();
    used.set(last.number());
    const std::int64_t length = control.file.size().value_or(0);
    control.position = static_cast<std::int64_t>(block_size) + length % static_cast<std::int64_t>(block_size);
    GtControlRecord record;
    while (read_record(control, record)) used.set(record.number());
    control.position = length;
}

std::size_t append_records(ControlFile& control, DiskFile& file, std::span<const std::uint8_t> records) {
    if (control.length < 0) control.length = file.size().value_or(0);
    // In append mode every write goes to the end of the file.
    const std::size_t went = write_all(file, records);
    const std::size_t whole = went / block_size;
    const std::int64_t kept = control.length + static_cast<std::int64_t>(whole * block_size);
    if (went != records.size()) cut_records_back(control, file, kept);
    control.length = kept;
    return whole;
}

std::size_t append_records(ControlFile& control, std::span<const std::uint8_t> records) {
    HostFile file(control.file);
    return append_records(control, file, records);
}

void cut_records_back(ControlFile& control, DiskFile& file, std::int64_t length) {
    std::optional<std::int64_t> size = file.size();
    if (!size || *size <= length) return;
    // Nothing more can be done when this fails as well; the caller stops either way.
    file.truncate(length);
    control.length = length;
}

void cut_records_back(ControlFile& control, std::int64_t length) {
    HostFile file(control.file);
    cut_records_back(control, file, length);
}

void seek_record(ControlFile& control, std::uint32_t index) {
    control.position = static_cast<std::int64_t>(index) * static_cast<std::int64_t>(block_size);
}

bool read_record(ControlFile& control, GtControlRecord& record) {
    const auto buffered_end = control.buffer_at + static_cast<std::int64_t>(control.buffer.size());
    if (control.position < control.buffer_at || control.position + static_cast<std::int64_t>(block_size) > buffered_end) {
        control.buffer.resize(read_ahead);
        control.buffer.resize(control.file.read_at(control.buffer, control.position));
        control.buffer_at = control.position;
        if (control.buffer.size() < block_size) return false;
    }
    const auto at = static_cast<std::size_t>(control.position - control.buffer_at);
    std::copy_n(control.buffer.begin() + static_cast<std::ptrdiff_t>(at), block_size, record.bytes.begin());
    control.position += static_cast<std::int64_t>(block_size);
    return true;
}

void ControlFile::close() {
    flush_marks(*this);
    file.close();
}

void mark_exchanged(ControlFile& control, std::uint32_t index, GtControlRecord& record) {
    record.set_status(status_exchanged);
    // Written straight to its place: the records read ahead stay as they are, so a scan does
    // not read the file again after every record it marks.
    constexpr std::size_t most_gathered = 512 * block_size;
    if (!control.marked.empty() &&
        (index != control.marked_first + control.marked.size() / block_size || control.marked.size() >= most_gathered))
        flush_marks(control);
    if (control.marked.empty()) control.marked_first = index;
    control.marked.insert(control.marked.end(), record.bytes.begin(), record.bytes.end());
}

void flush_marks(ControlFile& control) {
    if (control.marked.empty() || !control.file.is_open()) return;
    control.file.write_at(control.marked, static_cast<std::int64_t>(control.marked_first) * static_cast<std::int64_t>(block_size));
    control.marked.clear();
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
