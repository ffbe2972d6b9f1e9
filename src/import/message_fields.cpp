/*
 * Fills the fields of a GT record from a packet message whose values can come from three places.
 * fill_message_record sets the number, date, time and flags and leaves the names and subject to
 * fill_message_fields. That first settles whether the message is UTF-8, because reading the top
 * lines and converting both depend on the answer, then picks a source for each field and one of
 * two ways to write them. The returned text is a view into the caller's text, which must outlive
 * it.
 */
#include "import/message_fields.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "host/file.hpp"
#include "stores/qwke_lines.hpp"
#include "stores/utf8_text.hpp"

namespace norve {
namespace {

// Capitalises a name in place: the first byte of every word upper case, the others lower
// case; a word begins at the first byte and after every blank. ASCII letters only.
void capitalise(std::span<std::uint8_t> name) {
    // Only a blank starts a word, so a letter behind an apostrophe goes to lower case: "o'NEIL
    // mcGEE" becomes "O'neil Mcgee".
    bool word_start = true;
    for (std::uint8_t& byte : name) {
        if (word_start && byte >= 'a' && byte <= 'z') byte = static_cast<std::uint8_t>(byte - 'a' + 'A');
        else if (!word_start && byte >= 'A' && byte <= 'Z') byte = static_cast<std::uint8_t>(byte - 'A' + 'a');
        word_start = byte == ' ';
    }
}

// The 25 bytes copied into a record lose their trailing blanks to NUL bytes.
void trim(std::span<std::uint8_t> name) {
    // Stops at the last byte that is not a blank, so blanks between words stay.
    for (std::size_t i = name.size(); i > 0 && name[i - 1] == ' '; --i) name[i - 1] = 0;
}

void copy_name(QwkHeader& header, Field source, GtControlRecord& record, Field target) {
    std::span<std::uint8_t> from = field_bytes(header, source);
    // This changes the caller's header, so whoever needs its bytes as received must read them
    // before.
    capitalise(from);
    std::span<std::uint8_t> to = record.area(target);
    std::copy(from.begin(), from.end(), to.begin());
    trim(to);
}

void copy_bytes(const QwkHeader& header, Field source, GtControlRecord& record, Field target) {
    std::span<const std::uint8_t> from = field_bytes(header, source);
    std::copy(from.begin(), from.end(), record.area(target).begin());
}

// A header block field without the blanks that fill it.
std::span<const std::uint8_t> header_text(const QwkHeader& header, Field field) {
    std::span<const std::uint8_t> bytes = field_bytes(header, field);
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == 0)) bytes = bytes.first(bytes.size() - 1);
    return bytes;
}

// A whole field into the record's 31-byte area: at most 30 characters (up to a NUL in them),
// names capitalised, then NUL bytes to the end of the area.
void put_whole(std::span<const std::uint8_t> value, bool utf8, bool name, GtControlRecord& record, Field area) {
    // Converted before the cut, so that the limit counts CP437 characters and not UTF-8 bytes: a
    // name of 30 letters with one "é" is 31 bytes long here but still fits whole.
    std::string text = utf8 ? utf8_to_cp437(value, Utf8Source::field) : std::string(value.begin(), value.end());
    text = text.substr(0, std::min(text.find('\0'), gt_field_characters));
    std::span<std::uint8_t> target = record.area(area);
    // Clears the whole area first, or the end of a longer earlier value would show behind a
    // shorter one.
    std::fill(target.begin(), target.end(), 0);
    std::copy(text.begin(), text.end(), target.begin());
    if (name) capitalise(target.first(text.size()));
}

}  // namespace

bool is_utf8_message(const QwkHeader& header, std::span<const std::uint8_t> text, const HeaderFields* section) {
    if (section != nullptr && section->utf8) return *section->utf8;
    // One invalid part rules UTF-8 out for the whole message, while one part beyond ASCII is
    // enough to call for it. A valid UTF-8 text with a lone byte 0x81 in its subject therefore
    // gives false, and so does a message in plain ASCII.
    bool valid = true, beyond = false;
    const auto look = [&](std::span<const std::uint8_t> part, Utf8Source source) {
        const Utf8Check check = check_utf8(part, source);
        valid = valid && check.valid;
        beyond = beyond || check.beyond_ascii;
    };
    look(text, Utf8Source::text);
    // Lets the loop treat a missing section like a section without the key: both lead to the
    // header block's field.
    const std::optional<std::string> none;
    for (auto [whole, field] : {std::pair{section ? &section->to : &none, qwk_field::to},
                                {section ? &section->sender : &none, qwk_field::from},
                                {section ? &section->subject : &none, qwk_field::subject}})
        look(*whole ? bytes_of(**whole) : header_text(header, field), Utf8Source::field);
    return valid && beyond;
}

StoredText fill_message_fields(QwkHeader& header, std::span<const std::uint8_t> text, const HeaderFields* section,
                               GtControlRecord& record) {
    using Value = std::optional<std::span<const std::uint8_t>>;
    const auto from_section = [&](const std::optional<std::string> HeaderFields::*key) -> Value {
        if (section == nullptr || !(section->*key)) return std::nullopt;
        return bytes_of(*(section->*key));
    };
    Value to = from_section(&HeaderFields::to);
    Value from = from_section(&HeaderFields::sender);
    Value subject = from_section(&HeaderFields::subject);

    const bool utf8 = is_utf8_message(header, text, section);
    const TextTop top = read_text_top(text, utf8);
    // An empty value gives no field: the next source gives it.
    for (auto [field, from_top] : {std::pair{&to, top.to}, {&from, top.from}, {&subject, top.subject}}) {
        // With an empty Subject in the section and "Hello" in the top lines, the first line drops
        // the empty value and the second takes "Hello". If the top lines have none either, the
        // value stays unset and value_or below falls back to the header block.
        if (*field && (*field)->empty()) field->reset();
        if (!*field && from_top && !from_top->empty()) *field = from_top;
    }

    // A single value from the section or top lines, or UTF-8, sends all three fields the other
    // way, those taken from the header block included.
    if (!to && !from && !subject && !utf8) {
        copy_name(header, qwk_field::from, record, gt_field::from_written);
        copy_name(header, qwk_field::to, record, gt_field::to_written);
        copy_bytes(header, qwk_field::subject_copied, record, gt_field::subject_written);
    } else {
        put_whole(from.value_or(header_text(header, qwk_field::from)), utf8, true, record, gt_field::from);
        put_whole(to.value_or(header_text(header, qwk_field::to)), utf8, true, record, gt_field::to);
        put_whole(subject.value_or(header_text(header, qwk_field::subject)), utf8, false, record, gt_field::subject);
    }
    // The top lines are cut off even when the section's values won over theirs.
    return {text.subspan(top.length), utf8};
}

StoredText fill_message_record(QwkHeader& header, std::span<const std::uint8_t> text, const HeaderFields* section,
                               std::uint16_t number, GtControlRecord& record) {
    record.set_number(number);
    std::ranges::copy(field_bytes(header, qwk_field::date), record.area(gt_field::date).begin());
    std::ranges::copy(field_bytes(header, qwk_field::time), record.area(gt_field::time).begin());
    const StoredText stored = fill_message_fields(header, text, section, record);
    record.set_status(status_exchanged);
    // Written in both cases, so a record used before does not keep an earlier message's flag.
    record.set_private_flag(is_private(header) ? gt_private : 0);
    return stored;
}

}  // namespace norve
