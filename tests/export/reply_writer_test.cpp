// The reply writer: identification block, message blocks and fill, header fix-up, counts.
#include "export/reply_file.hpp"

#include <gtest/gtest.h>

#include "config/config_file.hpp"
#include "stores/qwk_blocks.hpp"
#include "export/reply_expect.hpp"
#include "support/captured_status.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

using test::expected_message;
using test::GtMessage;
using test::read_file;
using test::reply_in_packet;
using test::TempDir;
using test::write_file;

const Tagline board_tagline("Test Board - telnet test.example");

std::string tagline() { return std::string(board_tagline.for_message()); }

// Writes the messages (message file bytes behind slot 0's marker line) into a fresh reply of
// board ABCDE and gives back the reply file as packed.
std::string reply_of(const std::vector<std::pair<std::string, std::uint8_t>>& messages) {
    // Every reply starts from nothing: with the packet of the previous case still in place, its
    // messages would be carried and the byte comparison would fail.
    std::filesystem::remove("ABCDE.REP");  // a waiting packet would be carried into the reply
    ReplyFile reply("ABCDE", "", board_tagline);
    reply.write_first_block();
    GtMessage m;
    GtControlRecord record;
    // The record comes from a default GtMessage, so callers can hand an equally default one to
    // expected_message and compare whole replies.
    record.bytes = test::gt_record_of(m);
    MessageFileReader file;
    std::string written;
    for (const auto& [text, conference] : messages) {
        // The message file is rewritten only when the text changes, so 32768 equal messages need a
        // single write. The exists check covers a first message with empty text, which equals the
        // initial value of written and would otherwise leave a fresh directory without the file.
        if (written != text || !std::filesystem::exists("00001.MES")) write_file("00001.MES", "\x18SOM0\r\n" + text);
        written = text;
        // The file is opened and its marker found again for each message, because write_message
        // reads the text on from there.
        EXPECT_TRUE(file.open("00001.MES"));
        EXPECT_TRUE(file.find_marker(0));
        reply.write_message(record, conference, file);
    }
    // The packet can be read back only after finish has packed the reply file into it.
    EXPECT_TRUE(reply.finish());
    return reply_in_packet("ABCDE.REP", "ABCDE.MSG");
}

// The id takes exactly eight bytes: ABCDE is filled with three blanks, LONGBOARD loses its last
// letter.
TEST(ReplyWriter, IdentificationBlockCarriesTheBoardIdAndTheVersion) {
    Block block = identification_block("ABCDE");
    std::string bytes(block.begin(), block.end());
    EXPECT_EQ(bytes, test::expected_identification("ABCDE"));
    EXPECT_EQ(bytes.substr(0, 8), "ABCDE   ");
    Block longer = identification_block("LONGBOARD");
    EXPECT_EQ(std::string(longer.begin(), longer.begin() + 8), "LONGBOAR");
    EXPECT_LE(identification_text.size(), 105u);
}

TEST(ReplyWriter, TextLinesBecomeReplyLines) {
    TempDir dir;
    const std::string tag = tagline();
    // The block counts below rest on this width: the closing lines take 82 bytes, a 0xE3, the 80
    // of the tagline and another 0xE3.
    ASSERT_EQ(tag.size(), 80u);
    struct Case {
        const char* name;
        std::string file_text;  // behind the marker line of slot 0
        std::string reply_text;
        // Counts the header block as well, so a message without text has 2.
        unsigned blocks;
    };
    // 45 characters, their 0xE3 and the 82 closing bytes make exactly 128, so no fill follows. 300
    // characters are broken after 259: 260 + 42 + 82 = 384 bytes, three full blocks and the
    // header. Literals are split after \x1A and \xE3 where the next letter would be read as
    // another hex digit, and the text with the zero byte gives its length because the string would
    // otherwise end there.
    const Case cases[] = {
        {"no text lines", "", "", 2},
        {"next marker at once", "\x18SOM1\r\nother\r\n", "", 2},
        {"45 characters fill a block", std::string(45, 'x') + "\r\n", std::string(45, 'x') + "\xE3", 2},
        {"empty line", "a\r\n\r\nb\r\n", "a\xE3\xE3" "b\xE3", 2},
        {"300 characters", std::string(300, 'y') + "\r\n",
         std::string(259, 'y') + "\xE3" + std::string(41, 'y') + "\xE3", 4},
        {"last line without line end", "abc", "abc\xE3", 2},
        {"0x1A ends the file", "abc\r\n\x1A" "def\r\n", "abc\xE3", 2},
        {"a zero byte ends the piece", std::string("ab\0cd\r\n", 7), "ab\xE3", 2},
        {"lone CR kept", "a\rb\r\n", "a\rb\xE3", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reply = reply_of({{c.file_text, 4}});
        GtMessage m;
        std::string expected = expected_message(m, 4, c.reply_text, tag);
        EXPECT_EQ(reply, test::expected_identification("ABCDE") + expected);
        // Checks the hand-built expectation itself, so that a wrong case in the table is noticed
        // too.
        EXPECT_EQ(expected.size(), 128u * c.blocks);
    }
}

// The messages take 2, 10 and 2 blocks, so their headers stand at 128, 384 and 1664. A block count
// written into the wrong header, or a file position not put back to the end afterwards, would
// spoil the comparison. The 1000 characters break into three pieces of 259 and a last one of 223.
TEST(ReplyWriter, HeadersAreFixedUpInPlaceMessageAfterMessage) {
    TempDir dir;
    const std::string tag = tagline();
    std::string reply = reply_of({{"one\r\n", 10}, {std::string(1000, 'z') + "\r\n", 10}, {"", 3}});
    GtMessage m;
    std::string expected = test::expected_identification("ABCDE") +
                           expected_message(m, 10, "one\xE3", tag) +
                           expected_message(m, 10, std::string(259, 'z') + "\xE3" + std::string(259, 'z') + "\xE3" +
                                                       std::string(259, 'z') + "\xE3" + std::string(223, 'z') + "\xE3",
                                            tag) +
                           expected_message(m, 3, "", tag);
    EXPECT_EQ(reply, expected);
    // Byte 123 of a header is the low byte of the conference number, here read straight from the
    // first message.
    EXPECT_EQ(static_cast<unsigned char>(reply[128 + 123]), 10u);
    EXPECT_EQ(reply.size() % 128, 0u);
}

TEST(ReplyWriter, MessageIsCutAtTheLargestBlockCount) {
    TempDir dir;
    tagline();
    // Each line with its 0xE3 fills 256 bytes, two blocks, so 17000 lines would need about 34000
    // blocks, more than the limit of 32767.
    std::string line = std::string(255, 'q') + "\r\n";
    std::string text;
    for (int i = 0; i < 17000; ++i) text += line;
    std::string reply = reply_of({{text, 1}});
    ASSERT_GE(reply.size(), 256u);
    // The six-character count field at offset 116 of the first header; stoul stops at its blank
    // fill. The count must agree with what was really written after the cut, header block
    // included.
    std::string count(reply.begin() + 128 + 116, reply.begin() + 128 + 122);
    EXPECT_EQ(std::stoul(count), (reply.size() - 128) / 128);
    EXPECT_LE((reply.size() - 128) / 128, 32767u);
    // The lower bound keeps the writer from passing by cutting far too early.
    EXPECT_GT((reply.size() - 128) / 128, 32700u);
}

TEST(ReplyWriter, CountLinesNeverWrap) {
    TempDir dir;
    tagline();
    struct Case {
        std::size_t messages;
        std::string line;
    };
    // 32768 is one more than a signed 16-bit number holds, so a count kept in one would show as
    // negative. With no messages at all a different line is expected.
    const Case cases[] = {
        {0, "\nAn Empty .REP File has been Produced for ABCDE\n"},
        {3, "3 Messages written to Remote .REP File\n"},
        {32768, "32768 Messages written to Remote .REP File\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messages);
        std::vector<std::pair<std::string, std::uint8_t>> messages(c.messages, {"", 1});
        // Capturing has to start before the reply is written, since the count line appears during
        // reply_of.
        test::capture_status();
        std::string reply = reply_of(messages);
        std::string shown = test::captured_status();
        EXPECT_NE(shown.find(c.line), std::string::npos) << shown.substr(shown.size() > 300 ? shown.size() - 300 : 0);
        // An empty message is a header and one text block, 256 bytes, behind the 128 of the
        // identification block; the empty reply is that block alone.
        EXPECT_EQ(reply.size(), 128 + 256 * c.messages);
        // Once packed, the loose reply file must be gone.
        EXPECT_FALSE(std::filesystem::exists("ABCDE.MSG"));
    }
}

}  // namespace
}  // namespace norve
