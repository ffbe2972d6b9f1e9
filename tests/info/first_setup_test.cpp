// The README's first setup: from a downloaded packet to a norve.cnf that imports all of it,
// with norve-info packet --lines and norve-info config; then the sample board's packet and
// norve.cnf as norve-info shows them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "info/info_run.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

TEST(InfoFirstSetup, PacketLinesThenConfigGiveAWorkingNorveCnf) {
    TempDir dir;
    fs::create_directories("spool/qwk");
    fs::create_directories("spool/rep");
    fs::copy_file(real_fixture("UQWKBW.QWK"), "spool/qwk/UQWKBW.QWK");
    write_file("norve.cnf", "spool/qwk\r\nspool/rep\r\nunused\r\nunused\r\nMy Board\r\n");
    RunResult lines = run_info({"packet", "--lines", "gt/uqwk", "spool/qwk/UQWKBW.QWK"});
    ASSERT_EQ(lines.exit_code, 0) << lines.output;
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
    for (auto [area, messages] : {std::pair{"gt/uqwk/0", 30}, std::pair{"gt/uqwk/1", 20}, std::pair{"gt/uqwk/2", 12}}) {
        SCOPED_TRACE(area);
        EXPECT_NE(run_info({"area", "--json", area}).output.find("\"messages\":" + std::to_string(messages) + ","),
                  std::string::npos);
        EXPECT_EQ(run_info({"check", area}).exit_code, 0);
    }
}

TEST(InfoFirstSetup, TheSampleBoardAsNorveInfoShowsIt) {
    TempDir dir;
    ASSERT_EQ(run_program(NORVE_SAMPLE_BOARD, {"."}).exit_code, 0);
    RunResult config = run_info({"config"});
    EXPECT_EQ(config.exit_code, 0) << config.output;
    for (const char* line : {"packets <BBS id>.QWK from  qwk/", "reply packets go to        rep/",
                             "tagline of every message   \" \xE2\x96\xA0 NOR-VE1.7\xC3\x9F The norve sample board\"",
                             "   6  DEMO                1  gt/general  (holds MESSAGE.CTL)",
                             "   8  DEMO                3  gt/trading  (a new area: the first run makes MESSAGE.CTL and GTMSGS)",
                             "The import reads every conference line."})
        EXPECT_TRUE(has_line(config.output, line)) << line << "\n" << config.output;
    RunResult packet = run_info({"packet", "--json", "qwk/DEMO.QWK"});
    EXPECT_EQ(packet.exit_code, 0);
    for (const char* fact : {"\"board_id\":\"DEMO\",\"messages\":5,\"votes\":0,",
                             "{\"number\":2,\"name\":\"Programming\",\"listed\":true,\"messages\":2,\"votes\":0,"
                             "\"index\":\"002.NDX\",\"imported_into\":[{\"line\":7,\"area\":\"gt/programming\"}]}",
                             "\"lines_importing_nothing\":[],\"trouble\":[]}"})
        EXPECT_NE(packet.output.find(fact), std::string::npos) << fact << "\n" << packet.output;
}

}  // namespace
}  // namespace norve::test
