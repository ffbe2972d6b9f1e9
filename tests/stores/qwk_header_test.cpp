/*
 * Checks how fields of a 128-byte QWK header are read, how a reply header is built from a GT
 * control record, and how the name of an index file gives a conference. A reply header takes two
 * steps: build_reply_header fills in everything known from the record, and finish_reply_header
 * adds the block count and the alive flag. The helpers place raw bytes in a block and read them
 * back, so the tests compare exact bytes.
 */
#include "stores/qwk_header.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace norve {
namespace {

// Writes the text without padding or terminator: bytes behind it keep what they held. The text
// must fit between the offset and the end of the block, as nothing here checks it.
void put_text(Block& block, std::size_t offset, std::string_view text) {
    std::copy(text.begin(), text.end(), block.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::string bytes_at(const Block& block, Field field) {
    auto span = field_bytes(block, field);
    // Built from a range, the string keeps zero bytes, so a field of six zeros compares equal to
    // std::string(6, '\0') and not to an empty string.
    return {span.begin(), span.end()};
}

TEST(ParseBlockCount, TableOfFields) {
    struct Case {
        std::string field;  // bytes 116 on, 0xE1 follows unless the field is longer
        int expected;
    };
    // Blanks before the number are skipped, reading stops at the first byte that is no digit, and
    // the result wraps to 16 signed bits: 65537 gives 1 and 40000 gives 40000 - 65536 = -25536. A
    // field of twelve ones runs over the flag up to the end of the block and is read whole; its
    // low 16 bits are 455.
    const Case cases[] = {
        {"1     ", 1},       {"   12 ", 12},     {"      ", 0},       {"ABCDEF", 0},
        {"-3    ", -3},      {"+7    ", 7},      {"\t 5   ", 5},       {"  -   ", 0},
        {"12a4  ", 12},      {"65537 ", 1},      {"40000 ", -25536},  {"000009", 9},
        {std::string(12, '1'), static_cast<std::int16_t>(111111111111ULL & 0xFFFF)},
        {std::string(12, ' '), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        QwkHeader header{};
        // The flag is set before the text, since a field of twelve bytes has to overwrite it.
        header[qwk_field::active_flag.offset] = qwk_alive_flag;
        put_text(header, qwk_field::block_count.offset, c.field);
        EXPECT_EQ(parse_block_count(header), c.expected);
    }
}

TEST(QwkHeader, StatusAndConference) {
    // Every status of the format: public unread and read, private unread and read, to the
    // sysop unread and read, behind a password unread and read, behind a group password unread,
    // read and to all; then bytes that are no status.
    const struct {
        std::uint8_t status;
        bool is_private;
    } statuses[] = {{' ', false}, {'-', false}, {'+', true}, {'*', true}, {'~', true}, {'`', true},
                    {'%', true},  {'^', true},  {'!', true}, {'#', true}, {'$', false}, {0, false},
                    {'V', false}, {0xE3, false}};
    for (const auto& s : statuses) {
        QwkHeader header{};
        header[qwk_field::status.offset] = s.status;
        EXPECT_EQ(is_private(header), s.is_private) << int(s.status);
    }
    // The active flag: 0xE1 alive, 0xE2 killed; ENiGMA writes 0xFF, alive too.
    for (auto [flag, killed] : {std::pair{0xE1, false}, {0xE2, true}, {0xFF, false}, {0x00, false}}) {
        QwkHeader header{};
        header[qwk_field::active_flag.offset] = static_cast<std::uint8_t>(flag);
        EXPECT_EQ(is_killed(header), killed) << flag;
    }
    // Bytes 123-124 are the conference, little-endian: 257 is no conference 1, 4001 none of
    // 161, and a header of a conference up to 255 reads as before.
    for (std::uint16_t conference : {0, 5, 255, 257, 4001, 3025, 65535}) {
        QwkHeader header{};
        // The bytes are set by position, not through qwk_field, so the test also pins where the
        // conference lies: 4001 becomes 161 in byte 123 and 15 in byte 124.
        header[123] = static_cast<std::uint8_t>(conference & 0xFF);
        header[124] = static_cast<std::uint8_t>(conference >> 8);
        EXPECT_EQ(conference_of(header), conference);
    }
    // Status "V" is a vote, no message; every other status is a message.
    for (std::uint8_t status : {'V', '+', '*', ' ', 'v'}) {
        QwkHeader header{};
        header[qwk_field::status.offset] = status;
        // The lower-case v among the values shows that the case of the letter counts.
        EXPECT_EQ(is_vote(header), status == 'V') << int(status);
    }
}

// Makes a record whose texts end in a zero byte, with other bytes behind it: "xy" behind the date,
// "zzzzz" behind the time. A header built from it is right only if each text is read up to its
// zero.
GtControlRecord sample_record(std::string_view subject, std::uint8_t private_flag) {
    GtControlRecord record;
    std::ranges::fill(record.bytes, 0x55);  // bytes a reply header must not carry
    put_padded_text(record.area(gt_field::from), "John Smith");
    record.bytes[gt_field::from.offset + 10] = 0;
    put_padded_text(record.area(gt_field::to), "All");
    record.bytes[gt_field::to.offset + 3] = 0;
    put_padded_text(record.area(gt_field::subject), subject);
    // A subject that fills its field has no room for a zero byte; writing one would change the
    // byte behind the field.
    if (subject.size() < gt_field::subject.size)
        record.bytes[gt_field::subject.offset + subject.size()] = 0;
    put_padded_text(record.area({96, 11}), std::string("01-02-93") + '\0' + "xy");
    put_padded_text(record.area({107, 11}), std::string("13:45") + '\0' + "zzzzz");
    record.set_private_flag(private_flag);
    return record;
}

TEST(ReplyHeader, PublicMessageOfConferenceFive) {
    QwkHeader header = build_reply_header(sample_record("Hello", 0), 5);
    // Until finish_reply_header runs, the count and the flag are still zero, so a header must not
    // be written out before that step.
    EXPECT_EQ(bytes_at(header, qwk_field::block_count), std::string(6, '\0'));
    EXPECT_EQ(header[qwk_field::active_flag.offset], 0);
    finish_reply_header(header, 3);

    // The whole block is compared, so a stray 0x55 from the record shows up wherever it lands. The
    // status byte stays 0 for a public message.
    Block expected{};
    put_text(expected, 1, "5      ");
    put_text(expected, 8, "01-02-93");
    put_text(expected, 16, "13:45");
    put_text(expected, 21, "All" + std::string(22, ' '));
    put_text(expected, 46, "John Smith" + std::string(15, ' '));
    put_text(expected, 71, "Hello" + std::string(20, ' '));
    put_text(expected, 116, "3     ");
    expected[122] = 0xE1;
    expected[123] = 5;
    EXPECT_EQ(header, expected);
}

TEST(ReplyHeader, FieldsByCase) {
    const struct {
        std::string subject;
        std::uint8_t private_flag;
        std::uint16_t conference;
        std::uint16_t block_count;
        std::uint8_t status;
        std::string number_field;
        std::string subject_field;
        std::string count_field;
    } cases[] = {
        {std::string(30, 'S'), 0, 10, 2, 0, "10     ", std::string(25, 'S'), "2     "},
        {std::string(31, 'T'), 1, 255, 65535, '+', "255    ", std::string(25, 'T'), "65535 "},
        {"", 2, 0, 1, 0, "0      ", std::string(25, ' '), "1     "},
        {"Net", 0, 4001, 2, 0, "4001   ", "Net" + std::string(22, ' '), "2     "},
        {"Net", 0, 65535, 2, 0, "65535  ", "Net" + std::string(22, ' '), "2     "},
    };
    // Subjects of 30 and 31 bytes are cut to the 25 of the header, and shorter ones are filled
    // with blanks. A private flag of 1 gives the status '+', while 2 gives 0 just as a public
    // message does. Numbers stand to the left in their fields, up to 65535 in both.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        QwkHeader header = build_reply_header(sample_record(c.subject, c.private_flag), c.conference);
        finish_reply_header(header, c.block_count);
        EXPECT_EQ(header[0], c.status);
        EXPECT_EQ(bytes_at(header, qwk_field::number_field), c.number_field);
        EXPECT_EQ(bytes_at(header, qwk_field::subject), c.subject_field);
        EXPECT_EQ(bytes_at(header, qwk_field::block_count), c.count_field);
        // The whole number, little-endian, in bytes 123-124.
        EXPECT_EQ(header[123], c.conference & 0xFF);
        EXPECT_EQ(header[124], c.conference >> 8);
        // Bytes 96 to 115 lie between the subject and the block count. The GT record has its date
        // and time from byte 96 on, so a plain copy of the record would leave them here.
        EXPECT_EQ(bytes_at(header, {96, 20}), std::string(20, '\0'));
        EXPECT_EQ(bytes_at(header, {125, 3}), std::string(3, '\0'));
    }
}

TEST(IndexFileConference, TableOfNames) {
    const struct {
        const char* name;
        std::optional<std::uint16_t> conference;
    } cases[] = {
        {"004.NDX", 4},     {"0004.ndx", 4},     {"4001.NDX", 4001},  {"000.NDX", 0},
        {"65535.Ndx", 65535}, {"65536.NDX", std::nullopt}, {"PERSONAL.NDX", std::nullopt},
        {".NDX", std::nullopt}, {"NDX", std::nullopt}, {"12.NDY", std::nullopt},
        {"1 2.NDX", std::nullopt}, {"-1.NDX", std::nullopt}, {"004.NDX.bak", std::nullopt},
        {"99999999999999999999.NDX", std::nullopt},
    };
    // "000.NDX" must give conference 0, which differs from no conference at all. 65535 is the
    // highest number taken; 65536 and the twenty nines, too large even for 64 bits, give none
    // instead of wrapping round to some other conference.
    for (const auto& c : cases) EXPECT_EQ(index_file_conference(c.name), c.conference) << c.name;
}

}  // namespace
}  // namespace norve
