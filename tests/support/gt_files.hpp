/*
 * Cuts a control file into 128-byte strings and builds such strings from field values, so that
 * tests can compare or write records byte for byte.
 */
#pragma once
// Reading and making GT area files in tests: MESSAGE.CTL records as raw bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace norve::test {

inline std::vector<std::string> control_records(const std::filesystem::path& ctl) {
    std::string bytes = read_file(ctl);
    std::vector<std::string> records;
    // A partial record at the end is dropped: 300 bytes give two records.
    for (std::size_t at = 0; at + 128 <= bytes.size(); at += 128) records.push_back(bytes.substr(at, 128));
    return records;
}

inline unsigned record_number(std::string_view record) {
    // Low byte first; without the casts a signed char of 0xC8 would count as -56, not 200.
    return static_cast<std::uint8_t>(record[1]) | static_cast<std::uint8_t>(record[2]) << 8;
}

// A record with its fields set; everything else zero.
struct RecordFields {
    unsigned number = 0;
    std::string from, to, subject, date = "01-15-24", time = "12:34";
    std::uint8_t private_flag = 0, status = 0, lead_byte = 0;
};

inline std::string make_record(const RecordFields& f) {
    std::string r(128, '\0');
    r[0] = static_cast<char>(f.lead_byte);
    r[1] = static_cast<char>(f.number & 0xFF);
    r[2] = static_cast<char>(f.number >> 8);
    // Replacing exactly as many bytes as the text has keeps the length at 128. Nothing is clipped,
    // so from must stay within 31 bytes to end before offset 34.
    r.replace(3, f.from.size(), f.from);
    r.replace(34, f.to.size(), f.to);
    r.replace(65, f.subject.size(), f.subject);
    r.replace(96, f.date.size(), f.date);
    r.replace(107, f.time.size(), f.time);
    r[118] = static_cast<char>(f.private_flag);
    r[119] = static_cast<char>(f.status);
    return r;
}

inline std::string control_header() {
    std::string h(128, '\0');
    h.replace(34, 7, "SYS CTL");
    return h;
}

}  // namespace norve::test
