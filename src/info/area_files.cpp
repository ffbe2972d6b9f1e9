#include "info/area_files.hpp"

#include <fcntl.h>
#include <cstdio>

#include "host/fs.hpp"
#include "stores/gt_area.hpp"
#include "stores/message_file.hpp"
#include "stores/stdio_file.hpp"

namespace norve::info {

std::optional<std::string> read_area(std::string_view dir, AreaFiles& area) {
    const std::string area_dir = host_path(dir);
    if (!is_directory(area_dir)) return std::string(dir) + ": not a directory";
    area.control_path = resolve_fixed_name(area_dir, "MESSAGE.CTL");
    const int fd = open_regular_file(area.control_path, O_RDONLY);
    if (fd < 0) return area.control_path + ": no MESSAGE.CTL (a new area: the import makes it)";
    ControlFile control;
    control.path = area.control_path;
    control.file = StdioFile(fd, "rb");
    fseeko(control.file.get(), 0, SEEK_END);
    const off_t length = ftello(control.file.get());
    if (length < static_cast<off_t>(block_size))
        return area.control_path + ": " + std::to_string(length) +
               " bytes, shorter than its control header (norve stops with exit code 99)";
    area.control_length = static_cast<std::uint64_t>(length);
    const GtControlRecord last = read_last_record(control);
    area.highest_used = highest_used_number(control, last);
    seek_record(control, 0);
    GtControlRecord record;
    while (read_record(control, record)) area.records.push_back(record);

    area.mark_path = resolve_fixed_name(area_dir, "NORVE.CTL");
    if (const int mark_fd = open_regular_file(area.mark_path, O_RDONLY); mark_fd >= 0) {
        const StdioFile closes_it(mark_fd, "rb");
        area.mark = read_export_mark(mark_fd);
    }
    return std::nullopt;
}

std::optional<std::string> message_text(std::string_view dir, std::uint16_t number) {
    const std::string area_dir = host_path(dir);
    const MessageLocation at = message_location(number);
    MessageFileNames names;
    MessageFileReader reader;
    if (!reader.open(names.path_of(area_dir, at.file_number)) || !reader.find_marker(at.slot))
        return std::nullopt;
    std::string text;
    while (std::optional<std::string_view> piece = reader.next_text_piece()) text += *piece;
    return text;
}

}  // namespace norve::info
