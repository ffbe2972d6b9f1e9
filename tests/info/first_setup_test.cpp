// The README's first setup: from a downloaded packet to a norve.cnf that imports all of it,
// with norve-info packet --lines and norve-info config; the README's own commands, run as
// written, from a real packet to an import and an export; then the sample board's packet and
// norve.cnf as norve-info shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "info/info_run.hpp"
#include "support/gt_area_builder.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

// Each step feeds the next: what packet --lines prints goes unchanged onto the end of norve.cnf,
// config judges that file, and the import must then fill the areas it names. A wrong number or
// path in the printed lines shows up at the latest in the message counts.
TEST(InfoFirstSetup, PacketLinesThenConfigGiveAWorkingNorveCnf) {
    TempDir dir;
    fs::create_directories("spool/qwk");
    fs::create_directories("spool/rep");
    // A copy, because the import takes the packet out of its directory, as the next test checks.
    fs::copy_file(real_fixture("UQWKBW.QWK"), "spool/qwk/UQWKBW.QWK");
    write_file("norve.cnf", "spool/qwk\r\nspool/rep\r\nunused\r\nunused\r\nMy Board\r\n");
    RunResult lines = run_info({"packet", "--lines", "gt/uqwk", "spool/qwk/UQWKBW.QWK"});
    ASSERT_EQ(lines.exit_code, 0) << lines.output;
    // Standard error is part of the output, so equality also shows that no warning came with the
    // lines; one would end up in norve.cnf.
    EXPECT_EQ(lines.output, "UQWKBW 0 x gt/uqwk/0\nUQWKBW 1 x gt/uqwk/1\nUQWKBW 2 x gt/uqwk/2\n");
    write_file("norve.cnf", read_file("norve.cnf") + lines.output);

    // Before the areas exist, config names each as missing.
    RunResult missing = run_info({"config"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.output.find("  gt/uqwk/2  (no such directory)\n"), std::string::npos) << missing.output;
    for (const char* area : {"gt/uqwk/0", "gt/uqwk/1", "gt/uqwk/2"}) fs::create_directories(area);
    RunResult ready = run_info({"config"});
    EXPECT_EQ(ready.exit_code, 0) << ready.output;
    EXPECT_TRUE(has_line(ready.output, "3 conference lines, 0 problems.")) << ready.output;
    RunResult matched = run_info({"packet", "spool/qwk/UQWKBW.QWK"});
    EXPECT_NE(matched.output.find("line 8 into gt/uqwk/2\n"), std::string::npos) << matched.output;

    ASSERT_EQ(run_norve({"-i"}).exit_code, 0);
    // 30, 20 and 12 make the packet's 62 messages, so none is dropped or lands in a neighbouring
    // area.
    for (auto [area, messages] : {std::pair{"gt/uqwk/0", 30}, std::pair{"gt/uqwk/1", 20}, std::pair{"gt/uqwk/2", 12}}) {
        SCOPED_TRACE(area);
        EXPECT_NE(run_info({"area", "--json", area}).output.find("\"messages\":" + std::to_string(messages) + ","),
                  std::string::npos);
        EXPECT_EQ(run_info({"check", area}).exit_code, 0);
    }
}

// The commands between the README's markers, with /srv/bbs moved into the test's directory and
// board ABC's packet a real one.
std::string readme_first_setup(const fs::path& bbs, const std::string& packet, const std::string& id) {
    const std::string readme = read_file(fs::path(NORVE_SOURCE_DIR) / "README.md");
    const std::string begin = "<!-- first setup -->\n", end = "<!-- end of first setup -->";
    const std::size_t from = readme.find(begin), to = readme.find(end);
    // With a marker gone the script is empty, and the caller's search for "norve -e" fails there
    // instead of running nothing with success.
    if (from == std::string::npos || to == std::string::npos) return {};
    std::string script;
    for (std::string_view rest(readme.data() + from + begin.size(), to - from - begin.size()); !rest.empty();) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        // The one added takes the line's newline along. A last piece without a newline would make
        // that one more than the view holds, which remove_prefix does not allow; hence the min.
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        // Four blanks mark a command in the README's Markdown; the prose between the commands is
        // dropped.
        if (line.starts_with("    ")) script += std::string(line.substr(4)) + "\n";
    }
    auto replace_all = [&](const std::string& what, const std::string& with) {
        // The search goes on behind the inserted text. The directory put in for /srv/bbs itself
        // ends in /srv/bbs, so searching it again would never end.
        for (std::size_t at = script.find(what); at != std::string::npos; at = script.find(what, at + with.size()))
            script.replace(at, what.size(), with);
    };
    // The order counts. With ABC replaced first, "~/ABC.QWK" would no longer be found; with
    // /srv/bbs replaced last, an ABC in the temporary directory's name stays as it is. Case counts
    // too: gt/abc keeps its name, which the areas path in the test below relies on.
    replace_all("~/ABC.QWK", packet);
    replace_all("ABC", id);
    replace_all("/srv/bbs", bbs.string());
    return script;
}

TEST(InfoFirstSetup, TheReadmesCommandsImportARealPacketAndExportAReply) {
    TempDir dir;
    const fs::path bbs = dir.path() / "srv/bbs";
    const std::string script = readme_first_setup(bbs, real_fixture("ENIGNET.QWK"), "ENIGNET");
    // Without this stop, substr below would throw for a position that was not found.
    ASSERT_NE(script.find("norve -e"), std::string::npos) << script;
    // Up to the import; local users write; then the export.
    const std::size_t export_at = script.find("norve -e");
    // Cuts behind the last newline before the export, so the import part ends in a whole line. If
    // the export stood on the first line, npos + 1 would be 0 and the part empty.
    const std::string import_part = script.substr(0, script.rfind('\n', export_at) + 1);
    // The two parts run in separate shells, so a directory change made in the first is lost; the
    // export needs norve.cnf's directory again.
    const std::string export_part = "cd " + shell_quote((bbs / "mail").string()) + "\n" + script.substr(export_at);
    auto run = [](const std::string& commands) {
        // -e ends the script at the first command that fails, so a failure in the middle reaches
        // the exit code. The built binary's directory comes first in PATH, so a plain norve in the
        // README does not run an installed one.
        return run_program("/bin/sh", {"-e", "-c", "PATH=" + shell_quote(fs::path(NORVE_BINARY).parent_path().string()) +
                                                       ":$PATH\n" + commands},
                           [] { dup2(1, 2); });
    };
    RunResult imported = run(import_part);
    ASSERT_EQ(imported.exit_code, 0) << import_part << imported.output;
    EXPECT_NE(imported.output.find("QWK to GT Process Completed"), std::string::npos) << imported.output;
    EXPECT_EQ(imported.output.find("have no line"), std::string::npos) << imported.output;
    // norve.cnf with one line end throughout, a line for every conference.
    const std::string areas = (bbs / "gt/abc").string();
    EXPECT_EQ(read_file(bbs / "mail/norve.cnf"),
              (bbs / "mail/qwk").string() + "\n" + (bbs / "mail/rep").string() + "\nunused\nunused\nMy Board\n" +
                  "ENIGNET 0 x " + areas + "/0\nENIGNET 1 x " + areas + "/1\nENIGNET 2 x " + areas + "/2\n");
    // 1, 15 and 10 make the 26 messages of ENIGNET.QWK.
    for (auto [area, messages] : {std::pair{"0", 1}, std::pair{"1", 15}, std::pair{"2", 10}}) {
        SCOPED_TRACE(area);
        const std::string path = areas + "/" + area;
        // Position 0 means that the output begins with this text; ending at "message" fits both "1
        // message" and "15 messages".
        EXPECT_EQ(run_info({"area", path}).output.find(path + ": " + std::to_string(messages) + " message"), 0u);
        RunResult check = run_info({"check", path});
        EXPECT_EQ(check.exit_code, 0) << check.output;
        EXPECT_EQ(check.output, "");
    }
    EXPECT_FALSE(fs::exists(bbs / "mail/qwk/ENIGNET.QWK"));

    GtMessage local;
    // The next number after the 15 messages imported into this area.
    local.number = 16;
    local.subject = "A local reply";
    GtAreaBuilder::existing(areas + "/1").add(local);
    RunResult exported = run(export_part);
    ASSERT_EQ(exported.exit_code, 0) << export_part << exported.output;
    // One message and not 16: the imported ones are not sent back to the board they came from.
    EXPECT_NE(exported.output.find("\nrep/ENIGNET.REP: reply to board ENIGNET, 1 message\n"), std::string::npos)
        << exported.output;
    EXPECT_TRUE(fs::is_regular_file(bbs / "mail/rep/ENIGNET.REP"));
}

TEST(InfoFirstSetup, TheSampleBoardAsNorveInfoShowsIt) {
    TempDir dir;
    // The program builds the board in the directory it is given, here the current one, where
    // norve-info then looks for norve.cnf.
    ASSERT_EQ(run_program(NORVE_SAMPLE_BOARD, {"."}).exit_code, 0);
    RunResult config = run_info({"config"});
    EXPECT_EQ(config.exit_code, 0) << config.output;
    // Whole lines are compared, so a change of column widths or wording in config's output has to
    // be made here too.
    for (const char* line : {"packets <BBS id>.QWK from  qwk/", "reply packets go to        rep/",
                             "tagline of every message   \" \xE2\x96\xA0 NOR-VE1.7\xC3\x9F The norve sample board\"",
                             "   6  DEMO                1  gt/general  (holds MESSAGE.CTL)",
                             "   8  DEMO                3  gt/trading  (a new area: the first run makes MESSAGE.CTL and GTMSGS)",
                             "The import reads every conference line."})
        EXPECT_TRUE(has_line(config.output, line)) << line << "\n" << config.output;
    RunResult packet = run_info({"packet", "--json", "qwk/DEMO.QWK"});
    EXPECT_EQ(packet.exit_code, 0);
    // The last fact reaches to the closing brace: both lists must be empty, not merely present.
    for (const char* fact : {"\"board_id\":\"DEMO\",\"messages\":5,\"votes\":0,",
                             "{\"number\":2,\"name\":\"Programming\",\"listed\":true,\"messages\":2,\"votes\":0,"
                             "\"index\":\"002.NDX\",\"imported_into\":[{\"line\":7,\"area\":\"gt/programming\"}]}",
                             "\"lines_importing_nothing\":[],\"trouble\":[]}"})
        EXPECT_NE(packet.output.find(fact), std::string::npos) << fact << "\n" << packet.output;
}

}  // namespace
}  // namespace norve::test
