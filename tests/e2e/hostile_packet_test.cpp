// Whole import runs of the built program on packets made to do harm: entry names that would
// drive a terminal or forge a log line, entries that would leave stale files to be read later,
// packets that are refused and must change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "qwk_writer.hpp"
#include "stores/unwritable.hpp"
#include "support/gt_files.hpp"
#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

// norve.cnf with the conference lines, the packet and reply directories, and the area "area".
void write_board(const std::string& conference_lines) {
    write_file("norve.cnf", "qwk\r\nrep\r\nx\r\nx\r\nTest Board\r\n" + conference_lines);
    for (const char* dir : {"qwk", "rep", "area"}) fs::create_directories(dir);
}

// A packet of one message of conference 1, with the odd entry beside its own.
void write_packet_with(const std::string& bbs_id, qwk::ZipEntry odd) {
    qwk::PacketWriter packet(bbs_id, ".");
    qwk::Message m;
    m.conference = 1;
    m.text = "Hello\n";
    packet.add_message(m);
    std::vector<qwk::ZipEntry> entries = packet.entries();
    entries.push_back(std::move(odd));
    qwk::write_zip("qwk/" + bbs_id + ".QWK", entries);
}

// An import run as root, or as an ordinary user in a tree opened to everyone.
RunResult import_as(bool as_root) {
    if (as_root) return run_norve({"-i"});
    open_tree_to_everyone();
    return run_norve({"-i"}, [] { give_up_root(); });
}

const char* user_name(bool as_root) { return as_root ? "as root" : "as an ordinary user"; }

qwk::ZipEntry with_mode(qwk::ZipEntry entry, std::uint32_t mode) {
    entry.unix_mode = mode;
    return entry;
}

// The bytes below 0x20 of a text, but for the line ends given.
std::string control_bytes_in(const std::string& text, const std::string& line_end) {
    std::string found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, line_end.size(), line_end) == 0) {
            i += line_end.size() - 1;
            continue;
        }
        if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == '\x7F') found += text[i];
    }
    return found;
}

TEST(HostilePackets, EscapesAndLineEndsInEntryNamesReachNeitherOutputNorLogRaw) {
    for (bool as_root : {true, false}) {
        SCOPED_TRACE(user_name(as_root));
        TempDir dir;
        write_board("ABC 1 x area\r\nDEF 1 x area\r\nGHI 1 x area\r\n");
        const std::string forged = "\x1B[2J\x1B]0;title\x07\r\nProcessing Mail from XYZ   Conference No. 1\r\n\x7F";
        write_packet_with("ABC", with_mode(qwk::bytes_entry(forged + "/004.NDX", "/etc/passwd"), S_IFLNK | 0777));
        write_packet_with("DEF", qwk::bytes_entry("a\r\n\x1B[31mb/004.NDX/", ""));
        write_packet_with("GHI", with_mode(qwk::bytes_entry("\n\t\x1B" "c/MESSAGES.DAT", ""), S_IFCHR | 0666));
        RunResult r = import_as(as_root);
        ASSERT_EQ(r.exit_code, 32) << r.output;
        const std::string log = read_file("norve.log");
        EXPECT_EQ(control_bytes_in(r.output, "\n"), "") << r.output;
        EXPECT_EQ(control_bytes_in(log, "\r\n"), "") << log;
        // Each refusal names its entry, every control byte of the name as "?".
        const auto q = [](std::size_t n) { return std::string(n, '?'); };
        for (const std::string& shown : {q(1) + "[2J" + q(1) + "]0;title" + q(3) + "Processing Mail from XYZ   Conference No. 1" +
                                             q(3) + "/004.NDX: entry is a symbolic link",
                                         "a" + q(3) + "[31mb/004.NDX/: entry is a directory",
                                         q(3) + "c/MESSAGES.DAT: entry is a special file"}) {
            EXPECT_NE(r.output.find(shown), std::string::npos) << shown << "\n" << r.output;
            EXPECT_NE(log.find(shown), std::string::npos) << shown << "\n" << log;
        }
        EXPECT_EQ(r.output.find("Processing Mail from XYZ   Conference No. 1\n"), std::string::npos);
    }
}

// Every file, folder and link under the current directory but norve.log (which a run appends
// to) and the lock file NORVE.LCK (made once and left), with its bytes, its link target or its
// kind.
std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> seen;
    for (const auto& e : fs::recursive_directory_iterator(".")) {
        const std::string name = e.path().lexically_relative(".").string();
        if (name == "norve.log" || name == "NORVE.LCK") continue;
        if (e.is_symlink()) seen[name] = "link to " + fs::read_symlink(e.path()).string();
        else if (e.is_directory()) seen[name] = "folder";
        else seen[name] = read_file(e.path());
    }
    return seen;
}

// The subjects of an area's records, in order.
std::vector<std::string> subjects_in(const std::string& area) {
    std::vector<std::string> subjects;
    std::vector<std::string> records = control_records(area + "/MESSAGE.CTL");
    for (std::size_t i = 1; i < records.size(); ++i) {
        std::string subject = records[i].substr(65, 25);
        subjects.push_back(subject.substr(0, subject.find_last_not_of(' ') + 1));
    }
    return subjects;
}

std::string zip_of(const std::vector<qwk::ZipEntry>& entries) {
    qwk::write_zip("scratch.zip", entries);
    std::string bytes = qwk::read_bytes("scratch.zip");
    fs::remove("scratch.zip");
    return bytes;
}

// A good packet's entries, one message of conference 1 with the subject given; MESSAGES.DAT
// stored, so that its bytes can be reached.
std::vector<qwk::ZipEntry> packet_entries(const std::string& subject) {
    qwk::PacketWriter packet("ABC", ".");
    qwk::Message m;
    m.conference = 1;
    m.subject = subject;
    m.text = "Text of " + subject + "\n";
    packet.add_message(m);
    std::vector<qwk::ZipEntry> entries = packet.entries();
    // Held as bytes: the writer's staging file goes with it.
    for (qwk::ZipEntry& e : entries)
        if (!e.file.empty()) e = qwk::bytes_entry(e.name, qwk::read_bytes(e.file));
    entries.front().stored = true;
    return entries;
}

TEST(HostilePackets, ARefusedPacketLeavesTheWorkingDirectoryByteForByte) {
    using Entries = std::vector<qwk::ZipEntry>;
    const struct {
        const char* what;
        std::function<std::string(Entries)> build;
    } cases[] = {
        {"not a ZIP", [](Entries) { return std::string(500, 'Z'); }},
        {"cut short", [](Entries e) { std::string zip = zip_of(e); return zip.substr(0, zip.size() - 30); }},
        {"the last entry fails its CRC",
         [](Entries e) {
             e.push_back(qwk::bytes_entry("009.NDX", std::string(50, 'n')));
             e.back().stored = true;
             std::string zip = zip_of(e);
             zip[qwk::entry_data_offset(zip, "009.NDX") + 10] ^= 0x01;
             return zip;
         }},
        {"a symbolic link entry",
         [](Entries e) {
             e.push_back(with_mode(qwk::bytes_entry("002.NDX", "/etc/passwd"), S_IFLNK | 0777));
             return zip_of(e);
         }},
        {"a 300-character index name", [](Entries e) {
             e.push_back(qwk::bytes_entry(std::string(296, '7') + ".NDX", "x"));
             return zip_of(e);
         }},
        {"two entries of one name but for letter case",
         [](Entries e) {
             e.push_back(qwk::bytes_entry("sub/messages.dat", "stale"));
             return zip_of(e);
         }},
        {"entries that add up past the cap",
         [](Entries e) {
             for (int i = 2; i <= 6; ++i) e.push_back(qwk::bytes_entry("00" + std::to_string(i) + ".NDX", "i"));
             std::string zip = zip_of(e);
             for (int i = 2; i <= 6; ++i) qwk::set_claimed_size(zip, "00" + std::to_string(i) + ".NDX", 1u << 30);
             return zip;
         }},
    };
    for (const auto& c : cases) {
        for (bool as_root : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + ", " + user_name(as_root));
            TempDir dir;
            write_board("ABC 1 x area\r\n");
                // What an earlier packet and a sysop unzipping by hand left.
            write_file("MESSAGES.DAT", "an earlier packet's messages");
            write_file("messages.dat", "unzipped by hand");
            write_file("001.NDX", "an earlier index");
            write_file("004.ndx", "another");
            qwk::write_bytes("qwk/ABC.QWK", c.build(packet_entries("Refused")));
            const std::map<std::string, std::string> before = snapshot();
            RunResult r = import_as(as_root);
            ASSERT_EQ(r.exit_code, 32) << r.output;
            EXPECT_NE(r.output.find("): packet kept, board passed over\n"), std::string::npos) << r.output;
            EXPECT_EQ(snapshot(), before);
        }
    }
}

TEST(HostilePackets, NoStaleFileIsReadAfterAnUnpacking) {
    for (bool as_root : {true, false}) {
        SCOPED_TRACE(user_name(as_root));
        TempDir dir;
        write_board("ABC 1 x area\r\n");
        write_file("messages.dat", "unzipped by hand");
        write_file("Messages.Dat", "unzipped by hand too");
        // A packet whose entries differ only in letter case is refused and leaves nothing.
        std::vector<qwk::ZipEntry> twins = packet_entries("Twin");
        twins.push_back(qwk::bytes_entry("sub/messages.dat", qwk::message_blocks(qwk::Message{})));
        qwk::write_bytes("qwk/ABC.QWK", zip_of(twins));
        const std::map<std::string, std::string> before = snapshot();
        RunResult refused = import_as(as_root);
        ASSERT_EQ(refused.exit_code, 32) << refused.output;
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(fs::exists("area/MESSAGE.CTL"));

        // The next good packets replace what was left by hand, and each imports its own messages.
        for (const std::string subject : {"First", "Second"}) {
            SCOPED_TRACE(subject);
            qwk::write_bytes("qwk/ABC.QWK", zip_of(packet_entries(subject)));
            RunResult r = import_as(as_root);
            ASSERT_EQ(r.exit_code, 0) << r.output;
            EXPECT_FALSE(fs::exists("qwk/ABC.QWK"));
            EXPECT_FALSE(fs::exists("messages.dat"));
            EXPECT_FALSE(fs::exists("Messages.Dat"));
            EXPECT_EQ(subjects_in("area").back(), subject);
        }
        EXPECT_EQ(subjects_in("area"), (std::vector<std::string>{"First", "Second"}));
    }
}

}  // namespace
}  // namespace norve::test
