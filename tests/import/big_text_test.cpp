// Imports of texts far past what the area writer holds in one part or queues at once: every
// 0xE3 doubles on the way (CR LF), so a text of empty lines fills the queues fastest. Each run
// has a deadline of its own: a run that hangs is killed and fails the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "qwk_writer.hpp"
#include "support/gt_area_builder.hpp"
#include "support/gt_files.hpp"
#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

const std::string tagline = (std::string(" \xFE NOR-VE1.7\xE1 Test Board") + std::string(70, ' ')).substr(0, 80);
constexpr unsigned deadline_seconds = 240;  // far past what any of these takes under the sanitizers
constexpr std::size_t megabyte = 1024 * 1024;
// The longest text a message can carry: its block count is read as a signed 16-bit number.
constexpr std::size_t longest_text = 32766 * 128;

struct Conference {
    std::uint16_t number;
    std::vector<std::string> texts;  // LF for a line end, as a packet's 0xE3
};

// What the message file holds for a text of message `index` (from 0) as the import writes it.
std::string stored(std::size_t index, const std::string& text) {
    std::string lines;
    lines.reserve(text.size() * 2);
    for (char c : text) {
        if (c == '\n') lines += "\r\n";
        else lines += c;
    }
    const unsigned slot = static_cast<unsigned>(index % 10);
    return std::string(slot == 0 ? "" : "\r\n") + "\x18SOM" + std::to_string(slot) + "\r\n" + lines + "\r\n" +
           tagline + "\r\n";
}

// Imports the conferences, each into area<number>, within the deadline; each area then holds
// every message once, its text whole.
void expect_imported_whole(const std::vector<Conference>& conferences) {
    TempDir dir;
    std::string lines;
    qwk::PacketWriter packet("ABC", ".");
    for (const Conference& c : conferences) {
        lines += "ABC " + std::to_string(c.number) + " x area" + std::to_string(c.number) + "\r\n";
        fs::create_directories("area" + std::to_string(c.number));
        for (const std::string& text : c.texts) {
            qwk::Message m;
            m.conference = c.number;
            m.text = text;
            packet.add_message(m);
        }
    }
    fs::create_directories("qwk");
    fs::create_directories("rep");
    packet.write("qwk/ABC.QWK");
    write_file("norve.cnf", "qwk\r\nrep\r\nx\r\nx\r\nTest Board\r\n" + lines);

    RunResult r = run_norve({"-i"}, [] { alarm(deadline_seconds); });
    ASSERT_EQ(r.exit_code, 0) << "killed at the deadline when -1; " << r.output.substr(0, 2000);
    for (const Conference& c : conferences) {
        const fs::path area = "area" + std::to_string(c.number);
        EXPECT_EQ(control_records(area / "MESSAGE.CTL").size(), c.texts.size() + 1);
        std::string expected;
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            expected += stored(i, c.texts[i]);
            if (i % 10 == 9 || i + 1 == c.texts.size()) {
                const fs::path file = area / "GTMSGS" / message_file_name(static_cast<std::uint16_t>(i + 1));
                // A mismatch of megabytes is not printed.
                EXPECT_TRUE(read_file(file) == expected) << file;
                expected.clear();
            }
        }
    }
}

TEST(BigTexts, TextsOfEmptyLinesAreImportedWhole) {
    // A line of eight characters before the empty lines puts the borders of the parts off those
    // of the pieces converted: parts of 384 KiB, three of which are past the queue's byte limit.
    for (std::size_t size : {megabyte / 2, megabyte, longest_text}) {
        SCOPED_TRACE(size);
        expect_imported_whole({{1, {std::string(size, '\n')}}});
        expect_imported_whole({{1, {"Line one\n" + std::string(size - 9, '\n')}}});
    }
    // 16 MB of empty lines: four texts of the longest kind, one after another in one file.
    expect_imported_whole({{1, std::vector<std::string>(4, std::string(longest_text, '\n'))}});
}

TEST(BigTexts, RunsOfEmptyLinesAcrossPartBordersAndOneLongLine) {
    // Runs of empty lines whose lengths straddle the converter's pieces (64 KiB) and parts
    // (256 KiB), between short lines; then one line of 4 MiB, as long as a text can be.
    std::string runs;
    for (std::size_t run : {std::size_t{65535}, std::size_t{65537}, std::size_t{131071}, std::size_t{262143},
                            std::size_t{262145}, std::size_t{393216}, std::size_t{700000}})
        runs += "a line\n" + std::string(run, '\n');
    expect_imported_whole({{1, {runs, "after\n", runs}}, {2, {std::string(longest_text - 1, 'x') + "\n"}}});
}

TEST(BigTexts, ManySmallMessagesAndThreeHugeOnes) {
    // 100,000 one-line messages, over two areas (an area numbers up to 65535), and a conference
    // of three texts of 3 MiB of empty lines, each past the queue's byte limit on its own.
    Conference first{1, std::vector<std::string>(60000, "One line\n")};
    Conference second{2, std::vector<std::string>(40000, "One line\n")};
    Conference huge{3, std::vector<std::string>(3, std::string(3 * megabyte, '\n'))};
    expect_imported_whole({first, second, huge});
}

}  // namespace
}  // namespace norve::test
