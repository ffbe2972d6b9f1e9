/*
 * Runs the configuration reader on a real norve.cnf, from the global lines to the conference lines
 * after them. Those come either raw from read_line or already parsed from next_conference, which
 * passes over unusable lines and reports them. The file name is relative, so each test creates its
 * TempDir before it writes the file. The calls keep one order: open the file, open the log, read
 * the global settings, then read lines until close.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/status_log.hpp"
#include "config/config_file.hpp"
#include "support/captured_status.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

struct ReadCnf {
    GlobalSettings settings;
    std::vector<std::string> lines;  // after the global lines
};

ReadCnf read_cnf(const std::string& cnf) {
    test::write_file("norve.cnf", cnf);
    ConfigFile config;
    config.open();
    open_log();
    // The settings must be read first: they use up the five global lines, and read_line goes on
    // from there.
    ReadCnf read{config.read_global_settings(), {}};
    ConfigLine line;
    while (config.read_line(line)) read.lines.emplace_back(line.view());
    config.close();
    return read;
}

std::vector<std::string> lines_after_globals(const std::string& cnf) { return read_cnf(cnf).lines; }

TEST(ConfigFile, GlobalLinesFillTheSettings) {
    test::TempDir dir;
    const GlobalSettings settings =
        read_cnf("C:\\QWK\r\n/rep/dir/ extra words\r\n  third word\r\nignored\r\n  My BBS  \r\n").settings;
    // The backslash is turned into a slash and a closing separator is added.
    EXPECT_EQ(settings.packet_dir.view(), "C:/QWK/");
    EXPECT_EQ(settings.reply_dir.view(), "/rep/dir//");  // a trailing separator gets a second one
    EXPECT_EQ(settings.line3_word.view(), "third");
    // The ten characters of the text, its outer spaces included, and 60 spaces of padding fill the
    // 70 that follow the front.
    EXPECT_EQ(settings.tagline.view().substr(14), "  My BBS  " + std::string(60, ' '));
}

TEST(ConfigFile, EmptyGlobalLinesMeanTheCurrentDirectory) {
    test::TempDir dir;
    const GlobalSettings settings = read_cnf("\n\n").settings;
    // An empty line must stay empty: a separator added to it would turn the current directory into
    // the root.
    EXPECT_EQ(settings.packet_dir.view(), "");
    EXPECT_EQ(settings.reply_dir.view(), "");
    // The file ends after two lines, yet the tagline still gets its fixed front.
    EXPECT_EQ(settings.tagline.view().substr(0, 14), " \xFE NOR-VE1.7\xE1 ");
}

TEST(ConfigFile, ADirectoryTooLongForItsStorageKeepsItsSeparator) {
    test::TempDir dir;
    // A first piece of 79 characters has no line end (that is the next line): the word is cut
    // to 78 characters, then "/". The reply directory's storage takes 79 and its "/".
    const GlobalSettings settings = read_cnf(std::string(79, 'p') + std::string(79, 'r') + "x\nx\nBoard\n").settings;
    // The pieces read are 79 p, 79 r, "x", "x" and "Board", which just make up the five global
    // lines.
    EXPECT_EQ(settings.packet_dir.view(), std::string(78, 'p') + "/");
    EXPECT_EQ(settings.reply_dir.view(), std::string(79, 'r') + "/");
}

TEST(ConfigFile, LinesAreReadInPiecesOf79Characters) {
    test::TempDir dir;
    // Only four of the five global lines; each case below adds its own sysop text as the fifth.
    const std::string globals = "q\nr\nw\nl\n";
    // A sysop text longer than 78 characters: 79 of them are the text, the rest the next line.
    const ReadCnf read = read_cnf(globals + std::string(79, 's') + "REST\n");
    EXPECT_EQ(read.settings.tagline.size(), 89u);
    EXPECT_EQ(read.lines, std::vector<std::string>{"REST\n"});

    std::string line85 = "ABC 1 x " + std::string(77, 'd');
    auto lines = lines_after_globals(globals + "t\n" + line85 + "\r\n" + std::string(79, 'e') + "\n");
    // The 85 characters come as 79 and 6, the CRLF read as a bare LF. The 79 e's fill a piece
    // exactly, so their line end is left over as a piece of its own.
    EXPECT_EQ(lines, (std::vector<std::string>{line85.substr(0, 79), line85.substr(79) + "\n",
                                               std::string(79, 'e'), "\n"}));
}

TEST(ConfigFile, CtrlZEndsTheFileAndLoneCarriageReturnsStay) {
    test::TempDir dir;
    // The literal is split after \x1A because a hex escape takes in every hex digit that follows
    // and would swallow the C.
    auto lines = lines_after_globals("q\nr\nw\nl\nt\nA 1 x d\rX\r\nB 2 x e\n\x1A" "C 3 x f\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"A 1 x d\rX\n", "B 2 x e\n"}));
}

TEST(RunFrame, ImportStopsAtABlankLineTheExportReadsOn) {
    test::TempDir dir;
    // The empty line between A and B ends the list under neither rule. With at_blank_line the list
    // ends at the line that begins with spaces, so only A and B are seen; with at_end_of_file that
    // line is read as C, and D follows.
    const std::string cnf = "q\nr\nw\nl\nt\nA 1 x d1\n\nB 2 x d2\n   C 3 x d3\nD 4 x d4\n";
    for (auto [rule, expected] : {std::pair{ListEnd::at_blank_line, std::string("AB")},
                                  std::pair{ListEnd::at_end_of_file, std::string("ABCD")}}) {
        // Each round opens the file with a new ConfigFile, so the second starts from the top and
        // not where the first stopped.
        test::write_file("norve.cnf", cnf);
        ConfigFile config;
        config.open();
        open_log();
        config.read_global_settings();
        std::string seen;
        ConferenceEntry entry;
        while (config.next_conference(rule, entry)) seen += entry.bbs_id.view();
        config.close();
        close_log();
        EXPECT_EQ(seen, expected);
    }
}

TEST(RunFrame, LinesThatAreNoConferenceLinesArePassedOverWithTheReason) {
    test::TempDir dir;
    // A and E hold usable numbers, E the highest one allowed. B is one too high, C is negative and
    // D lacks its third and fourth words.
    test::write_file("norve.cnf", "q\nr\nw\nl\nt\nA 4001 x d1\nB 65536 x d2\nC -1 x d3\nD 4\nE 65535 x d5\n");
    ConfigFile config;
    config.open();
    open_log();
    config.read_global_settings();
    std::vector<unsigned> seen;
    ConferenceEntry entry;
    // The capture starts after the global lines are read, so the exact comparison below covers
    // only what the loop reports.
    test::capture_status();
    while (config.next_conference(ListEnd::at_end_of_file, entry)) seen.push_back(entry.conference_number);
    const std::string shown = test::captured_status();
    config.close();
    close_log();
    // E comes after three refused lines, which shows that a refusal does not end the list.
    EXPECT_EQ(seen, (std::vector<unsigned>{4001, 65535}));
    const std::string expected = "Conference line passed over (conference number outside 0-65535): B 65536 x d2\n"
                                 "Conference line passed over (conference number outside 0-65535): C -1 x d3\n"
                                 "Conference line passed over (needs four words): D 4\n";
    EXPECT_EQ(shown, expected);
    // The log is read only after close_log, when it is finished.
    std::string log = test::read_file("norve.log");
    // Lines in the log end in CRLF, where the status text has a bare LF. The start of the log line
    // is left out of the search, so this test does not fix what stands there.
    EXPECT_NE(log.find("passed over (conference number outside 0-65535): B 65536 x d2\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace norve
