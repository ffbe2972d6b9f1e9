#pragma once
// How a packet's message becomes a GT record's fields and text. The fields come from the
// message's HEADERS.DAT section (To, Sender, Subject) when it has one, else from QWKE lines at
// the top of its text, else from its header block; whole up to the 30 characters a GT field
// holds. The QWKE and kludge lines at the top of the text are not stored. A UTF-8 message
// (Utf8 true in its section; or, without a Utf8 key, valid UTF-8 beyond ASCII in its text and
// fields) is stored in CP437. A message without any of these is stored as the header block
// gives it: names capitalised word by word into 25 bytes, the subject's 28 bytes as they are.
#include <cstdint>
#include <span>
#include <string>

#include "stores/gt_record.hpp"
#include "stores/headers_dat.hpp"
#include "stores/qwk_header.hpp"

namespace norve {

// The characters a GT text field holds before its NUL.
constexpr std::size_t gt_field_characters = 30;

struct StoredText {
    std::span<const std::uint8_t> text;  // what of the text is stored: behind its top lines
    bool utf8 = false;                   // to be converted to CP437 as it is written
};

// Whether the message is UTF-8: as its section's Utf8 says; without a word of it, when its text
// and its fields (the section's, else the header block's) are valid UTF-8 and hold something
// beyond ASCII.
bool is_utf8_message(const QwkHeader& header, std::span<const std::uint8_t> text, const HeaderFields* section);

// Fills the record's from, to and subject for the message (section: its HEADERS.DAT section,
// or null) and tells how its text is stored. The header's name fields are capitalised in place.
StoredText fill_message_fields(QwkHeader& header, std::span<const std::uint8_t> text, const HeaderFields* section,
                               GtControlRecord& record);

// Makes record that of the message numbered `number`: the number, the date and time of its
// header, the fields as fill_message_fields fills them, status exchanged and the private flag.
// The record's other bytes stay as they were. Tells how its text is stored.
StoredText fill_message_record(QwkHeader& header, std::span<const std::uint8_t> text, const HeaderFields* section,
                               std::uint16_t number, GtControlRecord& record);

}  // namespace norve
