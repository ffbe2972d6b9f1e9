#pragma once
// Code page 437, the character set of the PC text screen, and its Unicode counterparts: the
// terminal draws each byte as the character it stands for, and the headless front end echoes
// status text as UTF-8.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace norve {

// The Unicode character that each CP437 byte shows on the PC screen (0x00 shows as a blank).
extern const std::array<char32_t, 256> cp437_unicode;

// The CP437 byte that shows a Unicode character, if there is one.
std::optional<unsigned char> cp437_from_unicode(char32_t c);

// CP437 text as UTF-8; line ends (LF) stay line ends.
std::string cp437_to_utf8(std::string_view text);

}  // namespace norve
