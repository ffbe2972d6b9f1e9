// A run's report on a real terminal (tmux at 80 x 25): what stays on the screen once the
// program has given the terminal back, after a good run and after a fatal ending, and Ctrl-C
// during the fatal pause.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qwk_writer.hpp"
#include "support/gt_area_builder.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux.hpp"

namespace norve {
namespace {

namespace fs = std::filesystem;

class ReportOnTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
        test::write_file(dir.path() / "norve.cnf", "./qwk\n./rep\nx\nx\nTest Board\nABC 1 x ./area1\n");
        fs::create_directories(dir.path() / "qwk");
        fs::create_directories(dir.path() / "rep");
        test::GtAreaBuilder area(dir.path() / "area1");
        test::GtMessage local;
        local.number = 1;
        local.subject = "Local";
        area.add(local);
        qwk::PacketWriter packet("ABC", dir.path().string());
        for (unsigned n : {101, 102}) {
            qwk::Message m;
            m.number = n;
            m.conference = 1;
            m.text = "Text of " + std::to_string(n) + "\n";
            packet.add_message(m);
        }
        packet.write((dir.path() / "qwk" / "ABC.QWK").string());
    }

    // norve with the option, after a line of the shell's own on the terminal.
    std::string command(const std::string& option) const {
        return "echo BEFORE-NORVE; cd " + test::shell_quote(dir.path().string()) + " && TERM=screen " +
               test::shell_quote(NORVE_BINARY) + " " + option;
    }

    std::string log_text() const {
        const fs::path log = dir.path() / "norve.log";
        return fs::exists(log) ? test::read_file(log) : std::string();
    }

    test::TempDir dir;
};

TEST_F(ReportOnTerminal, CommandLineRunsLeaveTheirReportOnTheScreen) {
    const struct {
        const char* option;
        std::string report;  // the report's last lines, as the terminal shows them afterwards
    } runs[] = {
        {"-i", "Extracting Mail...\n\n\u2261\u2261\n2 Messages Imported into GT\n\nQWK to GT Process Completed\n"},
        {"-e", "Zipping ./rep/ABC.REP\n1 Messages written to Remote .REP File\nClosing .CNF file\nEnd Of GT to QWK Process\n"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.option);
        test::TmuxSession session(command(run.option));
        ASSERT_TRUE(session.wait_for_text("NORVE GT16+")) << session.capture();
        session.send_keys("Escape");
        EXPECT_EQ(session.exit_code(), 0) << session.capture();
        const std::string after = session.capture();
        // On the normal screen, below what was there before, the report and nothing of the
        // full screen.
        EXPECT_EQ(after.rfind("BEFORE-NORVE\n", 0), 0u) << after;
        EXPECT_NE(after.find(run.report + "[norve exit 0]\n"), std::string::npos) << after;
        EXPECT_EQ(after.find("\u2550"), std::string::npos) << after;
        EXPECT_EQ(after.find("NORVE GT16+"), std::string::npos) << after;
    }
}

TEST_F(ReportOnTerminal, FatalEndingLeavesItsReasonAndTheTerminationLine) {
    fs::remove(dir.path() / "norve.cnf");
    test::TmuxSession session(command("-i"));
    ASSERT_TRUE(session.wait_for_text("NORVE GT16+")) << session.capture();
    session.send_keys("Escape");
    ASSERT_TRUE(session.wait_for_text("\u2551Unable to open NORVE.CNF file")) << session.capture();
    session.send_keys("Escape");
    EXPECT_EQ(session.exit_code(), 4) << session.capture();
    const std::string after = session.capture();
    EXPECT_EQ(after.rfind("BEFORE-NORVE\nUnable to open NORVE.CNF file\nProgram Terminated Error Code (4)\n"
                          "[norve exit 4]\n",
                          0),
              0u)
        << after;
}

// Ctrl-C in the fatal pause ends the program at once, with the fatal code and its termination
// line on the terminal and in the log; in any other pause it ends it with code 0, as before.
TEST_F(ReportOnTerminal, CtrlCInTheFatalPauseEndsWithTheFatalCode) {
    test::write_file(dir.path() / "area1" / "MESSAGE.CTL", std::string(100, '\0'));
    test::TmuxSession session(command("-i"));
    ASSERT_TRUE(session.wait_for_text("NORVE GT16+")) << session.capture();
    session.send_keys("Escape");
    ASSERT_TRUE(session.wait_for_text("\u2551Opening ./area1/MESSAGE.CTL")) << session.capture();
    session.send_keys("C-c");
    // At once: well inside the 30 seconds of the pause.
    EXPECT_EQ(session.exit_code(std::chrono::seconds(10)), 99) << session.capture();
    const std::string after = session.capture();
    EXPECT_NE(after.find("Opening ./area1/MESSAGE.CTL\nProgram Terminated Error Code (99)\n[norve exit 99]\n"),
              std::string::npos)
        << after;
    EXPECT_NE(log_text().find("********Program Terminated Error Code (99)********\r\n"), std::string::npos)
        << log_text();

    test::TmuxSession banner(command("-i"));
    ASSERT_TRUE(banner.wait_for_text("NORVE GT16+")) << banner.capture();
    banner.send_keys("C-c");
    EXPECT_EQ(banner.exit_code(), 0) << banner.capture();
    EXPECT_EQ(banner.capture().find("Program Terminated"), std::string::npos) << banner.capture();
}

}  // namespace
}  // namespace norve
