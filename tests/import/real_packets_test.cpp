// Packets written by another program's generator, as real packets come: text blocks filled with
// NUL bytes, status "*" on every message, right-justified message numbers, index files whose
// record numbers are wrong, a DOOR.ID without KEY = value lines. Each imports into fresh areas
// with the counts and fields that its MESSAGES.DAT holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/gt_files.hpp"
#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

const std::string tagline = (" \xFE NOR-VE1.7\xE1 Test Board" + std::string(70, ' ')).substr(0, 80);

struct Expected {
    unsigned conference;
    std::string from, to, subject, date, time;
    std::string text;  // as the message file holds it, CR LF line ends
};

struct PacketCase {
    const char* packet;
    std::vector<unsigned> conferences;
    std::vector<Expected> messages;
};

std::string padded_field(const std::string& text, std::size_t size) {
    std::string field = text;
    field.resize(size, '\0');
    return field;
}

TEST(RealPackets, ImportAsTheirContentsSay) {
    const PacketCase cases[] = {
        {"DEMO1.QWK", {0},
         {{0, "Sysop", "Demo User", "TEST MESSAGE", "01-11-26", "09:00",
           "Hello from DEMO1!\r\nThis is a single test message.\r\n"}}},
        {"MULTICNF.QWK", {0, 1},
         {{0, "Sysop", "All", "Welcome", "01-11-26", "10:00",
           "Welcome to MULTICNF.QWK\r\nThis packet contains multiple conferences and indices.\r\n"},
          {1, "Alice", "Demo User", "Hello", "01-11-26", "10:03",
           "Hi Demo User!\r\nThis is conference 1.\r\nTesting multi-conf parsing.\r\n"},
          {1, "Demo User", "Alice", "Re: Hello", "01-11-26", "10:07",
           "Thanks!\r\nReplying in the same conference.\r\nEnd.\r\n"}}},
        {"ANSI_DEMO.QWK", {0},
         {{0, "Sysop", "All", "ANSI in body", "01-11-26", "12:00",
           "\x1B[32mGreen\x1B[0m and \x1B[31mRed\x1B[0m inside message body.\r\nSecond line.\r\n"
           "\x1B[1mBold-ish\x1B[0m end.\r\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packet);
        TempDir dir;
        std::string lines;
        for (unsigned conference : c.conferences)
            lines += "DEMO " + std::to_string(conference) + " x area" + std::to_string(conference) + "\r\n";
        write_file("norve.cnf", "qwk\r\nrep\r\nx\r\nx\r\nTest Board\r\n" + lines);
        fs::create_directories("qwk");
        fs::copy_file(fs::path(NORVE_SOURCE_DIR) / "tests/fixtures/qwk" / c.packet, "qwk/DEMO.QWK");
        for (unsigned conference : c.conferences) fs::create_directories("area" + std::to_string(conference));

        RunResult r = run_norve({"-i"});
        ASSERT_EQ(r.exit_code, 0) << r.output;
        for (unsigned conference : c.conferences) {
            SCOPED_TRACE(conference);
            const std::string area = "area" + std::to_string(conference);
            std::vector<std::string> records = control_records(area + "/MESSAGE.CTL");
            std::string expected_file;
            unsigned number = 0;
            for (const Expected& m : c.messages) {
                if (m.conference != conference) continue;
                ++number;
                ASSERT_GT(records.size(), number);
                const std::string& record = records[number];
                EXPECT_EQ(record_number(record), number);
                EXPECT_EQ(record.substr(3, 25), padded_field(m.from, 25));
                EXPECT_EQ(record.substr(34, 25), padded_field(m.to, 25));
                // The subject area takes the 25 bytes and the three behind them, blanks kept.
                std::string subject = m.subject;
                subject.resize(28, ' ');
                EXPECT_EQ(record.substr(65, 28), subject);
                EXPECT_EQ(record.substr(96, 8), m.date);
                EXPECT_EQ(record.substr(107, 5), m.time);
                EXPECT_EQ(record[118], 0) << "status * is public";
                EXPECT_EQ(record[119], 18);
                std::string slot = std::to_string((number - 1) % 10);
                expected_file += (number == 1 ? "" : "\r\n") + ("\x18SOM" + slot + "\r\n") + m.text + "\r\n" +
                                 tagline + "\r\n";
            }
            EXPECT_EQ(records.size(), number + 1) << "one record per message of the conference";
            EXPECT_EQ(read_file(area + "/GTMSGS/00001.MES"), expected_file);
        }
        EXPECT_TRUE(fs::exists("qwk/DEMO.Q01"));
    }
}

}  // namespace
}  // namespace norve::test
