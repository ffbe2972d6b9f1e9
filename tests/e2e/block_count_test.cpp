// Every reader of QWK blocks takes a header's block count the same way: the import, norve-info
// packet (which says what the import takes) and the export carrying an earlier reply file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "info/info_run.hpp"
#include "qwk_writer.hpp"
#include "support/gt_area_builder.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

namespace fs = std::filesystem;
using test::run_info;
using test::run_norve;

qwk::Message message(std::uint16_t conference, std::string subject) {
    qwk::Message m;
    m.conference = conference;
    m.subject = std::move(subject);
    m.text = subject + " text\n";
    return m;
}

// The packet header, then A (conference 1), X (conference 1, the count under test, one block
// holding a header of its own behind it: Y, conference 1, count 1), B (conference 2) and C
// (conference 1); nine blocks.
std::string dat_with_count(const std::string& count) {
    qwk::Message x = message(1, "X");
    x.text.clear();
    x.block_count_field = count;
    qwk::Message y = message(1, "Y");
    y.text.clear();
    const auto header = [](const qwk::Message& m) {
        return std::string(qwk::header_block(m, 1).data(), qwk::block_size);
    };
    return qwk::packet_header_block() + qwk::message_blocks(message(1, "A")) + header(x) + header(y) +
           qwk::message_blocks(message(2, "B")) + qwk::message_blocks(message(1, "C"));
}

std::size_t records_in(const std::string& area) {
    return fs::exists(area + "/MESSAGE.CTL") ? fs::file_size(area + "/MESSAGE.CTL") / 128 - 1 : 0;
}

// norve-info packet --json: the messages it counts for the conference.
unsigned info_messages(const std::string& json, unsigned conference) {
    std::smatch m;
    const std::regex pattern("\\{\"number\":" + std::to_string(conference) + ",[^}]*\"messages\":([0-9]+)");
    return std::regex_search(json, m, pattern) ? static_cast<unsigned>(std::stoul(m[1])) : 0;
}

// norve-info reply --json: the messages of the conference.
unsigned reply_messages(const std::string& json, unsigned conference) {
    const std::string key = "\"conference\":" + std::to_string(conference) + ",";
    unsigned n = 0;
    for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) ++n;
    return n;
}

TEST(BlockCount, ReadTheSameByTheImportNorveInfoAndTheCarriedReply) {
    const struct {
        const char* what;
        std::string field;
        unsigned in_1, in_2;            // imported by conference lines 1 and 2, counted by norve-info
        unsigned carried_1, carried_2;  // carried from a reply file of those blocks
    } cases[] = {
        {"one block", "1", 4, 1, 4, 1},
        {"zero ends the file", "0", 1, 0, 1, 0},
        // No text; the scan of conference 1 goes on a block further, that of 2 ends.
        {"below zero", "-1", 4, 0, 4, 0},
        {"blanks", "      ", 1, 0, 1, 0},
        {"letters", "ABCDEF", 1, 0, 1, 0},
        // Its low 16 bits: 2 blocks, Y is X's text.
        {"past 65,535", "65538", 3, 1, 3, 1},
        // The import keeps what the file holds of X; a reply carries whole messages only.
        {"past the end", "20", 2, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string dat = dat_with_count(c.field);
        fs::create_directories("qwk");
        fs::create_directories("rep");
        fs::create_directories("a1");
        fs::create_directories("a2");
        test::write_config("rep", "ABC 1 x a1\nABC 2 x a2\n");
        qwk::write_zip("qwk/ABC.QWK", {qwk::bytes_entry("MESSAGES.DAT", dat), qwk::bytes_entry("CONTROL.DAT", ""),
                                       qwk::bytes_entry("001.NDX", ""), qwk::bytes_entry("002.NDX", "")});

        const test::RunResult info = run_info({"packet", "--json", "qwk/ABC.QWK"});
        EXPECT_EQ(info_messages(info.output, 1), c.in_1) << info.output;
        EXPECT_EQ(info_messages(info.output, 2), c.in_2) << info.output;

        const test::RunResult import = run_norve({"-i"});
        EXPECT_EQ(import.exit_code, 0) << import.output;
        EXPECT_EQ(records_in("a1"), c.in_1) << import.output;
        EXPECT_EQ(records_in("a2"), c.in_2) << import.output;

        // The same blocks as a reply file an earlier export could not pack.
        qwk::write_bytes("ABC.MSG", dat);
        const test::RunResult exported = run_norve({"-e"});
        EXPECT_EQ(exported.exit_code, 0) << exported.output;
        const test::RunResult reply = run_info({"reply", "--json", "rep/ABC.REP"});
        EXPECT_EQ(reply_messages(reply.output, 1), c.carried_1) << reply.output;
        EXPECT_EQ(reply_messages(reply.output, 2), c.carried_2) << reply.output;
    }
}

// On every packet of the fixtures: the conference lines norve-info writes, each imports as many
// messages as norve-info counts for its conference.
TEST(BlockCount, NorveInfoCountsWhatTheImportTakesFromEveryFixturePacket) {
    std::vector<fs::path> packets;
    for (const char* folder : {"tests/fixtures/qwk", "tests/fixtures/real"})
        for (const auto& entry : fs::directory_iterator(fs::path(NORVE_SOURCE_DIR) / folder))
            if (entry.path().extension() == ".QWK") packets.push_back(entry.path());
    ASSERT_GE(packets.size(), 7u);
    for (const fs::path& packet : packets) {
        SCOPED_TRACE(packet.filename().string());
        test::TempDir dir;
        fs::create_directories("qwk");
        fs::copy_file(packet, "qwk/" + packet.filename().string());
        const std::string id = packet.stem().string();
        const test::RunResult json = run_info({"packet", "--json", "qwk/" + packet.filename().string()});
        const test::RunResult lines = run_info({"packet", "--lines", "gt", "qwk/" + packet.filename().string()});
        // Its conference lines; what norve-info finds odd about the packet comes with them.
        std::string config;
        std::vector<unsigned> conferences;
        for (std::size_t at = 0; at < lines.output.size(); at = lines.output.find('\n', at) + 1) {
            const std::string line = lines.output.substr(at, lines.output.find('\n', at) - at);
            if (!line.starts_with(id + " ")) continue;
            config += line + "\n";
            conferences.push_back(static_cast<unsigned>(std::stoul(line.substr(id.size() + 1))));
            fs::create_directories("gt/" + std::to_string(conferences.back()));
        }
        ASSERT_FALSE(conferences.empty()) << lines.output;
        test::write_config("rep", config);
        const test::RunResult import = run_norve({"-i"});
        EXPECT_EQ(import.exit_code, 0) << import.output;
        for (unsigned conference : conferences)
            EXPECT_EQ(records_in("gt/" + std::to_string(conference)), info_messages(json.output, conference))
                << conference << "\n" << json.output << import.output;
    }
}

}  // namespace
}  // namespace norve
