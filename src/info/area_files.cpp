/*
 * Reads a GT area's files for the commands that report on it. hold_area takes a shared lock on the
 * control file and hands the open file to its caller, who keeps the area held by keeping it.
 * read_area does this itself and leaves the file in area.held; message_text takes no lock, so its
 * caller calls hold_area first.
 */
#include "info/area_files.hpp"

#include "host/file.hpp"
#include "host/fs.hpp"
#include "host/lock.hpp"
#include "info/json.hpp"
#include "stores/gt_area.hpp"
#include "stores/message_file.hpp"

namespace norve::info {

// Only a busy lock is reported. Without a MESSAGE.CTL that opens, held is left empty and the
// result is the same as for an area held.
std::optional<std::string> hold_area(std::string_view dir, std::optional<File>& held) {
    const std::string area_dir = host_path(dir);
    held = File::open_existing(resolve_fixed_name(area_dir, "MESSAGE.CTL"), Access::read).as_optional();
    if (held && lock_shared(*held) == LockResult::busy)
        return std::string(dir) + ": a norve run holds the area (try again once it is done)";
    return std::nullopt;
}

// A directory that does not exist is not a new area; read_area then reports it.
bool is_new_area(std::string_view dir) {
    const std::string area_dir = host_path(dir);
    return is_directory(area_dir) && !is_regular_file(resolve_fixed_name(area_dir, "MESSAGE.CTL"));
}

void print_new_area(std::string_view dir, bool as_json, bool with_findings, std::ostream& out) {
    if (!as_json) {
        out << dir << ": no MESSAGE.CTL yet, a new area (the first run makes it)\n";
        return;
    }
    JsonWriter json(out);
    json.begin_object();
    json.field("area", dir);
    json.field("new_area", true);
    // Only a caller that asks for findings gets these keys, with the values of an area that has
    // nothing to check.
    if (with_findings) {
        json.field("records", 0);
        json.key("findings");
        json.begin_array();
        json.end_array();
    }
    json.end_object();
}

std::optional<std::string> read_area(std::string_view dir, AreaFiles& area) {
    const std::string area_dir = host_path(dir);
    if (!is_directory(area_dir)) return std::string(dir) + ": not a directory";
    if (std::optional<std::string> busy = hold_area(dir, area.held)) return busy;
    area.control_path = resolve_fixed_name(area_dir, "MESSAGE.CTL");
    // A second opening of the file: ControlFile takes this one over, while area.held keeps the
    // locked one.
    Result<File> opened = File::open_existing(area.control_path, Access::read);
    if (!opened) return area.control_path + ": no MESSAGE.CTL (a new area: the import makes it)";
    ControlFile control(area.control_path, std::move(*opened));
    const std::optional<GtControlRecord> last = control.read_last_record();
    if (!last)
        return area.control_path + ": " + std::to_string(control.file().size().value_or(0)) +
               " bytes, shorter than its control header (norve stops with exit code 99)";
    area.control_length = static_cast<std::uint64_t>(control.length());
    UsedNumbers used;
    control.read_used_numbers(*last, used);
    area.next_number = MessageNumbering(last->number(), used).next();
    // The list starts at the file's first record wherever the reads above ended, so that
    // area.records[k] is record k.
    control.seek_record(0);
    GtControlRecord record;
    while (control.read_record(record)) area.records.push_back(record);

    area.mark_path = resolve_fixed_name(area_dir, "NORVE.CTL");
    // A missing NORVE.CTL is no failure: area.mark stays empty, and the commands say so.
    if (const Result<File> mark = File::open_existing(area.mark_path, Access::read))
        area.mark = read_export_mark(*mark);
    return std::nullopt;
}

// None when the message file does not open or has no marker for the slot; a marker with no text
// after it gives an empty string instead.
std::optional<std::string> message_text(std::string_view dir, std::uint16_t number) {
    const std::string area_dir = host_path(dir);
    const MessageLocation at = message_location(number);
    MessageFileNames names;
    MessageFileReader reader;
    if (!reader.open(names.path_of(area_dir, at.file_number), area_dir) || !reader.find_marker(at.slot))
        return std::nullopt;
    std::string text;
    while (std::optional<std::string_view> piece = reader.next_text_piece()) text += *piece;
    return text;
}

}  // namespace norve::info
