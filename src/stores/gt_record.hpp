#pragma once
// One 128-byte record of a GT area's MESSAGE.CTL (little-endian numbers):
//   0 lead_byte, 1-2 number, 3-33 from, 34-64 to, 65-95 subject (text areas ended by NUL),
//   96-106 date (MM-DD-YY in 96-103), 107-117 time (HH:MM in 107-111), 118 private_flag
//   (1 = private), 119 status (18 = exchanged), 120-127 GT's own.
// GT reads and writes the same records; bytes the system does not set go back as they came.
#include <cstdint>
#include <span>
#include <string_view>

#include "stores/bytes.hpp"

namespace norve {

namespace gt_field {
constexpr Field lead_byte{0, 1};
constexpr Field number{1, 2};
constexpr Field from{3, 31};
constexpr Field to{34, 31};
constexpr Field subject{65, 31};
constexpr Field date{96, 8};  // the used part of the 11-byte date area
constexpr Field time{107, 5};  // the used part of the 11-byte time area
constexpr Field private_flag{118, 1};
constexpr Field status{119, 1};
// The parts of the text areas that an imported message fills.
constexpr Field from_written{3, 25};
constexpr Field to_written{34, 25};
constexpr Field subject_written{65, 28};
}  // namespace gt_field

constexpr std::uint8_t gt_private = 1;

struct GtControlRecord {
    Block bytes{};

    std::uint8_t lead_byte() const { return bytes[gt_field::lead_byte.offset]; }
    std::uint16_t number() const { return get_u16(bytes, gt_field::number.offset); }
    void set_number(std::uint16_t n) { put_u16(bytes, gt_field::number.offset, n); }
    std::string_view from() const { return text_field(field_bytes(bytes, gt_field::from)); }
    std::string_view to() const { return text_field(field_bytes(bytes, gt_field::to)); }
    std::string_view subject() const { return text_field(field_bytes(bytes, gt_field::subject)); }
    std::span<const std::uint8_t> date() const { return field_bytes(bytes, gt_field::date); }
    std::span<const std::uint8_t> time() const { return field_bytes(bytes, gt_field::time); }
    std::uint8_t private_flag() const { return bytes[gt_field::private_flag.offset]; }
    void set_private_flag(std::uint8_t flag) { bytes[gt_field::private_flag.offset] = flag; }
    std::uint8_t status() const { return bytes[gt_field::status.offset]; }
    void set_status(std::uint8_t status) { bytes[gt_field::status.offset] = status; }
    // Any field's bytes, to be filled in place.
    std::span<std::uint8_t> area(Field field) { return field_bytes(bytes, field); }
};

// Taken by the export exactly when lead_byte is 0, status below 18 and number not 0.
bool is_export_candidate(const GtControlRecord& record);

// Record 0 of an area the system creates: zeros with "SYS CTL" at bytes 34-40.
GtControlRecord fresh_control_header();

}  // namespace norve
