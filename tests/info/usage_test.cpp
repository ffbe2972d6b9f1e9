// norve-info's command line: what it takes, and the usage text with exit status 2 for the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "info/info_run.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

TEST(InfoUsage, BadCommandLinesGetTheUsageText) {
    TempDir dir;
    // Each entry is refused for its shape alone, so none of the named files or folders needs to
    // exist. Among them are a missing argument, one too many, an option with no command, and
    // --json or --help with a config beside it.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"status"},
        {"--json"},
        {"config", "a", "b"},
        {"config", "--json"},
        {"packet"},
        {"packet", "A.QWK", "B.QWK"},
        {"packet", "--lines"},
        {"packet", "--text", "1", "A.QWK"},
        {"area", "--text"},
        {"area", "--lines", "x", "gt"},
        {"reply"},
        {"reply", "--all", "A.REP"},
        {"check"},
        {"check", "a", "b"},
        {"--help", "config"},
    };
    for (const auto& args : bad) {
        // The joined arguments name the failing entry in the trace; the empty command line shows
        // as nothing.
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        RunResult run = run_info(args);
        EXPECT_EQ(run.exit_code, 2);
        // A find result of 0 means the output begins with the usage line, so an error message
        // printed ahead of it would fail here.
        EXPECT_EQ(run.output.find("usage: norve-info config [DIR]\n"), 0u) << run.output;
    }
}

TEST(InfoUsage, HelpAndVersion) {
    RunResult help = run_info({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    // The line break and indent in front and the blank behind tie each name to the start of its
    // own help line, so a mention inside a description does not count.
    for (const char* command : {"\n  config [DIR] ", "\n  packet FILE.QWK ", "\n    --lines AREAROOT ", "\n  area DIR ",
                                "\n    --text N ", "\n  reply FILE.REP ", "\n  check DIR ", "\n  --json "})
        EXPECT_NE(help.output.find(command), std::string::npos) << command;
    RunResult version = run_info({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.output, "norve-info 1.7\xC3\x9F\n");
}

}  // namespace
}  // namespace norve::test
