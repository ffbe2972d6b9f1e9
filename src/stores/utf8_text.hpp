#pragma once
// UTF-8 from today's QWK networks, for a board whose character set is CP437. Whether bytes
// are UTF-8 is decided on them as they stand in the packet, the 0xE3 line ends included: 0xE3
// also begins three-byte UTF-8 sequences (most CJK characters), so in a text a 0xE3 is a
// character where it begins a valid sequence and a line end everywhere else.
#include <cstdint>
#include <span>
#include <string>

namespace norve {

enum class Utf8Source {
    field,  // a header field: bytes that are no valid sequence stay as they are
    text,   // QWK text: a 0xE3 that begins no valid sequence ends a line (written as LF)
};

struct Utf8Check {
    bool valid;         // every byte belongs to a valid sequence (or, in a text, is a line end)
    bool beyond_ascii;  // a character beyond ASCII is there
};
Utf8Check check_utf8(std::span<const std::uint8_t> bytes, Utf8Source source);

// The length of the valid sequence that begins bytes (1 for ASCII); 0 when none does.
std::size_t utf8_sequence_length(std::span<const std::uint8_t> bytes);

// The bytes in CP437: each character CP437 has by its CP437 byte (ASCII as it is), one that it
// lacks by the nearest ASCII where that is plain (typographic quotes, dashes, the ellipsis),
// else '?'. Bytes that are no valid sequence are kept, so that nothing of broken UTF-8 is lost.
// A character is never written as a CP437 control byte (0x01-0x1F, 0x7F).
std::string utf8_to_cp437(std::span<const std::uint8_t> bytes, Utf8Source source);

}  // namespace norve
