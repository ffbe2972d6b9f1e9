/*
 * Reads single fields of a 128-byte QWK header block straight from their fixed offsets, and builds
 * the headers of replies. The readers keep no state between calls. A reply header takes two steps:
 * build_reply_header fills in what the control record gives, then finish_reply_header adds the
 * block count and the alive flag, which stay zero until then.
 */
#include "stores/qwk_header.hpp"

#include <algorithm>

#include "host/names.hpp"

namespace norve {

std::int16_t parse_block_count(const QwkHeader& header) {
    std::size_t i = qwk_field::block_count.offset;
    while (i < header.size() && (header[i] == ' ' || header[i] == '\t')) ++i;
    bool negative = false;
    if (i < header.size() && (header[i] == '-' || header[i] == '+')) negative = header[i++] == '-';
    // Cutting to 16 bits after each digit leaves the low 16 bits of the whole number: 70000 gives
    // 4464, and 65535 gives -1, the same as "-1".
    std::uint16_t value = 0;
    for (; i < header.size() && header[i] >= '0' && header[i] <= '9'; ++i)
        value = static_cast<std::uint16_t>(value * 10 + (header[i] - '0'));
    if (negative) value = static_cast<std::uint16_t>(-value);
    return static_cast<std::int16_t>(value);
}

bool is_private(const QwkHeader& header) {
    constexpr std::string_view not_for_everyone = "+*~`%^!#";
    // A zero status byte is not found, as the view leaves out the literal's closing zero.
    return not_for_everyone.find(static_cast<char>(header[qwk_field::status.offset])) != std::string_view::npos;
}

bool is_killed(const QwkHeader& header) { return header[qwk_field::active_flag.offset] == qwk_killed_flag; }

bool is_message(const QwkHeader& header) { return !is_vote(header) && !is_killed(header); }

bool is_vote(const QwkHeader& header) { return header[qwk_field::status.offset] == qwk_vote; }

std::uint16_t conference_of(const QwkHeader& header) {
    return get_u16(header, qwk_field::conference.offset);
}

std::optional<std::uint16_t> index_file_conference(std::string_view name) {
    constexpr std::string_view extension = ".NDX";
    // Refuses a bare ".NDX" too, so digits is never empty below.
    if (name.size() <= extension.size()) return std::nullopt;
    const std::string_view digits = name.substr(0, name.size() - extension.size());
    if (!equal_ignoring_case(name.substr(digits.size()), extension)) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so value cannot overflow however long the name is: 65535
        // passes, 65536 gives none.
        if (value > 0xFFFF) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

QwkHeader build_reply_header(const GtControlRecord& record, std::uint16_t conference) {
    QwkHeader header{};
    put_padded_number(field_bytes(header, qwk_field::number_field), conference);
    // The copies are as long as their sources, so the record's date and time must fit 8 and 5
    // bytes.
    std::ranges::copy(record.date(), field_bytes(header, qwk_field::date).begin());
    std::ranges::copy(record.time(), field_bytes(header, qwk_field::time).begin());
    put_padded_text(field_bytes(header, qwk_field::to), record.to());
    put_padded_text(field_bytes(header, qwk_field::from), record.from());
    put_padded_text(field_bytes(header, qwk_field::subject), record.subject());
    put_u16(header, qwk_field::conference.offset, conference);
    if (record.private_flag() == gt_private) header[qwk_field::status.offset] = qwk_private;
    return header;
}

void finish_reply_header(QwkHeader& header, std::uint16_t block_count) {
    put_padded_number(field_bytes(header, qwk_field::block_count), block_count);
    header[qwk_field::active_flag.offset] = qwk_alive_flag;
}

}  // namespace norve
