// The sample board of scripts/demo.sh: made by make_sample_board, imported and exported by the
// built norve, and looked at with norve-info, as the demo does it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

// Runs the board maker, norve and norve-info as separate programs and compares what they print
// with fixed text. The first test is a chain: the board is made, one area is queried before it has
// a MESSAGE.CTL, then an import and an export run, with the same areas listed after each, so every
// step needs the files left by the one before. expect_rows cuts a norve-info listing into fields
// by column position and so depends on that layout. The second test covers arguments and a target
// directory the maker must refuse.
RunResult sample_board(const std::vector<std::string>& args) { return run_program(NORVE_SAMPLE_BOARD, args); }
RunResult info(const std::vector<std::string>& args) { return run_program(NORVE_INFO, args); }

// A message of an area as norve-info lists it.
struct Row {
    unsigned number;
    std::string from, to, subject, flags;
};

// The rows of the area's listing, in order: number, then from, to and subject in their
// columns, then the flags.
void expect_rows(const std::string& area, const std::vector<Row>& rows) {
    SCOPED_TRACE(area);
    RunResult listed = info({"area", area});
    // A failed ASSERT leaves only this function, so the calling test still goes on to its next
    // area.
    ASSERT_EQ(listed.exit_code, 0) << listed.output;
    EXPECT_NE(listed.output.find(area + ": " + std::to_string(rows.size()) +
                                 (rows.size() == 1 ? " message\n" : " messages\n")),
              std::string::npos)
        << listed.output;
    // This finds the newline in front of the heading. The first search in the loop then stops at
    // the newline that ends the heading, and each later one at the end of the row before, so the
    // rows must follow without a gap.
    std::size_t at = listed.output.find("\nNumber ");
    ASSERT_NE(at, std::string::npos) << listed.output;
    for (const Row& row : rows) {
        at = listed.output.find('\n', at + 1);
        ASSERT_NE(at, std::string::npos);
        // If the last row has no newline, find gives npos and substr cuts the huge length down to
        // what is left.
        const std::string line = listed.output.substr(at + 1, listed.output.find('\n', at + 1) - at - 1);
        char number[8];
        std::snprintf(number, sizeof number, "%6u", row.number);
        EXPECT_EQ(line.substr(0, 8), std::string(number) + "  ") << line;
        // Names and subject are compared as prefixes, because padding follows them in their
        // columns: from starts at 8, to at 35, subject at 62.
        EXPECT_EQ(line.substr(8, 25).find(row.from), 0u) << line;
        EXPECT_EQ(line.substr(35, 25).find(row.to), 0u) << line;
        EXPECT_EQ(line.substr(62, 30).find(row.subject), 0u) << line;
        // substr throws when it starts past the end, so a line of 111 characters or fewer counts
        // as having no flags.
        const std::string flags = line.size() > 111 ? line.substr(111) : "";
        EXPECT_EQ(flags, row.flags) << line;
    }
}

TEST(Demo, SampleBoardImportsExportsAndListsItsMessages) {
    TempDir dir;
    ASSERT_EQ(sample_board({"."}).exit_code, 0);
    RunResult before = info({"area", "gt/trading"});
    EXPECT_EQ(before.exit_code, 0);
    // gt/trading starts without a MESSAGE.CTL, and the import below has to report creating it.
    EXPECT_EQ(before.output, "gt/trading: no MESSAGE.CTL yet, a new area (the first run makes it)\n");

    RunResult import = run_norve({"-i"});
    ASSERT_EQ(import.exit_code, 0) << import.output;
    for (const char* shown : {"\n2 Messages Imported into GT\n", "Created  gt/trading/MESSAGE.CTL\n",
                              "QWK to GT Process Completed"})
        EXPECT_NE(import.output.find(shown), std::string::npos) << shown << "\n" << import.output;
    // Only the three local messages change with the export, from "to send" to "exchanged": two in
    // gt/general and one in gt/programming. The imported ones read "exchanged" from the start, so
    // they are not among the three written to the reply.
    auto listing = [](bool sent) {
        const std::string to_send = sent ? "exchanged" : "to send";
        expect_rows("gt/general", {{1, "Sysop", "All", "Board rules", to_send},
                                   {2, "Jane Doe", "John Smith", "Hello from our board", to_send},
                                   {3, "John Smith", "All", "Welcome to the network", "exchanged"},
                                   {4, "Mary-ann Jones", "John Smith", "Your account", "private exchanged"}});
        expect_rows("gt/programming",
                    {{1, "Jane Doe", "Alan Kay", "Re: Sorting big files", sent ? "private exchanged" : "private to send"},
                     {2, "Alan Kay", "All", "Sorting big files", "exchanged"},
                     {3, "2nd Officer", "Alan Kay", "Re: Sorting big files", "exchanged"}});
        expect_rows("gt/trading", {{1, "(sysop)", "All", "For sale: 2400 baud modem", "exchanged"}});
    };
    listing(false);
    // The multi-line text, line by line, behind the local messages of slots 0 and 1.
    RunResult text = info({"area", "--text", "3", "gt/general"});
    EXPECT_EQ(text.exit_code, 0);
    // Position 0 means the text comes first, with no heading before it.
    EXPECT_EQ(text.output.find("Hello everybody,\n\nthis conference now reaches three boards."), 0u) << text.output;

    RunResult export_ = run_norve({"-e"});
    ASSERT_EQ(export_.exit_code, 0) << export_.output;
    EXPECT_NE(export_.output.find("3 Messages written to Remote .REP File\n"), std::string::npos) << export_.output;
    listing(true);
    RunResult reply = info({"reply", "rep/DEMO.REP"});
    EXPECT_EQ(reply.exit_code, 0);
    // The leading number is 1 for both gt/general messages and 2 for the gt/programming one, so it
    // goes by area and not by message.
    for (const char* row : {"\n         1  Sysop                      All                        Board rules                     3\n",
                            "\n         1  Jane Doe                   John Smith                 Hello from our board            3\n",
                            "\n         2  Jane Doe                   Alan Kay                   Re: Sorting big files           3  private\n"})
        EXPECT_NE(reply.output.find(row), std::string::npos) << row << reply.output;
    EXPECT_EQ(reply.output.find("rep/DEMO.REP: reply to board DEMO, 3 messages\n"), 0u) << reply.output;
    for (const char* area : {"gt/general", "gt/programming", "gt/trading"}) {
        RunResult check = info({"check", area});
        EXPECT_EQ(check.exit_code, 0) << area << "\n" << check.output;
        EXPECT_EQ(check.output, "");
    }
}

TEST(Demo, SampleBoardMakerRefusesWhatItCannotDo) {
    TempDir dir;
    write_file("full/file", "x");
    // Exit code 2 stands for arguments the maker does not accept, 1 for a directory it will not
    // fill.
    const struct {
        std::vector<std::string> args;
        int exit_code;
    } cases[] = {
        {{}, 2},
        {{"a", "b"}, 2},
        {{"--list-area"}, 2},
        {{"full"}, 1},  // the sample goes only into an empty directory
    };
    for (const auto& c : cases) {
        // back() on an empty vector is undefined, so the case without arguments gets its own
        // label.
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.back());
        EXPECT_EQ(sample_board(c.args).exit_code, c.exit_code);
    }
    EXPECT_EQ(read_file("full/file"), "x");
    EXPECT_FALSE(fs::exists("full/norve.cnf"));
}

}  // namespace
}  // namespace norve::test
