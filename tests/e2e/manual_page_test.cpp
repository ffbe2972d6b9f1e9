// The manual page as man renders it, and the installation that puts it beside the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"
#include "support/tmux.hpp"

namespace norve {
namespace {

namespace fs = std::filesystem;
using test::command_output;
using test::shell_quote;

// The source tree's own pages, found through a path fixed at build time. The rendering tests read
// these files directly, and the installation test compares the installed copies with them.
const std::string page = std::string(NORVE_SOURCE_DIR) + "/doc/norve.1";
const std::string info_page = std::string(NORVE_SOURCE_DIR) + "/doc/norve-info.1";
const std::string call_page = std::string(NORVE_SOURCE_DIR) + "/doc/norve-call.1";

// -l makes man take a file path instead of looking a name up among the installed pages. The fixed
// locale and width keep headings and line breaks the same on every machine, which the searches
// below depend on. The path comes last so that callers can append their redirections.
std::string man_command(const std::string& path) {
    return "LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + shell_quote(path);
}

TEST(ManualPage, RendersWithoutWarningsAndNamesWhatTheProgramUses) {
    // The shell returns a nonzero status when it cannot find man, so the test is skipped there
    // instead of failing.
    if (std::system("man --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
    // The order of the redirections in the check below matters: 2>&1 first sends the warnings to
    // the captured output, then >/dev/null drops the page. The other way round both would be
    // dropped and the check could never fail.
    const std::string man = man_command(page);
    // Everything man and groff say besides the page itself.
    EXPECT_EQ(command_output(man + " 2>&1 >/dev/null"), "");
    const std::string text = command_output(man + " 2>/dev/null");
    for (const char* part : {"NAME", "SYNOPSIS", "OPTIONS", "FRONT ENDS", "FILES", "ENVIRONMENT",
                             "EXIT STATUS", "EXAMPLES", "-i, -I", "-e, -E", "norve.cnf", "norve.log",
                             "MESSAGE.CTL", "NORVE.CTL", "NORVE.RCV", "NORVE.LCK", "COMSPEC", "SHELL", "VISUAL", "EDITOR",
                             "TERM", "headless", "crontab", "norve -i", "norve -e"}) {
        // A plain substring search: a phrase that the renderer breaks over two lines at this width
        // is not found.
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    // Every exit code of the program has its entry.
    for (const char* code : {"0", "1", "4", "8", "12", "16", "20", "24", "28", "32", "36", "97", "98", "99"}) {
        // Seven blanks are the indentation of a section's body. The blank after the code keeps "1"
        // from being found through "12" or "16".
        EXPECT_NE(text.find("\n       " + std::string(code) + " "), std::string::npos) << code;
    }
}

TEST(ManualPage, NorveInfoPageNamesEveryCommandWithAnExample) {
    if (std::system("man --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
    EXPECT_EQ(command_output(man_command(info_page) + " 2>&1 >/dev/null"), "");
    const std::string text = command_output(man_command(info_page) + " 2>/dev/null");
    for (const char* part : {"NAME", "SYNOPSIS", "COMMANDS", "EXIT STATUS", "EXAMPLES", "SEE ALSO", "--json",
                             "--lines AREAROOT", "--text N", "--help", "--version", "CONTROL.DAT", "NORVE.CTL",
                             "MESSAGE.CTL", "norve(1)"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    for (const char* code : {"0", "1", "2"}) {
        // One digit and six blanks fill a seven-column tag, so the description has to begin on the
        // same line as its code.
        EXPECT_NE(text.find("\n       " + std::string(code) + "      "), std::string::npos) << code;
    }
    // An example of each command.
    for (const char* example : {"norve-info config", "norve-info packet --lines", "norve-info packet /",
                                "norve-info area /", "norve-info area --text", "norve-info reply",
                                "norve-info check", "norve-info packet --json"}) {
        // Tied to the start of an indented line, so a mention in the middle of a sentence does not
        // count as an example.
        EXPECT_NE(text.find("\n       " + std::string(example)), std::string::npos) << example;
    }
}

TEST(ManualPage, NorveCallPageNamesTheHubLineTheNetrcAndEveryExitCode) {
    if (std::system("man --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
    EXPECT_EQ(command_output(man_command(call_page) + " 2>&1 >/dev/null"), "");
    const std::string text = command_output(man_command(call_page) + " 2>/dev/null");
    for (const char* part : {"NAME", "SYNOPSIS", "HUB LINES", "FILES", "EXIT STATUS", "EXAMPLES", "SEE ALSO",
                             "norve-call.cnf", "~/.netrc", "machine hub.example.net login NODE7 password",
                             "user=NAME", "password-file=PATH", "ca-file=PATH", "tls=required", "timeout=SECONDS",
                             "name=NAME", "ftp://host", "ftps://host", "https://host", "?received=", "AUTH TLS",
                             "<reply dir>/sent/<BBS id>-YYYYMMDD-HHMMSS.REP", "NORVE.LCK", "norve -e", "norve -i",
                             "norve(1)"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    for (const char* code : {"0", "2", "4", "36", "40", "44", "48", "52"}) {
        // The closing blank matters here too: without it "4" would be found through "40", "44" or
        // "48".
        EXPECT_NE(text.find("\n       " + std::string(code) + " "), std::string::npos) << code;
    }
    // The nightly cycle, in its order.
    const std::size_t e = text.find("norve -e ||"), call = text.find("norve-call ||"), i = text.find("norve -i ||");
    // npos is the largest size_t, so e < call fails if the first command is missing and call < i
    // if the second is. Only i needs a test of its own.
    EXPECT_TRUE(e < call && call < i && i != std::string::npos) << text;
}

TEST(ManualPage, InstalledBesideTheProgram) {
    if (std::system("cmake --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "cmake is not on the PATH";
    test::TempDir dir;
    // cmake --install wants the top of the build tree, so the program has to lie directly in it:
    // /b/norve gives /b.
    const std::string build = fs::path(NORVE_BINARY).parent_path().string();
    const std::string out = command_output("cmake --install " + shell_quote(build) + " --prefix " +
                                           shell_quote(dir.path().string()) + " 2>&1");
    // The pages gzipped, as Debian keeps them, and man reads them so.
    for (const auto& [program, source] : {std::pair{"norve", page}, std::pair{"norve-info", info_page},
                                       std::pair{"norve-call", call_page}}) {
        SCOPED_TRACE(program);
        EXPECT_TRUE(fs::is_regular_file(dir.path() / "bin" / program)) << out;
        const fs::path installed = dir.path() / "share" / "man" / "man1" / (std::string(program) + ".1.gz");
        // Fatal, unlike the check of the program, because zcat below needs the file.
        ASSERT_TRUE(fs::is_regular_file(installed)) << out;
        EXPECT_EQ(command_output("zcat " + shell_quote(installed.string())), test::read_file(source));
    }
    // Not fatal, so one run reports each missing document.
    for (const char* doc : {"README.md", "copyright", "changelog.gz", "examples/norve.cnf", "examples/norve.timer"})
        EXPECT_TRUE(fs::is_regular_file(dir.path() / "share" / "doc" / "norve" / doc)) << doc;
}

}  // namespace
}  // namespace norve
