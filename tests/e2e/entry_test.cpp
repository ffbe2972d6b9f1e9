// The program's options, its endings and the run frame, seen from outside.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

// Starts norve with refused options, without a configuration, with a minimal one and with
// malformed ones, and checks exit code, screen text and norve.log. These five lines are the
// minimal configuration: no conference line follows them, so an import or export opens and closes
// normally with no mail to move. Each test works in its own temporary directory, since the log
// left by one run is added to by the next.
const char* const five_global_lines = "qwk\r\nrep\r\nword\r\nunused line\r\nMy BBS\r\n";

TEST(Entry, BadOptionsPrintTheUsageAndTouchNothing) {
    TempDir dir;
    for (const char* option : {"-x", "-", "-r", "-R", "-?"}) {
        SCOPED_TRACE(option);
        RunResult r = run_norve({option});
        EXPECT_EQ(r.exit_code, 8);
        EXPECT_EQ(r.output, "Useage: NORVE [-i | -r ]\n");
        // One directory serves all the options, so a file left by any of them would fail this
        // check.
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

TEST(Entry, MissingConfigurationEndsWithCode4AndNoLog) {
    TempDir dir;
    // Capital letters and longer words such as -import get past the option check: they end with 4
    // for the missing file, not with 8.
    for (const char* option : {"-I", "-e", "-import"}) {
        SCOPED_TRACE(option);
        RunResult r = run_norve({option});
        EXPECT_EQ(r.exit_code, 4);
        EXPECT_NE(r.output.find("Unable to open NORVE.CNF file\nProgram Terminated Error Code (4)\n"),
                  std::string::npos)
            << r.output;
        EXPECT_FALSE(fs::exists("norve.log"));
    }
}

TEST(Entry, RunsWriteTheirDatedLinesToTheLogAndAppend) {
    TempDir dir;
    write_file("norve.cnf", std::string(five_global_lines));
    RunResult import = run_norve({"-i", "ignored", "arguments"});
    EXPECT_EQ(import.exit_code, 0);
    RunResult export_ = run_norve({"-E"});
    EXPECT_EQ(export_.exit_code, 0);

    // The pattern checks only the shape of the date, as the moment of the run is unknown; seconds
    // may reach 69, which leaves room for a leap second.
    const std::string date = "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                             "[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}";
    // regex_match must cover the whole output, so an extra line fails too.
    EXPECT_TRUE(std::regex_match(import.output,
                                 std::regex("QWK to GT Import: " + date + "\n\n\nQWK to GT Process Completed \n")))
        << import.output;
    EXPECT_TRUE(std::regex_match(export_.output, std::regex("GT to QWK Export: " + date +
                                                           "\n\nClosing .CNF file\nEnd Of GT to QWK Process \n")))
        << export_.output;
    std::string log = read_file("norve.log");
    // The log ends its lines with CR LF where the screen has a bare newline, and it dates the
    // closing lines as well.
    std::string once = "QWK to GT Import: " + date + "\r\n\r\n\r\nQWK to GT Import Completed: " + date +
                       "\r\n\r\nGT to QWK Export: " + date + "\r\n\r\nEnd Of GT to QWK Export: " + date + "\r\n\r\n";
    EXPECT_TRUE(std::regex_match(log, std::regex(once))) << log;

    run_norve({"-i"});
    run_norve({"-e"});
    // Two rounds must give the same block twice, which fails if a run truncates the log.
    EXPECT_TRUE(std::regex_match(read_file("norve.log"), std::regex(once + once)));
}

TEST(Entry, AnUnwritableLogDoesNotStopARun) {
    TempDir dir;
    write_file("norve.cnf", std::string(five_global_lines));
    fs::create_directory("norve.log");  // root ignores permissions; a directory cannot be opened as a file
    RunResult r = run_norve({"-i"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.output.find("QWK to GT Process Completed"), std::string::npos);
}

TEST(Entry, OddConfigurationsEndNormally) {
    // The length 7 keeps the zero bytes, since a plain C string would end at the first one. "\x1A"
    // stands apart from "ABC" because those letters are hex digits and would be read into the
    // escape.
    const std::string cases[] = {
        "",
        std::string("\0\0\0\x01\x02\xff\n", 7),
        std::string(10000, 'x') + "\n" + std::string(10000, ' ') + "\n",
        std::string(five_global_lines) + std::string(10000, 'Y') + "\n",
        std::string(five_global_lines) + "ABCDEFGHIJKLMNOP 1 x ./a\n\nABC\n" + std::string(300, '\0'),
        std::string(five_global_lines) + "\x1A" + "ABC 1 x ./a\n",
        "qwk\nrep\n",
    };
    for (const auto& cnf : cases) {
        SCOPED_TRACE(cnf.substr(0, 40));
        // Import and export share one directory per configuration, so the export also meets the
        // log of the import.
        TempDir dir;
        write_file("norve.cnf", cnf);
        for (const char* option : {"-i", "-e"}) {
            RunResult r = run_norve({option});
            EXPECT_EQ(r.exit_code, 0) << r.output;
            EXPECT_NE(r.output.find(option[1] == 'i' ? "QWK to GT Process Completed" : "End Of GT to QWK Process"),
                      std::string::npos);
        }
    }
}

}  // namespace
}  // namespace norve::test
