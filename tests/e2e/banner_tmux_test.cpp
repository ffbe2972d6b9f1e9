// The program on a real terminal: `norve -i` in tmux at 80 x 25, the banner over the blue
// status window, Esc and Ctrl-C during the banner's pause.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <sys/types.h>

#include "support/temp_dir.hpp"
#include "support/tmux.hpp"

namespace norve {
namespace {

class BannerOnTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
        test::write_file(dir.path() / "norve.cnf",
                         "./packets\n./replies\nword\nline\nThe Sysop\nABC 1 x ./area1\n");
        std::filesystem::create_directories(dir.path() / "packets");
        std::filesystem::create_directories(dir.path() / "replies");
        std::filesystem::create_directories(dir.path() / "area1");
    }

    std::string import_command() const {
        return "cd " + test::shell_quote(dir.path().string()) + " && TERM=screen " +
               test::shell_quote(NORVE_BINARY) + " -i";
    }

    // The same run, leaving the program's process id in norve.pid.
    std::string import_command_with_pid() const {
        return "cd " + test::shell_quote(dir.path().string()) + " && ulimit -c 0 && sh -c " +
               test::shell_quote("echo $$ > norve.pid; TERM=screen exec " +
                                 test::shell_quote(NORVE_BINARY) + " -i");
    }

    std::string log_text() const {
        const auto log = dir.path() / "norve.log";
        return std::filesystem::exists(log) ? test::read_file(log) : std::string();
    }

    test::TempDir dir;
};

TEST_F(BannerOnTerminal, BannerBoxLiesOverTheBlueStatusWindow) {
    test::TmuxSession session(import_command());
    ASSERT_TRUE(session.wait_for_text("NORVE GT16+ Message<->QWK Message Interface"))
        << session.capture();
    const auto rows = test::parse_pane(session.capture(true));
    ASSERT_GE(rows.size(), 25u);
    ASSERT_GE(rows[12].size(), 67u);

    // The status window's frame and interior: light grey on blue.
    EXPECT_EQ(rows[0][0].ch, "\u2554");
    EXPECT_EQ(rows[0][0].fg, 37);
    EXPECT_EQ(rows[0][0].bg, 44);
    EXPECT_EQ(rows[5][40].bg, 44);
    EXPECT_EQ(rows[24][79].ch, "\u255D");
    // The banner's frame: red on brown (yellow), rows 10 to 18, columns 15 to 66.
    EXPECT_EQ(rows[10][15].ch, "\u2554");
    EXPECT_EQ(rows[10][15].fg, 31);
    EXPECT_EQ(rows[10][15].bg, 43);
    EXPECT_EQ(rows[18][66].ch, "\u255D");
    EXPECT_EQ(rows[18][66].bg, 43);
    // Its text: magenta on blue, the box drawn from column 16.
    EXPECT_EQ(rows[11][16].ch, "\u250C");
    EXPECT_EQ(rows[12][16].ch, "\u2502");
    EXPECT_EQ(rows[12][16].fg, 35);
    EXPECT_EQ(rows[12][16].bg, 44);
    EXPECT_EQ(rows[12][19].ch, "N");
    EXPECT_EQ(rows[12][64].ch, "\u2502");
    // Beside the banner the status window shows through.
    EXPECT_EQ(rows[12][70].bg, 44);
    EXPECT_EQ(rows[12][70].fg, 37);
}

TEST_F(BannerOnTerminal, EscCutsTheBannerShortAndTheRunEnds) {
    test::TmuxSession session(import_command());
    ASSERT_TRUE(session.wait_for_text("NORVE GT16+")) << session.capture();
    session.send_keys("Escape");
    EXPECT_EQ(session.exit_code(), 0) << session.capture();
    // The terminal is back as it was: the full screen is gone.
    const std::string pane = session.capture();
    EXPECT_EQ(pane.find("NORVE GT16+"), std::string::npos) << pane;
    EXPECT_NE(log_text().find("QWK to GT Import Completed"), std::string::npos) << log_text();
}

TEST_F(BannerOnTerminal, CtrlCDuringTheBannerEndsTheProgramWithCodeZero) {
    test::TmuxSession session(import_command());
    ASSERT_TRUE(session.wait_for_text("NORVE GT16+")) << session.capture();
    session.send_keys("C-c");
    EXPECT_EQ(session.exit_code(), 0) << session.capture();
    const std::string pane = session.capture();
    EXPECT_EQ(pane.find("NORVE GT16+"), std::string::npos) << pane;
    EXPECT_EQ(pane.find("\u2550"), std::string::npos) << pane;
    // The run ended before it opened its log.
    EXPECT_EQ(log_text(), "");
}

TEST_F(BannerOnTerminal, SmallerTerminalShowsWhatFitsAndTheRunGoesOn) {
    test::TmuxSession session(import_command(), 40, 10);
    ASSERT_TRUE(session.wait_for_text("\u2554\u2550\u2550")) << session.capture();
    const auto rows = test::parse_pane(session.capture(true));
    ASSERT_GE(rows.size(), 10u);
    EXPECT_EQ(rows[0][0].bg, 44);
    EXPECT_EQ(rows[1][0].ch, "\u2551");
    session.send_keys("Escape");
    EXPECT_EQ(session.exit_code(), 0) << session.capture();
    EXPECT_NE(log_text().find("QWK to GT Import Completed"), std::string::npos) << log_text();
}

TEST_F(BannerOnTerminal, EndingSignalsPutTheTerminalBack) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        std::filesystem::remove(dir.path() / "norve.pid");
        test::TmuxSession session(import_command_with_pid());
        ASSERT_TRUE(session.wait_for_text("NORVE GT16+")) << session.capture();
        const pid_t pid = std::stoi(test::read_file(dir.path() / "norve.pid"));
        ASSERT_GT(pid, 1);
        kill(pid, sig);
        // The shell reports a process that a signal ended as 128 + the signal's number.
        EXPECT_EQ(session.exit_code(), 128 + sig) << session.capture();
        const std::string pane = session.capture();
        EXPECT_EQ(pane.find("NORVE GT16+"), std::string::npos) << sig << "\n" << pane;
        EXPECT_EQ(pane.find("\u2550"), std::string::npos) << sig << "\n" << pane;
    }
}

}  // namespace
}  // namespace norve
