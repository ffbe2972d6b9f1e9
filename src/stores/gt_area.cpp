#include "stores/gt_area.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <span>

#include "config/channels.hpp"
#include "driver/fatal.hpp"
#include "host/fs.hpp"
#include "host/open_beneath.hpp"

namespace norve {
namespace {

constexpr std::string_view control_name = "MESSAGE.CTL";
constexpr std::string_view gtmsgs_name = "GTMSGS";

const char* stream_mode(ControlMode mode) {
    return mode == ControlMode::append ? "a+b" : "r+b";
}

int open_flags(ControlMode mode) {
    return mode == ControlMode::append ? O_RDWR | O_APPEND : O_RDWR;
}

// The new area's MESSAGE.CTL gets its control header, then GTMSGS is made.
void create_area(std::string_view area_dir, ControlFile& control) {
    status_printf("Created  %s\n", control.path.c_str());
    const GtControlRecord header = fresh_control_header();
    std::fwrite(header.bytes.data(), 1, header.bytes.size(), control.file.get());
    std::fflush(control.file.get());
    std::string gtmsgs = join_path(area_dir, gtmsgs_name);
    if (find_entry(area_dir, gtmsgs_name) || mkdir(gtmsgs.c_str(), 0777) != 0)
        fail_with_code(exit_code::gtmsgs_create);
    status_printf("%s Created\n", gtmsgs.c_str());
}

std::string upper_case(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

}  // namespace

ControlFile open_control_file(std::string_view area_dir, ControlMode mode) {
    ControlFile control;
    control.path = resolve_fixed_name(area_dir, control_name);
    status_printf("Opening %s\n", control.path.c_str());
    Beneath opened = open_beneath(area_dir, control.path, open_flags(mode));
    if (opened.opened()) {
        control.file = StdioFile(opened.fd, stream_mode(mode));
        return control;
    }
    // A link is never created over, nor followed: it stands for a file that cannot be opened.
    if (!opened.link.empty()) {
        status_printf("%s is a link: not opened\n", opened.link.c_str());
        fail_with_code(exit_code::control_file);
    }
    status_printf("Unable to open %s\n", control.path.c_str());
    int fd = open_beneath(area_dir, control.path, O_RDWR | O_CREAT | O_EXCL).fd;
    if (fd < 0) fail_with_code(exit_code::control_file);
    if (mode == ControlMode::append) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND);
    control.file = StdioFile(fd, stream_mode(mode));
    create_area(area_dir, control);
    return control;
}

GtControlRecord read_last_record(ControlFile& control) {
    std::FILE* f = control.file.get();
    fseeko(f, 0, SEEK_END);
    const off_t length = ftello(f);
    if (length < static_cast<off_t>(block_size)) fail_with_code(exit_code::control_short);
    GtControlRecord record;
    fseeko(f, length - static_cast<off_t>(block_size), SEEK_SET);
    std::fread(record.bytes.data(), 1, record.bytes.size(), f);
    fseeko(f, 0, SEEK_END);
    control.length = length;
    return record;
}

std::uint16_t highest_used_number(ControlFile& control, const GtControlRecord& last) {
    std::FILE* f = control.file.get();
    std::uint16_t highest = last.number();
    fseeko(f, static_cast<off_t>(block_size), SEEK_SET);
    GtControlRecord record;
    while (read_record(control, record)) highest = std::max(highest, record.number());
    fseeko(f, 0, SEEK_END);
    return highest;
}

std::size_t append_records(ControlFile& control, std::span<const std::uint8_t> records) {
    std::FILE* f = control.file.get();
    if (control.length < 0) {
        fseeko(f, 0, SEEK_END);
        control.length = ftello(f);
    }
    // Straight to the descriptor: in append mode the stream only ever read.
    const std::size_t went = write_all(fileno(f), records);
    const std::size_t whole = went / block_size;
    const off_t kept = control.length + static_cast<off_t>(whole * block_size);
    if (went != records.size()) cut_records_back(control, kept);
    control.length = kept;
    return whole;
}

void cut_records_back(ControlFile& control, off_t length) {
    const int fd = fileno(control.file.get());
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size <= length) return;
    // Nothing more can be done when this fails as well; the caller stops either way.
    int cut = ftruncate(fd, length);
    (void)cut;
    control.length = length;
}

void seek_record(ControlFile& control, std::uint32_t index) {
    fseeko(control.file.get(), static_cast<off_t>(index) * static_cast<off_t>(block_size), SEEK_SET);
}

bool read_record(ControlFile& control, GtControlRecord& record) {
    return std::fread(record.bytes.data(), 1, record.bytes.size(), control.file.get()) == record.bytes.size();
}

void ControlFile::close() {
    flush_marks(*this);
    file.close();
}

void mark_exchanged(ControlFile& control, std::uint32_t index, GtControlRecord& record) {
    record.set_status(status_exchanged);
    // Written beside the stream, straight to its place: the records buffered for reading stay
    // as they are, so a scan does not read the file again after every record it marks.
    constexpr std::size_t most_gathered = 512 * block_size;
    if (!control.marked.empty() &&
        (index != control.marked_first + control.marked.size() / block_size || control.marked.size() >= most_gathered))
        flush_marks(control);
    if (control.marked.empty()) control.marked_first = index;
    control.marked.insert(control.marked.end(), record.bytes.begin(), record.bytes.end());
}

void flush_marks(ControlFile& control) {
    if (control.marked.empty() || !control.file) return;
    const off_t at = static_cast<off_t>(control.marked_first) * static_cast<off_t>(block_size);
    for (std::span<const std::uint8_t> left(control.marked); !left.empty();) {
        const off_t offset = at + static_cast<off_t>(control.marked.size() - left.size());
        ssize_t n = pwrite(fileno(control.file.get()), left.data(), left.size(), offset);
        if (n <= 0) break;
        left = left.subspan(static_cast<std::size_t>(n));
    }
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
        if (DIR* d = opendir(gtmsgs_.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string upper = upper_case(e->d_name);
                if (upper == e->d_name) as_written_.insert(std::move(upper));
                else other_case_.try_emplace(std::move(upper), join_path(gtmsgs_, e->d_name));
            }
            closedir(d);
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
