#include "import/packet.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <sys/stat.h>

#include "config/status_log.hpp"
#include "qwk_writer.hpp"
#include "support/captured_status.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

namespace fs = std::filesystem;

const std::string archiving_lines =
    "Archiving QWK files [Q05].........\n"
    "Archiving QWK files [Q04].........\n"
    "Archiving QWK files [Q03].........\n"
    "Archiving QWK files [Q02].........\n"
    "Archiving QWK files [Q01].........\n";

std::string window_text_of(const std::function<void()>& body) {
    test::capture_status();
    body();
    return test::captured_status();
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// A packet directory "qwk" and a current directory "work" in which packets are unpacked,
// with the activity log open there.
class Board : public testing::Test {
protected:
    Board() {
        fs::create_directories(temp_.path() / "qwk");
        fs::create_directories(temp_.path() / "work");
        fs::create_directories(temp_.path() / "scratch");
        fs::current_path(temp_.path() / "work");
        open_log();
    }
    ~Board() override { close_log(); }

    std::string packet_dir() const { return (temp_.path() / "qwk").string() + "/"; }
    fs::path in_packets(const std::string& name) const { return temp_.path() / "qwk" / name; }
    std::string scratch() const { return (temp_.path() / "scratch").string(); }
    std::set<std::string> packet_files() const { return names_in(temp_.path() / "qwk"); }
    std::set<std::string> work_files() const {
        auto names = names_in(temp_.path() / "work");
        names.erase("norve.log");
        return names;
    }
    std::string log_text() {
        close_log();
        std::string text = test::read_file("norve.log");
        open_log();
        return text;
    }

    std::string unzipping() const { return "Unzipping " + packet_dir() + "ABC.QWK\n"; }

    // The window shows the lines before, then one failure line from start to end; the log
    // holds that line alone, with its CR LF.
    void expect_failure_line(const std::string& shown, const std::string& before,
                             const std::string& start, const std::string& end) {
        ASSERT_EQ(shown.substr(0, before.size()), before);
        std::string line = shown.substr(before.size());
        EXPECT_EQ(line.rfind(start, 0), 0u) << line;
        ASSERT_GE(line.size(), end.size());
        EXPECT_EQ(line.substr(line.size() - end.size()), end) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        EXPECT_EQ(log_text(), line.substr(0, line.size() - 1) + "\r\n");
    }

    // A packet with two messages of conference 4 and one of conference 7, written as name.
    std::string write_packet(const std::string& name) {
        qwk::PacketWriter writer("ABC", scratch());
        qwk::Message m;
        m.conference = 4;
        m.text = "Hello there\nSecond line\n";
        writer.add_message(m);
        expected_messages = qwk::packet_header_block() + qwk::message_blocks(m);
        m.conference = 7;
        m.number = 2;
        writer.add_message(m);
        expected_messages += qwk::message_blocks(m);
        m.conference = 4;
        m.number = 3;
        m.text = std::string(300, 'x');
        writer.add_message(m);
        expected_messages += qwk::message_blocks(m);
        writer.write(in_packets(name).string());
        return test::read_file(in_packets(name));
    }

    test::TempDir temp_;
    std::string expected_messages;  // MESSAGES.DAT of the packet last written
};

using FindPacket = Board;

TEST_F(FindPacket, FindsOrdinaryFilesWhateverTheirLetterCase) {
    struct Case {
        std::string on_disk;
        bool is_directory;
        bool found;
    };
    const Case cases[] = {
        {"ABC.QWK", false, true},
        {"abc.qwk", false, true},
        {"Abc.Qwk", false, true},
        {"ABC.QWK", true, false},
        {"ABCD.QWK", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.on_disk);
        fs::remove_all(temp_.path() / "qwk");
        fs::create_directories(temp_.path() / "qwk");
        if (c.is_directory) fs::create_directory(in_packets(c.on_disk));
        else if (!c.on_disk.empty()) test::write_file(in_packets(c.on_disk), "PK");
        bool found = false;
        std::string shown = window_text_of([&] { found = find_packet(packet_dir(), "ABC"); });
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(shown, c.found ? "" : "Unable to find " + packet_dir() + "ABC.QWK\n");
    }
    EXPECT_EQ(log_text(), "");
}

using UnpackPacket = Board;

TEST_F(UnpackPacket, FirstImportExtractsAndLeavesOnlyTheNewestCopy) {
    BoardPacket held;
    const std::string packet = write_packet("ABC.QWK");
    test::write_file("004.NDX", "left over");
    UnpackResult result{};
    std::string shown = window_text_of([&] { result = held.unpack(packet_dir(), "ABC"); });
    EXPECT_EQ(result, UnpackResult::unpacked);
    EXPECT_EQ(shown, unzipping() + archiving_lines);
    EXPECT_EQ(packet_files(), (std::set<std::string>{"ABC.QWK", "ABC.Q01"}));
    EXPECT_EQ(test::read_file(in_packets("ABC.Q01")), packet);
    EXPECT_EQ(work_files(), (std::set<std::string>{"MESSAGES.DAT", "004.NDX", "007.NDX"}));
    EXPECT_EQ(expected_messages.size(), 128u * (1 + 2 + 2 + 4));
    EXPECT_EQ(test::read_file("MESSAGES.DAT"), expected_messages);
    EXPECT_EQ(test::read_file("004.NDX").size(), 10u);
    EXPECT_EQ(test::read_file("007.NDX").size(), 5u);
    // The packet goes once the board's mail is stored.
    EXPECT_TRUE(held.finish());
    EXPECT_EQ(packet_files(), std::set<std::string>{"ABC.Q01"});
    EXPECT_EQ(log_text(), "");
}

// A new download renamed over the packet while its mail is imported is not the packet that
// was unpacked: it stays, for the next run.
TEST_F(UnpackPacket, APacketReplacedMeanwhileStays) {
    BoardPacket held;
    const std::string first = write_packet("ABC.QWK");
    window_text_of([&] { EXPECT_EQ(held.unpack(packet_dir(), "ABC"), UnpackResult::unpacked); });
    test::write_file(in_packets("next"), "the next download");
    fs::rename(in_packets("next"), in_packets("ABC.QWK"));
    std::string shown = window_text_of([&] { EXPECT_TRUE(held.finish()); });
    EXPECT_EQ(shown, "");
    EXPECT_EQ(test::read_file(in_packets("ABC.QWK")), "the next download");
    EXPECT_EQ(test::read_file(in_packets("ABC.Q01")), first);
    // Gone meanwhile: nothing more to do.
    write_packet("ABC.QWK");
    window_text_of([&] { EXPECT_EQ(held.unpack(packet_dir(), "ABC"), UnpackResult::unpacked); });
    fs::remove(in_packets("ABC.QWK"));
    shown = window_text_of([&] { EXPECT_TRUE(held.finish()); });
    EXPECT_EQ(shown, "");
    EXPECT_EQ(log_text(), "");
}

TEST_F(UnpackPacket, SixthImportMovesEveryCopyOneStepOlder) {
    BoardPacket held;
    for (int k = 1; k <= 5; ++k) test::write_file(in_packets("ABC.Q0" + std::to_string(k)), "gen" + std::to_string(k));
    const std::string packet = write_packet("ABC.QWK");
    std::string shown = window_text_of([&] { held.unpack(packet_dir(), "ABC"); });
    EXPECT_EQ(shown, unzipping() + archiving_lines);
    EXPECT_EQ(packet_files(),
              (std::set<std::string>{"ABC.QWK", "ABC.Q01", "ABC.Q02", "ABC.Q03", "ABC.Q04", "ABC.Q05"}));
    EXPECT_EQ(test::read_file(in_packets("ABC.Q01")), packet);
    EXPECT_EQ(test::read_file(in_packets("ABC.Q02")), "gen1");
    EXPECT_EQ(test::read_file(in_packets("ABC.Q03")), "gen2");
    EXPECT_EQ(test::read_file(in_packets("ABC.Q04")), "gen3");
    EXPECT_EQ(test::read_file(in_packets("ABC.Q05")), "gen4");
}

TEST_F(UnpackPacket, AMissingCopyLeavesTheOneItWouldReplace) {
    BoardPacket held;
    test::write_file(in_packets("ABC.Q01"), "gen1");
    test::write_file(in_packets("ABC.Q03"), "gen3");
    const std::string packet = write_packet("ABC.QWK");
    window_text_of([&] { held.unpack(packet_dir(), "ABC"); });
    EXPECT_EQ(packet_files(), (std::set<std::string>{"ABC.QWK", "ABC.Q01", "ABC.Q02", "ABC.Q03", "ABC.Q04"}));
    EXPECT_EQ(test::read_file(in_packets("ABC.Q01")), packet);
    EXPECT_EQ(test::read_file(in_packets("ABC.Q02")), "gen1");
    EXPECT_EQ(test::read_file(in_packets("ABC.Q03")), "gen3");
    EXPECT_EQ(test::read_file(in_packets("ABC.Q04")), "gen3");
}

TEST_F(UnpackPacket, FindsPacketAndCopiesWhateverTheirCaseAndNamesNewCopiesAsTheBoard) {
    BoardPacket held;
    test::write_file(in_packets("abc.q01"), "gen1");
    const std::string packet = write_packet("abc.qwk");
    std::string shown = window_text_of([&] { held.unpack(packet_dir(), "ABC"); });
    // The packet is named as it stands on disk.
    EXPECT_EQ(shown, "Unzipping " + packet_dir() + "abc.qwk\n" + archiving_lines);
    EXPECT_EQ(packet_files(), (std::set<std::string>{"abc.qwk", "abc.q01", "ABC.Q02"}));
    EXPECT_EQ(test::read_file(in_packets("abc.q01")), packet);
    EXPECT_EQ(test::read_file(in_packets("ABC.Q02")), "gen1");
}

TEST_F(UnpackPacket, KeepsThePacketWhenItsNewestCopyCannotBeWrittenAndPassesItOver) {
    BoardPacket held;
    const std::string packet = write_packet("ABC.QWK");
    fs::create_directory(in_packets("ABC.Q01"));
    UnpackResult result{};
    std::string shown = window_text_of([&] { result = held.unpack(packet_dir(), "ABC"); });
    // Imported now, the kept packet would be imported a second time by the next run.
    EXPECT_EQ(result, UnpackResult::unusable);
    EXPECT_EQ(test::read_file(in_packets("ABC.QWK")), packet);
    EXPECT_TRUE(fs::is_directory(in_packets("ABC.Q01")));
    EXPECT_EQ(packet_files(), (std::set<std::string>{"ABC.QWK", "ABC.Q01"}));
    EXPECT_EQ(work_files(), std::set<std::string>{});

    expect_failure_line(shown, unzipping() + archiving_lines,
                        "Unable to archive " + packet_dir() + "ABC.QWK (", "): packet kept, board passed over\n");
}

TEST_F(UnpackPacket, KeepsADamagedPacketAndExtractsNothing) {
    BoardPacket held;
    struct Case {
        const char* what;
        std::function<std::string(const std::string& good)> damage;
    };
    const Case cases[] = {
        {"not a ZIP", [](const std::string&) { return std::string("This is not an archive"); }},
        {"truncated", [](const std::string& good) { return good.substr(0, good.size() / 2); }},
        {"CRC error",
         [](const std::string& good) {
             std::string zip = good;
             zip[qwk::entry_data_offset(zip, "MESSAGES.DAT") + 130] ^= 0x04;
             return zip;
         }},
        {"symlink entry with a long name",
         [this](const std::string&) {
             auto link = qwk::bytes_entry(std::string(300, 'L') + ".NDX", "../qwk/ABC.QWK");
             link.unix_mode = S_IFLNK | 0777;
             std::string path = scratch() + "/link.zip";
             qwk::write_zip(path, {qwk::bytes_entry("MESSAGES.DAT", std::string(128, ' ')), link});
             return qwk::read_bytes(path);
         }},
        {"no MESSAGES.DAT",
         [this](const std::string&) {
             std::string path = scratch() + "/nodat.zip";
             qwk::write_zip(path, {qwk::bytes_entry("004.NDX", std::string(5, '\0'))});
             return qwk::read_bytes(path);
         }},
    };
    // A packet whose MESSAGES.DAT is stored, so that its bytes can be reached.
    std::string good;
    {
        qwk::PacketWriter writer("ABC", scratch());
        qwk::Message m;
        m.conference = 4;
        m.text = "Some text\n";
        writer.add_message(m);
        auto entries = writer.entries();
        entries.front().stored = true;
        qwk::write_zip(scratch() + "/good.zip", entries);
        good = qwk::read_bytes(scratch() + "/good.zip");
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string packet = c.damage(good);
        qwk::write_bytes(in_packets("ABC.QWK").string(), packet);
        test::write_file("MESSAGES.DAT", "an earlier board's messages");
        test::write_file("norve.log", "");
        UnpackResult result{};
        std::string shown = window_text_of([&] { result = held.unpack(packet_dir(), "ABC"); });
        EXPECT_EQ(result, UnpackResult::unusable);
        EXPECT_EQ(test::read_file(in_packets("ABC.QWK")), packet);
        EXPECT_EQ(packet_files(), std::set<std::string>{"ABC.QWK"});
        EXPECT_EQ(work_files(), std::set<std::string>{"MESSAGES.DAT"});
        EXPECT_EQ(test::read_file("MESSAGES.DAT"), "an earlier board's messages");

        expect_failure_line(shown, unzipping(), "Unable to unpack " + packet_dir() + "ABC.QWK (",
                            "): packet kept, board passed over\n");
    }
}

}  // namespace
}  // namespace norve
