#pragma once
// The lines that QWK software of today puts at the top of a message's text for readers to
// hide: QWKE lines that carry the whole header fields ("To: …", "From: …", "Subject: …", any
// letter case) and kludge lines (@MSGID:, @REPLY:, @TZ:, @VIA:, @REPLYTO:). Only the run of
// such lines that opens the text counts: the first other line ends it, and the same line further
// down is text. A line ends with 0xE3 or LF; in UTF-8 text a 0xE3 that begins a valid sequence
// is a character.
#include <cstdint>
#include <optional>
#include <span>

namespace norve {

struct TextTop {
    // The QWKE lines' values, blanks around cut; the last line of a kind counts.
    std::optional<std::span<const std::uint8_t>> to, from, subject;
    std::size_t length = 0;  // bytes of the top lines, their line ends included
};

TextTop read_text_top(std::span<const std::uint8_t> text, bool utf8);

}  // namespace norve
