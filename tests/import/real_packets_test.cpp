// Packets written by another program's generator, as real packets come: text blocks filled with
// NUL bytes, status "*" on every message, right-justified message numbers, index files whose
// record numbers are wrong, a DOOR.ID without KEY = value lines. Each imports into fresh areas
// with the counts and fields that its MESSAGES.DAT holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qwk_writer.hpp"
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
                EXPECT_EQ(record[118], 1) << "status * is private (and already read)";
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

// Packets of today's QWK software (fixtures/real, see its README): uqwk with its mail listed only
// in PERSONAL.NDX or in a lower-case 002.ndx, ENiGMA with conferences 1000 and 1001 and four-digit
// index names. Every message of every configured conference lands in its own area, each field
// and text as the packet holds it.
struct RealPacket {
    const char* file;
    std::map<unsigned, unsigned> counts;  // messages per conference, as the packet's README lists them
    // The packet's first message as its area stores it.
    unsigned first_conference;
    std::string first_from, first_to, first_subject;
};

struct PacketMessage {
    std::string header, text;
    std::size_t offset;  // of the header block in MESSAGES.DAT
};

// The data of the packet's entry in lower or upper case; empty when it has neither.
std::string entry_in_any_case(const std::string& packet, const std::string& lower_name, const std::string& upper_name) {
    for (const std::string& name : {lower_name, upper_name}) {
        try {
            return qwk::entry_bytes(packet, name);
        } catch (const std::runtime_error&) {
        }
    }
    return {};
}

// The messages of MESSAGES.DAT, header and text blocks, by 16-bit conference.
std::map<unsigned, std::vector<PacketMessage>> messages_by_conference(const std::string& packet) {
    const std::string dat = entry_in_any_case(packet, "messages.dat", "MESSAGES.DAT");
    std::map<unsigned, std::vector<PacketMessage>> found;
    for (std::size_t block = 1; (block + 1) * 128 <= dat.size();) {
        std::string header = dat.substr(block * 128, 128);
        const unsigned count = static_cast<unsigned>(std::stoul(header.substr(116, 6)));
        const unsigned conference = static_cast<std::uint8_t>(header[123]) | static_cast<std::uint8_t>(header[124]) << 8;
        found[conference].push_back({header, dat.substr((block + 1) * 128, (count - 1) * 128), block * 128});
        block += count;
    }
    return found;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The packet's HEADERS.DAT (any letter case) as sections by offset, each key with its value.
std::map<std::size_t, std::map<std::string, std::string>> headers_dat_of(const std::string& packet) {
    const std::string text = entry_in_any_case(packet, "headers.dat", "HEADERS.DAT");
    std::map<std::size_t, std::map<std::string, std::string>> sections;
    std::map<std::string, std::string>* section = nullptr;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("[")) section = &sections[std::stoul(line.substr(1), nullptr, 16)];
        else if (std::size_t colon = line.find(": "); section != nullptr && colon != std::string::npos)
            (*section)[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return sections;
}

// A name as the record holds it, compared without letter case: at most 30 characters, ended
// by NUL bytes.
std::string name_of(std::string name) {
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.size() > 30) name.resize(30);
    return lower(name);
}

// A record's text field: its bytes up to the NUL.
std::string field_of(const std::string& record, std::size_t offset) {
    const std::string area = record.substr(offset, 31);
    return area.substr(0, area.find('\0'));
}

// A text as its message file holds it: the ENiGMA kludge lines at its top (and the QWKE lines
// before them) left out, 0xE3 and LF as CR LF, without the blanks that end it (at most 127: a
// whole block of them keeps one).
std::string stored_text(std::string blocks) {
    for (const char* top : {"From: ", "Subject: ", "@MSGID: ", "@TZ: "})
        if (blocks.starts_with(top)) blocks.erase(0, blocks.find_first_of("\xE3\n") + 1);
    std::string text;
    for (char c : blocks) text += c == '\xE3' || c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (int dropped = 0; dropped < 127 && !text.empty() && text.back() == ' '; ++dropped) text.pop_back();
    return text;
}

TEST(RealPackets, PacketsOfOtherQwkSoftwareImportWhole) {
    const RealPacket packets[] = {
        {"UQWKTEST.QWK", {{0, 30}, {1, 20}, {2, 12}}, 0, "Rob.swindell.(on.debian.l", "All", "docs/text321b.dif"},
        {"UQWKBW.QWK", {{0, 30}, {1, 20}, {2, 12}}, 0, "Rob.swindell.(on.debian.l", "All", "docs/text321b.dif"},
        {"ENIGTEST.QWK", {{0, 1}, {1000, 15}, {1001, 10}}, 1000, "Bartholomew Aloysius Longname-", "Phigan",
         "A subject line far longer than"},
        {"ENIGNET.QWK", {{0, 1}, {1, 15}, {2, 10}}, 1, "Bartholomew Aloysius Longname-", "Phigan",
         "A subject line far longer than"},
    };
    for (const RealPacket& p : packets) {
        SCOPED_TRACE(p.file);
        TempDir dir;
        const std::string packet = (fs::path(NORVE_SOURCE_DIR) / "tests/fixtures/real" / p.file).string();
        const auto in_packet = messages_by_conference(packet);
        const auto headers = headers_dat_of(packet);
        std::string lines;
        for (const auto& [conference, count] : p.counts) {
            lines += "NET " + std::to_string(conference) + " x area" + std::to_string(conference) + "\r\n";
            fs::create_directories("area" + std::to_string(conference));
            ASSERT_EQ(in_packet.at(conference).size(), count);
        }
        write_file("norve.cnf", "qwk\r\nrep\r\nx\r\nx\r\nTest Board\r\n" + lines);
        fs::create_directories("qwk");
        fs::copy_file(packet, "qwk/NET.QWK");

        RunResult r = run_norve({"-i"});
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(r.output.find("Skipping"), std::string::npos) << r.output;
        const std::vector<std::string> first = control_records("area" + std::to_string(p.first_conference) + "/MESSAGE.CTL");
        ASSERT_GE(first.size(), 2u);
        EXPECT_EQ(field_of(first[1], 3), p.first_from);
        EXPECT_EQ(field_of(first[1], 34), p.first_to);
        EXPECT_EQ(first[1].substr(65, p.first_subject.size()), p.first_subject);
        for (const auto& [conference, count] : p.counts) {
            SCOPED_TRACE(conference);
            const std::string area = "area" + std::to_string(conference);
            EXPECT_NE(r.output.find("Conference No. " + std::to_string(conference) + "\n"), std::string::npos);
            const std::vector<std::string> records = control_records(area + "/MESSAGE.CTL");
            ASSERT_EQ(records.size(), count + 1) << "one record per message of the conference";
            std::map<unsigned, std::string> files;
            for (unsigned n = 1; n <= count; ++n) {
                const PacketMessage& m = in_packet.at(conference)[n - 1];
                const std::string& record = records[n];
                EXPECT_EQ(record_number(record), n);
                // The whole fields of HEADERS.DAT, where it has a section for the message.
                const auto section = headers.find(m.offset);
                const auto whole = [&](const char* key, const std::string& in_header) {
                    return section != headers.end() ? section->second.at(key) : in_header;
                };
                EXPECT_EQ(lower(field_of(record, 3)), name_of(whole("Sender", m.header.substr(46, 25))));
                EXPECT_EQ(lower(field_of(record, 34)), name_of(whole("To", m.header.substr(21, 25))));
                if (section != headers.end())
                    EXPECT_EQ(field_of(record, 65), whole("Subject", "").substr(0, 30));
                else
                    EXPECT_EQ(record.substr(65, 28), m.header.substr(71, 28));
                EXPECT_EQ(record.substr(96, 8), m.header.substr(8, 8));
                EXPECT_EQ(record.substr(107, 5), m.header.substr(16, 5));
                EXPECT_EQ(record[118], m.header[0] == '+' || m.header[0] == '*' ? 1 : 0);
                EXPECT_EQ(record[119], 18);
                const unsigned slot = (n - 1) % 10;
                std::string text = stored_text(m.text);
                // The one text in UTF-8 (Utf8: true), in CP437: what CP437 lacks as '?'.
                for (auto [utf8, cp437] : {std::pair{"\xE2\x96\xA0", "\xFE"}, {"\xE2\x82\xAC", "?"}, {"\xE2\x98\x83", "?"}})
                    for (std::size_t at; (at = text.find(utf8)) != std::string::npos;) text.replace(at, 3, cp437);
                files[(n - 1) / 10 + 1] += (slot == 0 ? "" : "\r\n") + ("\x18SOM" + std::to_string(slot) + "\r\n") +
                                           text + "\r\n" + tagline + "\r\n";
            }
            for (const auto& [number, expected] : files) {
                char name[32];
                std::snprintf(name, sizeof name, "/GTMSGS/%05u.MES", number);
                EXPECT_EQ(read_file(area + name), expected) << name;
            }
        }
        EXPECT_TRUE(fs::exists("qwk/NET.Q01"));
    }
}

// Reply packets of other QWK software, as the lister shows them: each reply with its conference.
TEST(RealPackets, ReplyPacketsOfOtherSoftwareListWithTheirConferences) {
    const struct {
        const char* file;
        std::vector<std::string> lines;
    } replies[] = {
        {"hispamsx.rep", {"      4001  Tbytecreator               poindexter FORTRAN  ",
                          "      4017  Tbytecreator               All  "}},
        {"VISION3.REP", {"         1  TestUser                   SysOp  "}},
    };
    for (const auto& c : replies) {
        SCOPED_TRACE(c.file);
        RunResult r = run_program(NORVE_INFO, {"reply", (fs::path(NORVE_SOURCE_DIR) / "tests/fixtures/real" / c.file).string()});
        ASSERT_EQ(r.exit_code, 0) << r.output;
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            at = r.output.find("\n" + line, at);
            EXPECT_NE(at, std::string::npos) << line << "\n" << r.output;
        }
        // The packet's line, a blank line and the heading, then the replies.
        EXPECT_EQ(static_cast<std::size_t>(std::count(r.output.begin(), r.output.end(), '\n')), c.lines.size() + 3)
            << r.output;
    }
}

}  // namespace
}  // namespace norve::test
