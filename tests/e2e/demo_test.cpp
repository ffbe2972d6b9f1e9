// The sample board of scripts/demo.sh: made by make_sample_board, imported and exported by the
// built norve, and listed, as the demo does it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

RunResult sample_board(const std::vector<std::string>& args) { return run_program(NORVE_SAMPLE_BOARD, args); }

const std::string heading =
    "Number  From                       To                         Subject                       Flags\n";

// The three areas as the lister shows them after the import; `sent` after the export too.
std::string listing(bool sent) {
    const std::string to_send = sent ? "" : "to send";
    auto row = [](const char* number_from_to_subject, const std::string& flags) {
        std::string line = std::string(number_from_to_subject) + flags;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line + "\n";
    };
    return "gt/general: 4 messages\n" + heading +
           row("     1  Sysop                      All                        Board rules                   ", to_send) +
           row("     2  Jane Doe                   John Smith                 Hello from our board          ", to_send) +
           row("     3  John Smith                 All                        Welcome to the network        ", "") +
           row("     4  Mary-ann Jones             John Smith                 Your account                  ", "private") +
           "\ngt/programming: 3 messages\n" + heading +
           row("     1  Jane Doe                   Alan Kay                   Re: Sorting big files         ",
               sent ? "private" : "private to send") +
           row("     2  Alan Kay                   All                        Sorting big files             ", "") +
           row("     3  2nd Officer                Alan Kay                   Re: Sorting big files         ", "") +
           "\ngt/trading: 1 message\n" + heading +
           row("     1  (sysop)                    All                        For sale: 2400 baud modem     ", "");
}

// The lister pads the flags column; compared without the blanks that end each line.
std::string without_trailing_blanks(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + (end < text.size() ? "\n" : "");
        start = end + 1;
    }
    return out;
}

TEST(Demo, SampleBoardImportsExportsAndListsItsMessages) {
    TempDir dir;
    ASSERT_EQ(sample_board({"."}).exit_code, 0);
    const std::vector<std::string> areas = {"--list-area", "gt/general", "gt/programming", "gt/trading"};
    RunResult before = sample_board(areas);
    EXPECT_EQ(before.exit_code, 0);
    EXPECT_NE(before.output.find("gt/trading: no MESSAGE.CTL yet, a new area\n"), std::string::npos) << before.output;

    RunResult import = run_norve({"-i"});
    ASSERT_EQ(import.exit_code, 0) << import.output;
    for (const char* shown : {"\n2 Messages Imported into GT\n", "Created  gt/trading/MESSAGE.CTL\n",
                              "QWK to GT Process Completed"})
        EXPECT_NE(import.output.find(shown), std::string::npos) << shown << "\n" << import.output;
    RunResult imported = sample_board(areas);
    EXPECT_EQ(imported.exit_code, 0);
    EXPECT_EQ(without_trailing_blanks(imported.output), listing(false));
    // The multi-line text, line by line, behind the local messages of slots 0 and 1.
    EXPECT_NE(read_file("gt/general/GTMSGS/00001.MES")
                  .find("\x18SOM2\r\nHello everybody,\r\n\r\nthis conference now reaches three boards."),
              std::string::npos);

    RunResult export_ = run_norve({"-e"});
    ASSERT_EQ(export_.exit_code, 0) << export_.output;
    EXPECT_NE(export_.output.find("3 Messages written to Remote .REP File\n"), std::string::npos) << export_.output;
    EXPECT_EQ(without_trailing_blanks(sample_board(areas).output), listing(true));
    RunResult reply = run_program(NORVE_REP_CONTENTS, {"rep/DEMO.REP"});
    EXPECT_EQ(reply.exit_code, 0);
    EXPECT_EQ(without_trailing_blanks(reply.output),
              "rep/DEMO.REP:\n"
              "Conf  To                         Subject                    Blocks\n"
              "   1  All                        Board rules                     3\n"
              "   1  John Smith                 Hello from our board            3\n"
              "   2  Alan Kay                   Re: Sorting big files           3\n");
}

TEST(Demo, SampleBoardMakerRefusesWhatItCannotDo) {
    TempDir dir;
    write_file("full/file", "x");
    const struct {
        std::vector<std::string> args;
        int exit_code;
    } cases[] = {
        {{}, 2},
        {{"a", "b"}, 2},
        {{"--list-area"}, 2},
        {{"full"}, 1},                      // the sample goes only into an empty directory
        {{"--list-area", "missing"}, 1},    // no such area directory
        {{"--list-area", "full/file"}, 1},  // a file, not an area
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.back());
        EXPECT_EQ(sample_board(c.args).exit_code, c.exit_code);
    }
    EXPECT_EQ(read_file("full/file"), "x");
    EXPECT_FALSE(fs::exists("full/norve.cnf"));
}

}  // namespace
}  // namespace norve::test
