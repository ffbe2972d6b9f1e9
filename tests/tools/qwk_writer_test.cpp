/*
 * Checks the bytes of QWK packets, first piece by piece (header block, text blocks, index record
 * numbers) and then as whole archives. The packet tests feed messages to a PacketWriter, write the
 * archive and read its entries back with entry_bytes. Their expected values are partly composed
 * with the same helpers that the earlier tests compare with literal bytes, so a failure there
 * explains later ones. Expected record numbers follow from text lengths and the order of
 * add_message calls; changing either moves them.
 */
#include "qwk_writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace norve {
namespace {

// Keeps the padding, so a comparison fails on a wrong fill byte as well as on wrong text.
std::string field(const std::array<char, qwk::block_size>& block, std::size_t at, std::size_t len) {
    return std::string(block.data() + at, len);
}

TEST(QwkWriter, HeaderBlockHoldsEveryFieldAtItsOffset) {
    qwk::Message m;
    m.status = '+';
    m.number = 42;
    m.date = "12-31-99";
    m.time = "23:59";
    m.to = "JOHN SMITH";
    m.from = "A NAME LONGER THAN TWENTY-FIVE";
    m.subject = "Re: test";
    m.conference = 0x0104;
    auto block = qwk::header_block(m, 3);
    EXPECT_EQ(block[0], '+');
    EXPECT_EQ(field(block, 1, 7), "42     ");
    EXPECT_EQ(field(block, 8, 8), "12-31-99");
    EXPECT_EQ(field(block, 16, 5), "23:59");
    EXPECT_EQ(field(block, 21, 25), "JOHN SMITH" + std::string(15, ' '));
    EXPECT_EQ(field(block, 46, 25), "A NAME LONGER THAN TWENTY");
    EXPECT_EQ(field(block, 71, 25), "Re: test" + std::string(17, ' '));
    // Password (12 bytes) and reference (8 bytes) checked together: a reference of 0 is written as
    // blanks, not as the digit 0.
    EXPECT_EQ(field(block, 96, 20), std::string(20, ' '));
    EXPECT_EQ(field(block, 116, 6), "3     ");
    EXPECT_EQ(static_cast<unsigned char>(block[122]), 0xE1);
    // The conference number is stored low byte first, so 0x0104 gives 04 and then 01.
    EXPECT_EQ(block[123], 0x04);
    EXPECT_EQ(block[124], 0x01);

    // A block count given as text replaces the computed 3, which lets a test write a header with a
    // false count.
    m.block_count_field = "-3";
    EXPECT_EQ(field(qwk::header_block(m, 3), 116, 6), "-3    ");
}

TEST(QwkWriter, TextBlocksEndLinesWithE3AndFillWithBlanks) {
    // The edges of the padding: empty text makes no block at all, a text of exactly 128 bytes gets
    // no extra block, and one byte more fills up to 256.
    EXPECT_EQ(qwk::text_blocks(""), "");
    EXPECT_EQ(qwk::text_blocks("Hi\n"), "Hi\xE3" + std::string(125, ' '));
    EXPECT_EQ(qwk::text_blocks(std::string(128, 'a')), std::string(128, 'a'));
    EXPECT_EQ(qwk::text_blocks(std::string(129, 'a')).size(), 256u);
    qwk::Message m;
    m.text = std::string(200, 't');
    std::string blocks = qwk::message_blocks(m);
    // 200 bytes of text take two blocks, and the count includes the header block, hence 3.
    ASSERT_EQ(blocks.size(), 3 * qwk::block_size);
    EXPECT_EQ(blocks.substr(116, 6), "3     ");
}

TEST(QwkWriter, RecordNumbersInMicrosoftBinaryFormat) {
    struct Case {
        std::uint32_t value;
        std::string bytes;
    };
    // The lengths are spelled out because the byte strings hold NULs, at which a plain literal
    // would end. The low mantissa byte comes first and the exponent last: 3 is 11 in binary, so
    // its exponent is one above that of 1, and the bit below the implied one gives 0x40.
    const Case cases[] = {
        {0, std::string(4, '\0')},
        {1, std::string("\0\0\0\x81", 4)},
        {2, std::string("\0\0\0\x82", 4)},
        {3, std::string("\0\0\x40\x82", 4)},
        {10, std::string("\0\0\x20\x84", 4)},
        {255, std::string("\0\0\x7F\x88", 4)},
        {256, std::string("\0\0\0\x89", 4)},
        {100001, std::string("\x80\x50\x43\x91", 4)},
    };
    for (const auto& c : cases) {
        auto bytes = qwk::msbin(c.value);
        EXPECT_EQ(std::string(bytes.data(), bytes.size()), c.bytes) << c.value;
    }
}

TEST(QwkWriter, PacketHoldsMessagesIndexFilesControlAndDoorId) {
    test::TempDir dir;
    std::string expected = qwk::packet_header_block();
    {
        qwk::PacketWriter writer("ABC", dir.path().string());
        writer.add_conference(4, "Chat");
        for (unsigned n = 1; n <= 3; ++n) {
            qwk::Message m;
            m.number = n;
            // Conference 7 is not announced to the writer, so this also tests the name it makes up
            // for an unknown number.
            m.conference = n == 2 ? 7 : 4;
            m.text = std::string(n * 100, 'a');
            writer.add_message(m);
            expected += qwk::message_blocks(m);
        }
        writer.write("ABC.QWK");
    }
    EXPECT_EQ(qwk::entry_bytes("ABC.QWK", "MESSAGES.DAT"), expected);
    // Records point at header blocks counted from 1: messages start at blocks 2, 4 and 7.
    auto rec = [](std::uint32_t block, char conference) {
        auto bytes = qwk::msbin(block);
        return std::string(bytes.data(), bytes.size()) + conference;
    };
    EXPECT_EQ(qwk::entry_bytes("ABC.QWK", "004.NDX"), rec(2, 4) + rec(7, 4));
    EXPECT_EQ(qwk::entry_bytes("ABC.QWK", "007.NDX"), rec(4, 7));
    std::string control = qwk::entry_bytes("ABC.QWK", "CONTROL.DAT");
    EXPECT_NE(control.find("00000,ABC\r\n"), std::string::npos);
    // Three messages, then the number of conferences less one (two give 1), then a number and a
    // name for each conference, up to the first of the closing file names.
    EXPECT_NE(control.find("\r\n3\r\n1\r\n4\r\nChat\r\n7\r\nConference 7\r\nHELLO\r\n"), std::string::npos);
    EXPECT_EQ(qwk::entry_bytes("ABC.QWK", "DOOR.ID").rfind("DOOR = ", 0), 0u);
    // The staging file goes with the writer.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(QwkWriter, SynchronetStyleIndexesByFourDigitsAndListsNoVote) {
    test::TempDir dir;
    {
        qwk::PacketWriter writer("SBBS", dir.path().string());
        writer.set_index_digits(4);
        writer.leave_out_index(2001);
        // Text stays empty, so each add_message takes one block: conference 4 gets blocks 2 and 3,
        // 4001 gets 4 and 5, 2001 gets 6 and 7.
        for (std::uint16_t conference : {4, 4001, 2001}) {
            qwk::Message m;
            m.conference = conference;
            writer.add_message(m);
            m.status = 'V';
            writer.add_message(m);
        }
        writer.write("SBBS.QWK");
    }
    // Each message and vote is a header alone; votes are in MESSAGES.DAT but in no index file.
    auto rec = [](std::uint32_t block, char conference) {
        auto bytes = qwk::msbin(block);
        return std::string(bytes.data(), bytes.size()) + conference;
    };
    EXPECT_EQ(qwk::entry_bytes("SBBS.QWK", "0004.NDX"), rec(2, 4));
    EXPECT_EQ(qwk::entry_bytes("SBBS.QWK", "4001.NDX"), rec(4, static_cast<char>(4001 & 0xFF)));
    // entry_bytes throws when the archive has no entry of that name, which is how the absence of
    // the index file shows.
    EXPECT_THROW(qwk::entry_bytes("SBBS.QWK", "2001.NDX"), std::runtime_error);
    const std::string dat = qwk::entry_bytes("SBBS.QWK", "MESSAGES.DAT");
    ASSERT_EQ(dat.size(), 7 * qwk::block_size);
    // Byte 2 * 128 begins the third block, the vote that follows the first message.
    EXPECT_EQ(dat[2 * qwk::block_size], 'V');
    EXPECT_EQ(dat.substr(3 * qwk::block_size + 123, 2), "\xA1\x0F");  // 4001 little-endian
}

}  // namespace
}  // namespace norve
