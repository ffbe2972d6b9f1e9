#pragma once
// The bytes a reply file must hold, built here by hand from the reply layout (not by the
// writer under test): the identification block, and per message a reply header block and its
// text blocks (0xE3 line ends, the tagline, blank fill).
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

#include "config/config_file.hpp"
#include "host/zip.hpp"
#include "support/gt_area_builder.hpp"

namespace norve::test {

inline std::string padded(std::string_view text, std::size_t width) {
    std::string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
}

inline std::string expected_identification(std::string_view bbs_id) {
    std::string block = padded(bbs_id.substr(0, 8), 8);
    block += "NOR-VE GT/QWK Mail Door, by the norve developers Version  1.7\xE1";
    block.resize(128, '\0');
    return block;
}

// text: the message's reply text, each line already followed by 0xE3.
inline std::string expected_message(const GtMessage& m, unsigned conference, std::string_view text,
                                    std::string_view tagline) {
    std::string body = std::string(text) + "\xE3" + std::string(tagline.substr(0, 80)) + "\xE3";
    if (body.size() % 128 != 0) body.resize(body.size() + 128 - body.size() % 128, ' ');
    std::string header(128, '\0');
    char number[16];
    if (m.private_flag == 1) header[0] = '+';
    std::snprintf(number, sizeof number, "%-7u", conference);
    header.replace(1, 7, number);
    header.replace(8, 8, padded(m.date, 8));
    header.replace(16, 5, padded(m.time, 5));
    header.replace(21, 25, padded(m.to, 25));
    header.replace(46, 25, padded(m.from, 25));
    header.replace(71, 25, padded(m.subject, 25));
    std::snprintf(number, sizeof number, "%-6u", static_cast<unsigned>(1 + body.size() / 128));
    header.replace(116, 6, number);
    header[122] = '\xE1';
    header[123] = static_cast<char>(conference & 0xFF);
    header[124] = static_cast<char>(conference >> 8);
    return header + body;
}

// The reply text of a message as the builder writes it: its lines, the empty line and the
// local tagline line that close it, and one more empty line when another message follows it
// in the same message file.
inline std::string builder_reply_text(const GtMessage& m, bool followed_in_file) {
    std::string out;
    for (char c : m.text) out += c == '\n' ? '\xE3' : c;
    out += "\xE3" + m.tagline + "\xE3";
    if (followed_in_file) out += '\xE3';
    return out;
}

// The reply file inside a reply packet; empty when it cannot be read.
inline std::string reply_in_packet(const std::string& packet, std::string_view entry) {
    std::ostringstream out;
    if (!norve::read_entry(packet, entry, out).ok()) return {};
    return out.str();
}

}  // namespace norve::test
