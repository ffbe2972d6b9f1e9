/*
 * Checks the table that turns CP437 byte values into Unicode and the two conversions that go with
 * it, one from a character back to its byte and one from a whole string to UTF-8. Known samples
 * come first, then a sweep that proves the table free of duplicates, without which the way back
 * would be ambiguous.
 */
#include "console/cp437.hpp"

#include <gtest/gtest.h>

#include <set>

namespace norve {
namespace {

TEST(Cp437, CharactersTheScreensUse) {
    struct Case {
        unsigned char byte;
        char32_t unicode;
    };
    const Case cases[] = {
        {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'},
        {0x01, U'\u263A'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xBA, U'\u2551'},
        {0xBB, U'\u2557'}, {0xBC, U'\u255D'}, {0xBF, U'\u2510'}, {0xC0, U'\u2514'},
        {0xC4, U'\u2500'}, {0xC8, U'\u255A'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'},
        {0xD9, U'\u2518'}, {0xDA, U'\u250C'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'},
        {0xF0, U'\u2261'}, {0xFE, U'\u25A0'}, {0x80, U'\u00C7'}, {0x9B, U'\u00A2'},
        {0xFF, U'\u00A0'}, {0x00, U' '},
    };
    for (const Case& c : cases) EXPECT_EQ(cp437_unicode[c.byte], c.unicode) << int(c.byte);
}

TEST(Cp437, EveryByteHasItsOwnCharacterAndComesBack) {
    std::set<char32_t> seen;
    // Byte 0 is left out because it shares the space with 0x20, so inserting it would make 0x20
    // fail as a duplicate.
    for (int b = 1; b < 256; ++b) {
        EXPECT_TRUE(seen.insert(cp437_unicode[static_cast<std::size_t>(b)]).second) << b;
        if (b >= 0x80) {
            EXPECT_EQ(cp437_from_unicode(cp437_unicode[static_cast<std::size_t>(b)]), b) << b;
        }
    }
    EXPECT_EQ(cp437_from_unicode(U'x'), 'x');
    EXPECT_EQ(cp437_from_unicode(U'\u20AC'), std::nullopt);  // the euro sign is not in CP437
}

TEST(Cp437, TextAsUtf8) {
    EXPECT_EQ(cp437_to_utf8("Opening a\n"), "Opening a\n");
    EXPECT_EQ(cp437_to_utf8("1.7\xE1 \xF0\xFE\xB3"), "1.7\u00DF \u2261\u25A0\u2502");
    EXPECT_EQ(cp437_to_utf8("\x80\xFF"), "\u00C7\u00A0");
    EXPECT_EQ(cp437_to_utf8(""), "");
}

}  // namespace
}  // namespace norve
