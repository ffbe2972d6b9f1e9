/*
 * Checks bytes that may be UTF-8 and converts them to CP437. One strict decoder, which reads a
 * single sequence from the front of a span, decides what counts as a character for the check, the
 * length query and the conversion, so the three agree on where a character ends. The check gives
 * up at the first bad byte, while the conversion steps past it and goes on. Nothing is kept
 * between calls.
 */
#include "stores/utf8_text.hpp"

#include <cstring>
#include <optional>

#include "console/cp437.hpp"

namespace norve {
namespace {

struct Decoded {
    char32_t c;
    std::size_t length;
};

// The character that a valid sequence at the start of bytes stands for (no overlong forms, no
// surrogates, nothing past U+10FFFF); none when the bytes begin no valid sequence.
std::optional<Decoded> decode(std::span<const std::uint8_t> bytes) {
    // bytes must not be empty, since the first one is read before any size check; the callers test
    // for that.
    const std::uint8_t lead = bytes[0];
    std::size_t length;
    char32_t c;
    char32_t least;
    if (lead < 0x80) return Decoded{lead, 1};
    // C0 and C1 could begin only overlong forms, F5 and above only values past U+10FFFF, and 80 to
    // BF are continuation bytes, so none of them is taken as a lead. least is the smallest value
    // that needs the given length.
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; c = lead & 0x1F; least = 0x80; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; c = lead & 0x0F; least = 0x800; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; c = lead & 0x07; least = 0x10000; }
    else return std::nullopt;
    if (bytes.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: E2 80 99 gives 0x2, then 0x80, then 0x2019.
        c = (c << 6) | (bytes[i] & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 gives 0, below the 0x800 of its
    // length, and ED A0 80 gives the surrogate 0xD800.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return Decoded{c, length};
}

// The plain ASCII that stands in for a character CP437 lacks; none when there is none.
const char* nearest_ascii(char32_t c) {
    switch (c) {
    case U'\u2018': case U'\u2019': case U'\u201A': case U'\u201B': case U'\u2032': return "'";
    case U'\u201C': case U'\u201D': case U'\u201E': case U'\u201F': case U'\u2033': return "\"";
    case U'\u2010': case U'\u2011': case U'\u2012': case U'\u2013': case U'\u2014': case U'\u2015':
    case U'\u2212': return "-";
    case U'\u2026': return "...";
    case U'\u2039': return "<";
    case U'\u203A': return ">";
    case U'\u2022': return "*";
    case U'\u00A9': return "(c)";
    case U'\u00AE': return "(r)";
    case U'\u2122': return "(tm)";
    default: return nullptr;
    }
}

}  // namespace

Utf8Check check_utf8(std::span<const std::uint8_t> bytes, Utf8Source source) {
    Utf8Check check{true, false};
    std::size_t i = 0;
    while (i < bytes.size()) {
        // ASCII eight bytes at a time: most texts are nothing else.
        if (std::uint64_t word; i + 8 <= bytes.size()) {
            std::memcpy(&word, bytes.data() + i, 8);
            // The mask tests the top bit of each byte, so the byte order of the machine does not
            // matter. A word with a bit set is walked byte by byte until the next eight are all
            // ASCII.
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const std::optional<Decoded> d = decode(bytes.subspan(i));
        // decode is asked first, so in a text E3 81 82 is one character, while E3 41 is a line end
        // and an A. A line end does not set beyond_ascii.
        if (!d && source == Utf8Source::text && bytes[i] == 0xE3) {
            ++i;
            continue;
        }
        if (!d) return {false, check.beyond_ascii};
        check.beyond_ascii = true;
        i += d->length;
    }
    return check;
}

std::size_t utf8_sequence_length(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return 0;
    const std::optional<Decoded> d = decode(bytes);
    return d ? d->length : 0;
}

std::string utf8_to_cp437(std::span<const std::uint8_t> bytes, Utf8Source source) {
    std::string out;
    // A starting size and no limit: the three bytes of U+2122 become the four characters "(tm)".
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::optional<Decoded> d = decode(bytes);
        if (!d) {
            out += source == Utf8Source::text && bytes[0] == 0xE3 ? '\n' : static_cast<char>(bytes[0]);
            // Only one byte is passed over, so a good character right behind a broken one
            // survives: E2 41 gives E2 and then A.
            bytes = bytes.subspan(1);
            continue;
        }
        bytes = bytes.subspan(d->length);
        if (d->c < 0x80) {
            out += static_cast<char>(d->c);
        } else if (std::optional<unsigned char> cp437 = cp437_from_unicode(d->c)) {
            out += static_cast<char>(*cp437);
        } else if (const char* ascii = nearest_ascii(d->c)) {
            out += ascii;
        } else {
            out += '?';
        }
    }
    return out;
}

}  // namespace norve
