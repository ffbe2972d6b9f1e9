/*
 * Checks the log of received messages as bytes and the settling of an import that was broken off.
 * A file is a header, fingerprints of 8 bytes each, and behind them the entries an import notes as
 * it goes. ReceivedLog::parse reads the header and fingerprints; read_receiving and settle_import
 * take the entries in pieces. Settling compares them with the lengths of MESSAGE.CTL and the text
 * files, adds the whole messages to the log and tells what to cut off. begin_import has to come
 * before file_bytes(), so that the header says an import is under way.
 */
#include "stores/received_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "stores/bytes.hpp"

namespace norve {
namespace {

// The file as written when an import has noted the messages begun, and the end of the last.
std::vector<std::uint8_t> with_entries(const ReceivedLog& log, const std::vector<ReceivingMessage>& begun,
                                       std::optional<ReceivingMessage> ended = {}) {
    std::vector<std::uint8_t> bytes = log.file_bytes();
    for (const ReceivingMessage& m : begun) {
        auto entry = begin_entry(m);
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    if (ended) {
        auto entry = end_entry(*ended);
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    return bytes;
}

// The entries behind the fingerprints of a file, in pieces of piece_size bytes.
EntryPieces pieces_of(std::span<const std::uint8_t> file, std::size_t piece_size = 4096) {
    // The number of fingerprints comes from parsing the file, as the entries begin right behind
    // the last one. The function returned keeps its own position and gives an empty piece once all
    // is read. It holds a view only, so the bytes of the file must outlive it.
    std::span<const std::uint8_t> rest = file.subspan(received_header_size + ReceivedLog::parse(file).size() * 8);
    return [rest, piece_size]() mutable {
        std::span<const std::uint8_t> piece = rest.first(std::min(piece_size, rest.size()));
        rest = rest.subspan(piece.size());
        return piece;
    };
}

std::vector<ReceivingMessage> receiving_of(std::span<const std::uint8_t> file, std::size_t piece_size = 4096) {
    std::vector<ReceivingMessage> messages;
    read_receiving(pieces_of(file, piece_size), [&](const ReceivingMessage& m) {
        messages.push_back(m);
        return true;
    });
    return messages;
}

// Adds count fingerprints in rising order, so first is the oldest: holding(1000, 300) has 1000 to
// 1299.
ReceivedLog holding(std::uint64_t first, std::size_t count) {
    ReceivedLog log;
    for (std::size_t i = 0; i < count; ++i) log.add(first + i);
    return log;
}

TEST(ReceivedLog, WhatIsWrittenIsReadBack) {
    ReceivedLog log = holding(1000, 300);
    // The numbers have different bytes throughout, so fields swapped or bytes written in the wrong
    // order do not compare equal.
    const ControlMark mark{0x1122334455667788, 0x99AABBCCDDEEFF00, 128 * 1001, 0x0102030405060708};
    log.set_mark(mark);
    // Starts as the opposite of what is expected, so the check fails if parse leaves it unset.
    bool damaged = true;
    ReceivedLog read = ReceivedLog::parse(log.file_bytes(), &damaged);
    EXPECT_FALSE(damaged);
    EXPECT_EQ(read.size(), 300u);
    EXPECT_TRUE(read.contains(1000));
    EXPECT_TRUE(read.contains(1299));
    EXPECT_FALSE(read.contains(1300));
    EXPECT_FALSE(read.importing());
    EXPECT_EQ(read.mark(), mark);
    EXPECT_EQ(log.file_bytes().size(), received_header_size + 300 * 8);
}

// A file of the first layout named no MESSAGE.CTL: it cannot be told to be the area's own.
TEST(ReceivedLog, AFileOfTheFirstLayoutIsTakenAsDamaged) {
    // A header of 48 bytes and one fingerprint of 8, which is zero.
    std::vector<std::uint8_t> first(48 + 8, 0);
    const std::string_view magic = "NORVERCV";
    std::copy(magic.begin(), magic.end(), first.begin());
    first[8] = 1;   // layout 1
    first[12] = 1;  // one fingerprint
    bool damaged = false;
    EXPECT_EQ(ReceivedLog::parse(first, &damaged).size(), 0u);
    EXPECT_TRUE(damaged);
}

// The hash of a record leaves out the status byte, which the export sets, and nothing else.
TEST(ReceivedLog, ARecordHashLeavesOutTheStatusByteOnly) {
    Block record{};
    const std::uint64_t hash = record_hash(record);
    record[119] = 18;
    EXPECT_EQ(record_hash(record), hash);
    // Bytes 118 and 120 are the neighbours of the status byte: a hash that left out one byte too
    // many on either side would fail here.
    for (std::size_t at : {0, 1, 118, 120, 127}) {
        Block changed{};
        changed[at] = 1;
        EXPECT_NE(record_hash(changed), hash) << at;
    }
}

TEST(ReceivedLog, KeepsTheLastMessagesOnly) {
    // Adds 1 to capacity + 10, so the ten oldest, 1 to 10, have to go and 11 is the oldest left.
    ReceivedLog log = holding(1, received_capacity + 10);
    EXPECT_EQ(log.size(), received_capacity);
    EXPECT_FALSE(log.contains(10));
    EXPECT_TRUE(log.contains(11));
    // The order of age must survive the file as well: after one more message, 11 goes and 12
    // stays.
    ReceivedLog read = ReceivedLog::parse(log.file_bytes());
    EXPECT_EQ(read.size(), received_capacity);
    EXPECT_FALSE(read.contains(10));
    EXPECT_TRUE(read.contains(received_capacity + 10));
    // The oldest is the next to go, also after reading back.
    read.add(1'000'000);
    EXPECT_FALSE(read.contains(11));
    EXPECT_TRUE(read.contains(12));
}

// A damaged file lets messages in: it reads as empty, and says it was damaged.
TEST(ReceivedLog, AMissingOrDamagedFileReadsAsEmpty) {
    bool damaged = true;
    EXPECT_EQ(ReceivedLog::parse({}, &damaged).size(), 0u);
    EXPECT_FALSE(damaged) << "a missing file is no damage";

    const std::vector<std::uint8_t> whole = holding(77, 10).file_bytes();
    // Cuts the file at each length from 1 on. Length 0 is left out because an empty file counts as
    // missing, not as damaged.
    for (std::size_t length = 1; length < whole.size(); ++length) {
        ReceivedLog read = ReceivedLog::parse(std::span(whole).first(length), &damaged);
        EXPECT_TRUE(damaged) << length;
        EXPECT_EQ(read.size(), 0u) << length;
    }
    // Flips one bit in each byte in turn. A change in a fingerprint has to be noticed just as one
    // in the header, or the log would hold a message that never came.
    for (std::size_t at = 0; at < whole.size(); ++at) {
        std::vector<std::uint8_t> changed = whole;
        changed[at] ^= 0x40;
        ReceivedLog read = ReceivedLog::parse(changed, &damaged);
        EXPECT_TRUE(damaged) << at;
        EXPECT_EQ(read.size(), 0u) << at;
    }
}

TEST(ReceivedLog, TheMessagesOfAnImportUnderWayAreReadUpToATornEntry) {
    ReceivedLog log = holding(1, 4);
    log.begin_import(1280);
    const std::vector<ReceivingMessage> begun = {{11, 1, 0, 40}, {12, 1, 40, 90}, {13, 2, 0, 0}};
    const std::vector<std::uint8_t> bytes = with_entries(log, begun, ReceivingMessage{13, 2, 0, 75});
    // The entries start where the log's own bytes end; a cut from here on leaves the header and
    // fingerprints whole, so it is no damage.
    const std::size_t entries_at = log.file_bytes().size();
    // Pieces of one entry each put a message's beginning and its end in different pieces.
    for (std::size_t piece_size : {received_entry_size, 4096ul}) {
        for (std::size_t length = entries_at; length <= bytes.size(); ++length) {
            SCOPED_TRACE(::testing::Message() << "length " << length << ", pieces of " << piece_size);
            bool damaged = true;
            const std::span<const std::uint8_t> file = std::span(bytes).first(length);
            ReceivedLog read = ReceivedLog::parse(file, &damaged);
            EXPECT_FALSE(damaged);
            ASSERT_TRUE(read.importing());
            EXPECT_EQ(read.start_length(), 1280u);
            EXPECT_EQ(read.size(), 4u);
            const std::vector<ReceivingMessage> receiving = receiving_of(file, piece_size);
            // A torn entry does not count: with one entry and part of the next, whole is 1 and one
            // message is read. Of the four entries the last is the end of the third message, so
            // there are never more than three messages.
            const std::size_t whole = (length - entries_at) / received_entry_size;
            ASSERT_EQ(receiving.size(), std::min<std::size_t>(whole, 3));
            for (std::size_t i = 0; i < receiving.size(); ++i) {
                EXPECT_EQ(receiving[i].fingerprint, begun[i].fingerprint);
                EXPECT_EQ(receiving[i].file_number, begun[i].file_number);
                EXPECT_EQ(receiving[i].start, begun[i].start);
            }
            if (whole == 3) {
                EXPECT_EQ(receiving[2].end, 0u) << "its end is not read yet";
            }
            if (whole == 4) {
                EXPECT_EQ(receiving[2].end, 75u);
            }
        }
    }
}

TEST(ReceivedLog, AnEndEntryCompletesTheMessageBegunLast) {
    ReceivedLog log;
    log.begin_import(128);
    // The message begins with end 0, which stands for an end not yet known. 700000 does not fit in
    // 16 bits, so an end cut short in the entry would show.
    std::vector<std::uint8_t> bytes = with_entries(log, {{21, 3, 100, 0}}, ReceivingMessage{21, 3, 100, 700000});
    std::vector<ReceivingMessage> receiving = receiving_of(bytes);
    ASSERT_EQ(receiving.size(), 1u);
    EXPECT_EQ(receiving[0].end, 700000u);
    // One that names another message ends what is read.
    auto stray = end_entry({99, 3, 100, 800000});
    bytes.insert(bytes.end(), stray.begin(), stray.end());
    receiving = receiving_of(bytes);
    ASSERT_EQ(receiving.size(), 1u);
    EXPECT_EQ(receiving[0].end, 700000u);
}

TEST(ReceivedLog, SettlingKeepsTheWholeMessagesOnly) {
    ReceivedLog log = holding(1, 2);
    log.begin_import(384);
    // The record of the message at index i lies at 384 + i * 128. A control length of 640 thus
    // covers 31 and 32, while 33 would need 768. The text file has 30 bytes, enough for all three,
    // so the missing record alone decides.
    const std::vector<std::uint8_t> bytes = with_entries(log, {{31, 1, 0, 10}, {32, 1, 10, 20}, {33, 1, 20, 30}});
    ReceivedLog read = ReceivedLog::parse(bytes);
    // The third record is not there.
    ReceivedRepair repair = settle_import(read, pieces_of(bytes), 384 + 2 * 128,
                                          [](std::uint16_t) { return std::optional<std::uint64_t>(30); });
    EXPECT_EQ(repair.whole, 2u);
    EXPECT_TRUE(read.contains(31));
    EXPECT_TRUE(read.contains(32));
    EXPECT_FALSE(read.contains(33));
    EXPECT_FALSE(read.importing());
    // Written out and read again, the log has the two old messages and the two whole ones, and no
    // import under way: a second start finds nothing to settle.
    ReceivedLog again = ReceivedLog::parse(read.file_bytes());
    EXPECT_EQ(again.size(), 4u);
    EXPECT_FALSE(again.importing());
}

// Settling reads the notes a piece at a time: what it keeps of a long import is its last
// 65,536 whole messages, whatever the length of the import.
TEST(ReceivedLog, SettlingALongImportKeepsItsLastMessages) {
    ReceivedLog log = holding(1, 100);
    log.begin_import(128);
    // With a capacity of 65,536 this is 70,536 messages, of which 70,535 are whole. The log keeps
    // those at index 4999 to 70,534; the hundred older ones and the first 4999 of the import drop
    // out.
    const std::size_t noted = received_capacity + 5000;
    std::vector<ReceivingMessage> begun;
    for (std::size_t i = 0; i < noted; ++i) begun.push_back({1'000'000 + i, 1, i * 10, i * 10 + 10});
    const std::vector<std::uint8_t> bytes = with_entries(log, begun);
    ReceivedLog read = ReceivedLog::parse(bytes);
    // The last record is not there.
    ReceivedRepair repair = settle_import(read, pieces_of(bytes), 128 + (noted - 1) * 128,
                                          [&](std::uint16_t) { return std::optional<std::uint64_t>(noted * 10); });
    EXPECT_EQ(repair.whole, noted - 1);
    EXPECT_EQ(read.size(), received_capacity);
    EXPECT_FALSE(read.contains(100));
    EXPECT_FALSE(read.contains(1'000'000 + noted - 2 - received_capacity));
    EXPECT_TRUE(read.contains(1'000'000 + noted - 1 - received_capacity));
    EXPECT_TRUE(read.contains(1'000'000 + noted - 2));
    EXPECT_FALSE(read.contains(1'000'000 + noted - 1));
}

TEST(ReceivedLog, ARepairCutsOffTheFirstMessageNotWholeAndEverythingBehindIt) {
    // Three messages from MESSAGE.CTL length 256 on: two in file 1, one in file 2.
    const std::vector<ReceivingMessage> begun = {{1, 1, 500, 600}, {2, 1, 600, 700}, {3, 2, 0, 50}};
    const struct {
        const char* what;
        // Length of MESSAGE.CTL as found. The three records end at 384, 512 and 640.
        std::uint64_t control_length;
        // Length of each text file by its number; a number not listed is a file that does not
        // exist.
        std::map<std::uint16_t, std::uint64_t> files;
        std::size_t whole;
        // Empty where MESSAGE.CTL does not reach past the last whole message, or where all are
        // whole. A record that GT appended behind whole messages therefore stays.
        std::optional<std::uint64_t> cut_control;
        // Empty where the file is missing or no longer than the start of the first message not
        // whole. With file 1 at 650 and the second message starting at 600, it is cut to 600.
        std::optional<std::uint16_t> cut_file;
        std::uint64_t cut_file_to;
        std::set<std::uint64_t> lost = {};  // messages whose bytes did not reach the disk
        std::map<std::uint16_t, std::uint64_t> later = {};  // files behind the cut, cut back to
    } cases[] = {
        {"all whole", 256 + 3 * 128, {{1, 700}, {2, 50}}, 3, {}, {}, 0},
        {"GT appended a record after them", 256 + 4 * 128, {{1, 700}, {2, 50}}, 3, {}, {}, 0},
        {"no record appended", 256, {{1, 500}}, 0, {}, {}, 0},
        {"records, no texts", 256 + 3 * 128, {{1, 500}, {2, 0}}, 0, 256, {}, 0},
        {"the second text cut short", 256 + 3 * 128, {{1, 650}, {2, 0}}, 1, 256 + 128, 1, 600},
        {"the third text's file not made", 256 + 3 * 128, {{1, 700}}, 2, 256 + 256, {}, 0},
        {"the third record not appended", 256 + 2 * 128, {{1, 700}, {2, 0}}, 2, {}, {}, 0},
        {"the first's bytes not on the disk", 256 + 3 * 128, {{1, 700}, {2, 50}}, 0, 256, 1, 500, {1}, {{2, 0}}},
        {"the second's bytes not on the disk", 256 + 3 * 128, {{1, 700}, {2, 50}}, 1, 384, 1, 600, {2}, {{2, 0}}},
        {"the third's bytes not on the disk", 256 + 3 * 128, {{1, 700}, {2, 50}}, 2, 512, 2, 0, {3}},
    };
    // The begin entries carry the ends of the messages as well, so even the last message can be
    // whole without an end entry.
    ReceivedLog log;
    log.begin_import(256);
    const std::vector<std::uint8_t> bytes = with_entries(log, begun);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Settling changes the log, so each case parses the bytes anew.
        ReceivedLog read = ReceivedLog::parse(bytes);
        ReceivedRepair repair = settle_import(read, pieces_of(bytes), c.control_length, [&](std::uint16_t file) {
            auto found = c.files.find(file);
            return found == c.files.end() ? std::nullopt : std::optional<std::uint64_t>(found->second);
        }, [&](const ReceivingMessage& m, std::uint64_t record_at) {
            // The fingerprints 1 to 3 serve as positions too: message 2 has its record at 256 +
            // 128 = 384.
            EXPECT_EQ(record_at, 256 + (m.fingerprint - 1) * 128);
            // False says that the message's bytes are not there although the lengths fit. The
            // message then counts as not whole, and so do those behind it. The other tests pass no
            // such check and settle by lengths alone.
            return !c.lost.contains(m.fingerprint);
        });
        // When message 1 is lost, file 1 is cut to 500 and file 2, begun by message 3, goes back
        // to 0. When message 3 is lost, file 2 is itself the file of the cut, so nothing is listed
        // here.
        EXPECT_EQ(repair.later_files, c.later);
        EXPECT_EQ(repair.whole, c.whole);
        EXPECT_EQ(read.size(), c.whole) << "the whole messages are noted as received";
        EXPECT_EQ(repair.control_length, c.cut_control);
        EXPECT_EQ(repair.file_number, c.cut_file);
        if (c.cut_file) {
            EXPECT_EQ(repair.file_length, c.cut_file_to);
        }
    }
}

TEST(ReceivedLog, AMessageWhoseEndIsNotNotedIsNotWhole) {
    ReceivedLog log;
    log.begin_import(128);
    const std::vector<std::uint8_t> bytes = with_entries(log, {{1, 1, 0, 0}});
    ReceivedLog read = ReceivedLog::parse(bytes);
    // The record is there and the text file has 900 bytes, but with the end at 0 nobody can say
    // how much of the text should be there. Both files go back to where the message began: 128 and
    // 0.
    ReceivedRepair repair =
        settle_import(read, pieces_of(bytes), 256, [](std::uint16_t) { return std::optional<std::uint64_t>(900); });
    EXPECT_EQ(repair.whole, 0u);
    EXPECT_EQ(repair.control_length, 128u);
    EXPECT_EQ(repair.file_number, 1);
    EXPECT_EQ(repair.file_length, 0u);
}

}  // namespace
}  // namespace norve
