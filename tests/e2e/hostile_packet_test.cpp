// Whole import runs of the built program on packets made to do harm: entry names that would
// drive a terminal or forge a log line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "qwk_writer.hpp"
#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

void write_config(const std::string& conference_lines) {
    write_file("norve.cnf", "qwk\r\nrep\r\nx\r\nx\r\nTest Board\r\n" + conference_lines);
    fs::create_directories("qwk");
    fs::create_directories("rep");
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
    TempDir dir;
    write_config("ABC 1 x area\r\nDEF 1 x area\r\nGHI 1 x area\r\n");
    fs::create_directories("area");
    const std::string forged = "\x1B[2J\x1B]0;title\x07\r\nProcessing Mail from XYZ   Conference No. 1\r\n\x7F";
    write_packet_with("ABC", with_mode(qwk::bytes_entry(forged + "/004.NDX", "/etc/passwd"), S_IFLNK | 0777));
    write_packet_with("DEF", qwk::bytes_entry("a\r\n\x1B[31mb/004.NDX/", ""));
    write_packet_with("GHI", with_mode(qwk::bytes_entry("\n\t\x1B" "c/MESSAGES.DAT", ""), S_IFCHR | 0666));
    RunResult r = run_norve({"-i"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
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

}  // namespace
}  // namespace norve::test
