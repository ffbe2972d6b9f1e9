#pragma once
// A GT area as norve-info reads it, without changing or creating anything: the records of
// MESSAGE.CTL, the number the next import gives, and the export's mark in NORVE.CTL.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_mark.hpp"
#include "host/file.hpp"
#include "stores/gt_record.hpp"
#include "stores/message_numbering.hpp"

namespace norve::info {

struct AreaFiles {
    // MESSAGE.CTL, locked shared while the area is read, so that no run writes it meanwhile.
    std::optional<File> held;
    std::string control_path;
    std::uint64_t control_length = 0;
    // Every whole record, the control header (record 0) first.
    std::vector<GtControlRecord> records;
    // The number the next import gives its first message; MessageNumbering::used_up when it
    // can give none.
    std::uint32_t next_number = 1;
    std::string mark_path;
    std::optional<ExportMark> mark;  // none while NORVE.CTL is missing (the export makes it)
};

// Holds the area of dir against norve runs while it is read: its MESSAGE.CTL opened into held
// and locked shared (nothing when there is none). The reason when a run holds the area and
// does not let go within a second.
std::optional<std::string> hold_area(std::string_view dir, std::optional<File>& held);

// Whether dir is a directory without MESSAGE.CTL: a new area, whose files the first run makes.
bool is_new_area(std::string_view dir);
// Tells that dir is a new area, as area and check both do: a line, or a JSON object of the
// area and "new_area", with check's empty records and findings when with_findings.
void print_new_area(std::string_view dir, bool as_json, bool with_findings, std::ostream& out);

// Holds and reads the area of dir; on failure the reason (no such directory, a run holds it,
// no MESSAGE.CTL, one too short to hold the control header).
std::optional<std::string> read_area(std::string_view dir, AreaFiles& area);

// The message's text as its message file holds it (line ends as LF), found by its marker line;
// none when the file or the marker line is missing.
std::optional<std::string> message_text(std::string_view dir, std::uint16_t number);

}  // namespace norve::info
