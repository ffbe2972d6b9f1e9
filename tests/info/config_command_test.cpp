// norve-info config: what norve makes of norve.cnf, on the lines its reader's own tests use.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "info/info_run.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

// A conference line as config shows it: line number, board, conference, area and what the area is.
std::string conference_row(unsigned line, const std::string& board, unsigned conference, const std::string& area,
                           const std::string& state) {
    // The columns are fixed: the line number takes 4 places, the board 9, which is the longest id
    // norve takes, and the conference 10. A row of 200 characters or more would be cut short by
    // snprintf, so areas passed in must stay well below that.
    char text[200];
    std::snprintf(text, sizeof text, "%4u  %-9s  %10u  %s  (%s)", line, board.c_str(), conference, area.c_str(),
                  state.c_str());
    return text;
}

const std::string globals = "qwk\r\nrep\r\nunused\r\nunused\r\n  My BBS  \r\n";

TEST(InfoConfig, EachConferenceLineAsNorveTakesIt) {
    const std::string holds = "holds MESSAGE.CTL";
    // The conference number is read up to the first character that is no digit: 12x is 12, +7 is 7
    // and none is 0. A number outside 0 to 65535 drops the line instead. The third word has no
    // effect on the row, and neither has anything behind the fourth. A blank at the start of the
    // line leaves the conference to the export only.
    const struct {
        std::string line;
        std::string shown;  // the line as config shows it (line 6)
    } cases[] = {
        {"ABC 4 x gt\\a4", conference_row(6, "ABC", 4, "gt/a4", holds)},
        {"ABC   4   x    gt/a4   trailing", conference_row(6, "ABC", 4, "gt/a4", holds)},
        {"ABC 12x x gt/a4", conference_row(6, "ABC", 12, "gt/a4", holds)},
        {"ABC 300 x gt/a4", conference_row(6, "ABC", 300, "gt/a4", holds)},
        {"ABC 65535 x gt/a4", conference_row(6, "ABC", 65535, "gt/a4", holds)},
        {"ABC 65536 x gt/a4", "   6  passed over, a conference number outside 0-65535: ABC 65536 x gt/a4"},
        {"ABC -1 x gt/a4", "   6  passed over, a conference number outside 0-65535: ABC -1 x gt/a4"},
        {"ABC +7 x gt/a4", conference_row(6, "ABC", 7, "gt/a4", holds)},
        {"ABC none x gt/a4", conference_row(6, "ABC", 0, "gt/a4", holds)},
        {"NINECHARS 1 longthird gt/a4", conference_row(6, "NINECHARS", 1, "gt/a4", holds)},
        {"ABC 1 x gt/new", conference_row(6, "ABC", 1, "gt/new", "a new area: the first run makes MESSAGE.CTL and GTMSGS")},
        {"ABC 1 x gt/missing", conference_row(6, "ABC", 1, "gt/missing", "no such directory")},
        {"   ABC 4 x gt/a4", conference_row(6, "ABC", 4, "gt/a4", holds + "; exported only")},
        {"TENCHARSXX 1 x gt/a4", "   6  passed over, a board id longer than 9 characters: TENCHARSXX 1 x gt/a4"},
        {"ABC 4 x", "   6  passed over, it does not hold four words: ABC 4 x"},
        {"ABC\t4 x gt/a4", "   6  passed over, it does not hold four words: ABC\t4 x gt/a4"},
        {"", "   6  an empty line, passed over"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case has a directory of its own, so a norve.log found at the end can only come from
        // this run.
        TempDir dir;
        write_file("gt/a4/MESSAGE.CTL", std::string(128, '\0'));
        fs::create_directories("gt/new");
        fs::create_directories("qwk");
        fs::create_directories("rep");
        write_file("norve.cnf", globals + c.line + "\r\n");
        RunResult shown = run_info({"config"});
        EXPECT_TRUE(has_line(shown.output, c.shown)) << shown.output;
        // The comma matters: a line passed over for a reason has one behind the words, while the
        // empty line ends with them and is no trouble. A new area is none either, so both give
        // exit code 0.
        const bool trouble = c.shown.find("passed over,") != std::string::npos ||
                             c.shown.find("no such directory") != std::string::npos;
        EXPECT_EQ(shown.exit_code, trouble ? 1 : 0) << shown.output;
        // The reading changes nothing: norve.log is norve's, not the lister's.
        EXPECT_FALSE(fs::exists("norve.log"));
    }
}

TEST(InfoConfig, GlobalLinesPiecesAndTheEndOfTheImportsList) {
    TempDir dir;
    // The directories in the file are looked up from cfg, the argument, and not from where the
    // program runs: qwk exists only in there and is shown without a remark.
    fs::create_directories("cfg/qwk");
    write_file("cfg/gt/a/MESSAGE.CTL", std::string(128, '\0'));
    const std::string line85 = "ABC 1 x gt/" + std::string(74, 'd');
    write_file("cfg/norve.cnf", "qwk\nC:\\REP\\\nx\nx\n  My BBS  \n"
                                "ABC 1 x gt/a\n" + line85 + "\n"
                                "\n"
                                " XYZ 2 x gt/a\n"
                                "XYZ 3 x gt/a\n\x1A"
                                "XYZ 4 x gt/a\n");
    RunResult shown = run_info({"config", "cfg"});
    EXPECT_EQ(shown.exit_code, 1) << shown.output;  // the reply directory and the long line's area are missing
    for (const std::string& line :
         {std::string("packets <BBS id>.QWK from  qwk/"), std::string("reply packets go to        C:/REP//  (missing)"),
          std::string("tagline of every message   \" \xE2\x96\xA0 NOR-VE1.7\xC3\x9F   My BBS\""),
          conference_row(6, "ABC", 1, "gt/a", "holds MESSAGE.CTL"),
          // A line of 85 characters is read as one of 79 and the rest.
          std::string("   8  passed over, it does not hold four words: ") + std::string(6, 'd') +
              "  the rest of a line longer than 78 characters",
          std::string("   9  an empty line, passed over"),
          conference_row(10, "XYZ", 2, "gt/a", "holds MESSAGE.CTL; exported only"),
          conference_row(11, "XYZ", 3, "gt/a", "holds MESSAGE.CTL; exported only"),
          std::string("The import's list ends at line 10, which begins with a blank: the lines from there on are "
                      "exported only.")})
        EXPECT_TRUE(has_line(shown.output, line)) << line << "\n" << shown.output;
    EXPECT_NE(shown.output.find("   7  ABC                 1  gt/" + std::string(68, 'd') + "  (no such directory)\n"),
              std::string::npos) << shown.output;
    EXPECT_EQ(shown.output.find("XYZ 4"), std::string::npos) << shown.output;  // behind the Ctrl-Z
}

TEST(InfoConfig, TheLinesOfABoardThatDoNotStandTogetherAndALongTagline) {
    TempDir dir;
    fs::create_directories("gt/a");
    write_file("norve.cnf", "\n\nx\nx\n" + std::string(67, 't') + "\nABC 1 x gt/a\n\nABC 2 x gt/a\nXYZ 1 x gt/a\nABC 3 x gt/a\n");
    RunResult shown = run_info({"config"});
    EXPECT_EQ(shown.exit_code, 1);
    EXPECT_NE(shown.output.find(
                  conference_row(10, "ABC", 3, "gt/a", "a new area: the first run makes MESSAGE.CTL and GTMSGS") +
                  "\n      the lines of ABC do not stand together: the runs begin that board anew here\n"),
              std::string::npos) << shown.output;
    EXPECT_EQ(shown.output.find("do not stand together"), shown.output.rfind("do not stand together"));
    EXPECT_TRUE(has_line(shown.output, "packets <BBS id>.QWK from  the current directory")) << shown.output;
    // Of the 67 t only 66 are shown, and the line below them says why.
    EXPECT_TRUE(has_line(shown.output, "tagline of every message   \" \xE2\x96\xA0 NOR-VE1.7\xC3\x9F " +
                                           std::string(66, 't') + "\""))
        << shown.output;
    EXPECT_TRUE(has_line(shown.output,
                         "                           (line 5 is longer than the 66 characters that reach a message)"));
}

TEST(InfoConfig, WithoutNorveCnfNorveStopsWithCode4) {
    TempDir dir;
    RunResult shown = run_info({"config"});
    EXPECT_EQ(shown.exit_code, 1);
    EXPECT_EQ(shown.output, "norve-info: norve.cnf: cannot be read (norve stops with exit code 4)\n");
    // A directory of that name exists but cannot be read as a file, so a test for mere existence
    // would not be enough.
    fs::create_directory("norve.cnf");
    EXPECT_EQ(run_info({"config"}).exit_code, 1);
}

}  // namespace
}  // namespace norve::test
