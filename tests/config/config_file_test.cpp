/*
 * Checks, on strings in memory, how a conference line is sorted into a kind and split into an
 * entry, and how the tagline is laid out around the sysop's text. The conference lines stand in
 * one table that a single loop runs through. Each is parsed into an entry that already holds an
 * id, so a refused line can be seen to leave that id alone.
 */
#include "config/config_file.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norve {
namespace {

// The fields after kind are compared only when kind is conference; the other rows leave them
// blank.
struct ConferenceCase {
    std::string line;
    LineKind kind;
    std::string bbs_id;
    int conference;
    std::string area_dir;
};

TEST(ParseConferenceLine, TableOfLines) {
    // A line needs four words parted by spaces; a tab does not part them, and what follows the
    // fourth is dropped. The number is read as far as its digits go, so 12x gives 12 and none
    // gives 0, and -0 is in range where -1 is not. The explicit lengths keep the zero byte inside
    // the strings: it ends the line, which leaves /a in the first case and only the word AB in the
    // second.
    const ConferenceCase cases[] = {
        {"ABC 4 x C:\\GT\\AREA4\n", LineKind::conference, "ABC", 4, "C:/GT/AREA4"},
        {"ABC   4   x    /gt/a4   trailing\n", LineKind::conference, "ABC", 4, "/gt/a4"},
        {"   ABC 4 x /gt/a4\n", LineKind::conference, "ABC", 4, "/gt/a4"},
        // The conference number is 16-bit: the whole number, or the line is passed over.
        {"ABC 255 x /a\n", LineKind::conference, "ABC", 255, "/a"},
        {"ABC 256 x /a\n", LineKind::conference, "ABC", 256, "/a"},
        {"ABC 300 x /a\n", LineKind::conference, "ABC", 300, "/a"},
        {"ABC 4001 x /a\n", LineKind::conference, "ABC", 4001, "/a"},
        {"ABC 65535 x /a\n", LineKind::conference, "ABC", 65535, "/a"},
        {"ABC 0004001 x /a\n", LineKind::conference, "ABC", 4001, "/a"},
        {"ABC 65536 x /a\n", LineKind::number_out_of_range, "", 0, ""},
        {"ABC 12x x /a\n", LineKind::conference, "ABC", 12, "/a"},
        {"ABC -1 x /a\n", LineKind::number_out_of_range, "", 0, ""},
        {"ABC -0 x /a\n", LineKind::conference, "ABC", 0, "/a"},
        {"ABC +7 x /a", LineKind::conference, "ABC", 7, "/a"},
        {"ABC none x /a\n", LineKind::conference, "ABC", 0, "/a"},
        {"ABC 100000000000000000257 x /a\n", LineKind::number_out_of_range, "", 0, ""},
        {"NINECHARS 1 x /a\n", LineKind::conference, "NINECHARS", 1, "/a"},
        {"ABC 1 longthird /a\n", LineKind::conference, "ABC", 1, "/a"},
        {"TENCHARSXX 1 x /a\n", LineKind::malformed, "", 0, ""},
        {"ABC 4 x\n", LineKind::malformed, "", 0, ""},
        {"ABC 4\n", LineKind::malformed, "", 0, ""},
        {"ABC\t4 x /a\n", LineKind::malformed, "", 0, ""},
        {"ABC 4 x \n", LineKind::malformed, "", 0, ""},
        {"\n", LineKind::empty, "", 0, ""},
        {"", LineKind::empty, "", 0, ""},
        {"   \n", LineKind::empty, "", 0, ""},
        {std::string("ABC 4 x /a\0zzz", 14), LineKind::conference, "ABC", 4, "/a"},
        {std::string("AB\0C 4 x /a\n", 12), LineKind::malformed, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ConferenceEntry entry;
        entry.bbs_id.assign("OLD");
        ASSERT_EQ(parse_conference_line(c.line, entry), c.kind);
        if (c.kind != LineKind::conference) {
            EXPECT_EQ(entry.bbs_id.view(), "OLD");
            continue;
        }
        EXPECT_EQ(entry.bbs_id.view(), c.bbs_id);
        EXPECT_EQ(entry.conference_number, c.conference);
        EXPECT_EQ(entry.area_dir.view(), c.area_dir);
        // The third word is cut to three characters, which the row with longthird puts to the
        // test.
        EXPECT_LE(entry.third_word.size(), 3u);
    }
}

TEST(Tagline, IsBuiltFromTheSysopText) {
    const Tagline tagline("My BBS");
    // The fixed front takes 14 characters, the text 6 and the padding 64, which makes 84: the text
    // is filled up to 70.
    std::string expected = " \xFE NOR-VE1.7\xE1 My BBS" + std::string(64, ' ');
    EXPECT_EQ(tagline.view(), expected);
    EXPECT_EQ(tagline.size(), 84u);
    // A message gets only the first 80 characters, so the last four spaces fall away here.
    EXPECT_EQ(tagline.for_message(), expected.substr(0, 80));

    // The text begins at position 14, and its leading spaces are kept.
    EXPECT_EQ(Tagline("  leading").view().substr(14, 9), "  leading");

    // A text longer than the storage is cut to the 89 characters the Tagline holds.
    EXPECT_EQ(Tagline(std::string(79, 'x')).size(), 89u);
}

}  // namespace
}  // namespace norve
