#pragma once
// An area's mark file NORVE.CTL: 122 raw bytes. Bytes 0-1 hold resume_record, the 16-bit
// little-endian index of the MESSAGE.CTL record at which the next export scan of the area
// begins; bytes 2-121 are carried as they were read. A mark belongs to the area directory, not
// to a board.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/file.hpp"

namespace norve {

constexpr std::size_t export_mark_size = 122;

struct ExportMark {
    std::array<std::uint8_t, export_mark_size> bytes{};

    std::uint16_t resume_record() const;
    void set_resume_record(std::uint16_t index);
};

// A new mark: resume_record 1, the rest zero.
ExportMark fresh_export_mark();

// What an open mark file holds: its bytes up to 122, the rest taken as zero; a new mark when it
// is too short to hold resume_record.
ExportMark read_export_mark(const File& file);

// An area's mark file, open for the area's conference line.
class MarkFile {
public:
    // Shows "Opening %s...\n" and opens <area_dir>/NORVE.CTL (any letter case) for reading and
    // writing; when there is none, shows "Created  %s\n" and creates it empty, never replacing
    // anything. A file shorter than 122 bytes gives what it holds with the rest taken as zero;
    // one too short to hold resume_record counts as new.
    static MarkFile open(std::string_view area_dir);

    ExportMark& mark() { return mark_; }

    // Writes all 122 bytes back at offset 0.
    void write();

    // Shows "Closing %s\n" and closes the file.
    void close();

private:
    std::string path_;
    File file_;  // not open when it could be neither opened nor created: nothing is saved
    ExportMark mark_;
};

}  // namespace norve
