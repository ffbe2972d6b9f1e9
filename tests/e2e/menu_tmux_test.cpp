// The menu path on a real terminal: norve without an option in tmux at 80 x 25, its screens
// read back with their colours. The board in the working directory has a packet to import
// and local messages to export. Outside commands are the test's own: an editor named by
// VISUAL and /bin/sh as the shell, with a prompt of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qwk_writer.hpp"
#include "support/gt_area_builder.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux.hpp"

namespace norve {
namespace {

namespace fs = std::filesystem;
using test::PaneCell;
using Pane = std::vector<std::vector<PaneCell>>;

// Colours as capture-pane gives them (TERM=screen: eight colours, bright as bold).
constexpr int fg_black = 30, fg_blue = 34, fg_grey = 37;
constexpr int bg_black = 40, bg_blue = 44, bg_grey = 47;
const std::string shade = "\u2591";
// The shell's prompt (capture-pane drops the blank that follows it).
const std::string prompt = "menu-test-shell>";

// Where the main menu's five choices stand: screen row, column and text.
struct Choice {
    int row;
    int col;
    std::string text;
};
const std::vector<Choice> choices = {
    {10, 30, "1. QWK to GT."},          {11, 30, "2. GT to QWK"},
    {12, 30, "3. Configuration (DEV)"}, {13, 30, "4. Mail Reader   (DEV)"},
    {14, 30, "5. Shell To DOS  (DEV)"},
};

std::string text_at(const Pane& pane, int row, int col, std::size_t len) {
    std::string text;
    if (row >= static_cast<int>(pane.size())) return text;
    for (int c = col; c < col + static_cast<int>(len) && c < static_cast<int>(pane[row].size()); ++c) {
        text += pane[row][c].ch;
    }
    return text;
}

bool colours_are(const PaneCell& cell, int fg, int bg, bool bold) {
    return cell.fg == fg && cell.bg == bg && cell.bold == bold;
}

bool is_shade(const PaneCell& cell) { return cell.ch == shade && colours_are(cell, fg_black, bg_grey, true); }

// The number (1 to 5) of the one highlighted choice of a menu on the pane; 0 when there is
// no menu, or not exactly one choice is highlighted.
int highlighted_choice(const Pane& pane) {
    int lit = 0, count = 0;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const Choice& c = choices[i];
        if (text_at(pane, c.row, c.col, c.text.size()) != c.text) return 0;
        const PaneCell& first = pane[c.row][c.col];
        if (colours_are(first, fg_blue, bg_grey, false)) {
            lit = static_cast<int>(i) + 1;
            ++count;
        } else if (!colours_are(first, fg_grey, bg_blue, false)) {
            return 0;
        }
    }
    return count == 1 ? lit : 0;
}

class MenuOnTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
        test::write_file(dir.path() / "norve.cnf",
                         "./qwk\n./rep\nx\nx\nTest Board\nABC 1 x ./area1\n");
        fs::create_directories(dir.path() / "qwk");
        fs::create_directories(dir.path() / "rep");
        fs::create_directories(dir.path() / "bin");
        // The area holds two local messages to export; the packet brings three more.
        test::GtAreaBuilder area(dir.path() / "area1");
        for (std::uint16_t n : {1, 2}) {
            test::GtMessage m;
            m.number = n;
            m.subject = "Local " + std::to_string(n);
            area.add(m);
        }
        qwk::PacketWriter packet("ABC", dir.path().string());
        for (unsigned n : {101, 102, 103}) {
            qwk::Message m;
            m.number = n;
            m.conference = 1;
            m.subject = "Remote " + std::to_string(n);
            m.text = "Text of " + std::to_string(n) + "\n";
            packet.add_message(m);
        }
        packet.write((dir.path() / "qwk" / "ABC.QWK").string());
        // The editor: writes a marker into the file it is given, says so on the terminal and
        // waits for the user to finish with Enter.
        const fs::path editor = dir.path() / "bin" / "mark-editor";
        test::write_file(editor, "#!/bin/sh\necho \"marked by $0\" >> \"$1\"\n"
                                 "echo EDITOR-WAS-HERE on \"$1\"\nread line\n");
        fs::permissions(editor, fs::perms::owner_all);
    }

    // norve without an option, started from `start` after a line of its own on the terminal.
    // The shell around it leaves Ctrl-C to norve and its commands, as a shell with job
    // control does.
    std::string menu_command(const fs::path& start) const {
        return "trap '' INT; echo BEFORE-NORVE; cd " + test::shell_quote(start.string()) +
               " && TERM=screen SHELL=/bin/sh PS1=" + test::shell_quote(prompt + " ") + " PATH=" +
               test::shell_quote((dir.path() / "bin").string() + ":/usr/bin:/bin") + " VISUAL=mark-editor " +
               test::shell_quote(NORVE_BINARY);
    }
    std::string menu_command() const { return menu_command(dir.path()); }

    static Pane pane_of(test::TmuxSession& session) { return test::parse_pane(session.capture(true)); }

    // Polls the pane, with its colours, until `seen` holds; false when it has not in time.
    static bool wait_for(test::TmuxSession& session, const std::function<bool(const Pane&)>& seen,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (seen(pane_of(session))) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    static bool wait_for_highlight(test::TmuxSession& session, int choice) {
        return wait_for(session, [choice](const Pane& p) { return highlighted_choice(p) == choice; });
    }
    // Keys typed in the menu, and the choice that is highlighted once they have been taken.
    static void press(test::TmuxSession& session, const std::string& keys, int choice) {
        session.send_keys(keys);
        ASSERT_TRUE(wait_for_highlight(session, choice)) << keys << "\n" << session.capture();
    }
    // The menu on a wholly shaded background, its first choice highlighted.
    static bool wait_for_fresh_menu(test::TmuxSession& session) {
        return wait_for(session, [](const Pane& p) {
            return highlighted_choice(p) == 1 && text_at(p, 7, 31, 9) == "NORVE 1.7" &&
                   is_shade(p[0][0]) && is_shade(p[24][79]) && is_shade(p[3][40]) &&
                   is_shade(p[23][40]) && is_shade(p[12][5]) && is_shade(p[12][75]);
        });
    }
    // From the welcome screen to the menu.
    static void enter_menu(test::TmuxSession& session) {
        ASSERT_TRUE(session.wait_for_text("Greetings & Welcome")) << session.capture();
        session.send_keys("Escape");
        ASSERT_TRUE(wait_for_fresh_menu(session)) << session.capture();
    }
    // A choice started with Enter, for a run: its banner, cut short with Esc; then its status
    // window, which stays with its report until a key is pressed, and the menu.
    static void run_from_menu(test::TmuxSession& session, const std::string& report_end) {
        session.send_keys("Enter");
        ASSERT_TRUE(session.wait_for_text("NORVE GT16+")) << session.capture();
        session.send_keys("Escape");
        const std::string shown = "\u2551" + report_end;
        ASSERT_TRUE(session.wait_for_text(shown)) << session.capture();
        ASSERT_TRUE(session.wait_for_text("\u2551Press any key to return to the menu.")) << session.capture();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_NE(session.capture().find(shown), std::string::npos) << session.capture();
        EXPECT_FALSE(is_shade(pane_of(session)[12][40]));
        session.send_keys("Space");
        ASSERT_TRUE(wait_for_fresh_menu(session)) << session.capture();
    }
    // Esc until the program has ended (a fatal pause reads keys only once the program has
    // the terminal again); its exit code.
    static std::optional<int> escape_until_exit(test::TmuxSession& session) {
        for (int tries = 0; tries < 100; ++tries) {
            session.send_keys("Escape");
            if (auto code = session.exit_code(std::chrono::milliseconds(200))) return code;
        }
        return std::nullopt;
    }
    // Keys for the shell, in send-keys' terms; then, unless the shell is being left, its
    // next prompt.
    static void to_shell(test::TmuxSession& session, const std::string& keys, bool prompts_again = true) {
        auto prompts = [](const std::string& pane) {
            std::size_t n = 0;
            for (std::size_t at = pane.find(prompt); at != std::string::npos; at = pane.find(prompt, at + 1)) ++n;
            return n;
        };
        const std::size_t before = prompts(session.capture());
        session.send_keys(keys);
        if (!prompts_again) return;
        ASSERT_TRUE(wait_for(session, [&](const Pane&) { return prompts(session.capture()) > before; }))
            << keys << "\n" << session.capture();
    }
    static std::string line(const std::string& text) { return test::shell_quote(text) + " Enter"; }

    std::string log_text() const {
        const fs::path log = dir.path() / "norve.log";
        return fs::exists(log) ? test::read_file(log) : std::string();
    }
    std::size_t area_records() const {
        return fs::file_size(dir.path() / "area1" / "MESSAGE.CTL") / 128 - 1;
    }

    test::TempDir dir;
};

TEST_F(MenuOnTerminal, WelcomeOverTheShadedBackgroundThenEscBringsTheMenu) {
    test::TmuxSession session(menu_command());
    ASSERT_TRUE(session.wait_for_text("Greetings & Welcome")) << session.capture();
    const Pane welcome = pane_of(session);
    ASSERT_GE(welcome.size(), 25u);
    // The title: bright white on blue, row 1, columns 14 to 66, in the frame.
    const std::string title = " NORVE - Message Interface for GT and the QWK format ";
    EXPECT_EQ(text_at(welcome, 1, 14, title.size()), title);
    for (int col : {14, 40, 66}) EXPECT_TRUE(colours_are(welcome[1][col], fg_grey, bg_blue, true)) << col;
    EXPECT_EQ(welcome[1][13].ch, "\u2550");
    EXPECT_TRUE(colours_are(welcome[1][13], fg_grey, bg_blue, false));
    EXPECT_EQ(welcome[1][9].ch, "\u2554");
    EXPECT_EQ(welcome[23][70].ch, "\u255D");
    // The text: black on light grey, interior row r on screen row r + 2 from column 11.
    const std::vector<std::pair<int, std::string>> lines = {
        {3, "Greetings & Welcome to NORVE 1.7\u00DF"},
        {5, "I started to write NORVE because I needed a way of picking"},
        {10, "and certainly did not want the hassle of setting up another"},
        {20, "              'Success depends on feedback'"},
        {22, "     Press Esc to exit this screen or wait 30 seconds."},
    };
    for (const auto& [row, text] : lines) {
        EXPECT_EQ(text_at(welcome, row, 11, 59).substr(0, text.size()), text) << row;
        EXPECT_TRUE(colours_are(welcome[row][11], fg_black, bg_grey, false)) << row;
    }
    EXPECT_TRUE(colours_are(welcome[21][40], fg_black, bg_grey, false));
    // The shaded background around it: 0xB0 in dark grey on light grey.
    for (auto [row, col] : {std::pair{0, 0}, {0, 79}, {12, 8}, {12, 71}, {24, 0}, {24, 79}}) {
        EXPECT_TRUE(is_shade(welcome[row][col])) << row << "," << col;
    }

    // Esc: the menu at once, well before the 30-second pause would have ended.
    session.send_keys("Escape");
    ASSERT_TRUE(wait_for(session, [](const Pane& p) { return highlighted_choice(p) == 1; },
                         std::chrono::seconds(10)))
        << session.capture();
    const Pane menu = pane_of(session);
    EXPECT_EQ(menu[5][14].ch, "\u2554");
    EXPECT_EQ(menu[5][65].ch, "\u2557");
    EXPECT_EQ(menu[21][14].ch, "\u255A");
    EXPECT_EQ(menu[21][65].ch, "\u255D");
    EXPECT_TRUE(colours_are(menu[5][14], fg_grey, bg_blue, false));
    EXPECT_TRUE(colours_are(menu[13][40], fg_grey, bg_blue, false));
    EXPECT_EQ(text_at(menu, 8, 30, 12), "Primary Menu");
    EXPECT_EQ(text_at(menu, 16, 25, 28), "Press: ESC to quit or Cursor");
    // The shadow: black on black, rows 6 to 22 in columns 66 and 67, row 22 from column 16.
    for (auto [row, col] : {std::pair{6, 66}, {6, 67}, {14, 67}, {22, 67}, {22, 16}, {22, 40}}) {
        EXPECT_TRUE(colours_are(menu[row][col], fg_black, bg_black, false)) << row << "," << col;
    }
    // Beside the shadow the background shows.
    for (auto [row, col] : {std::pair{5, 66}, {22, 15}, {23, 67}, {1, 14}, {3, 11}}) {
        EXPECT_TRUE(is_shade(menu[row][col])) << row << "," << col;
    }

    // Esc leaves the menu: exit code 1, the terminal as it was before the program.
    session.send_keys("Escape");
    EXPECT_EQ(session.exit_code(), 1) << session.capture();
    const std::string after = session.capture();
    EXPECT_EQ(after.rfind("BEFORE-NORVE\n", 0), 0u) << after;
    EXPECT_EQ(after.find(shade), std::string::npos) << after;
    EXPECT_EQ(after.find("Primary Menu"), std::string::npos) << after;
}

TEST_F(MenuOnTerminal, KeysMoveTheHighlightAndOthersDoNothing) {
    test::TmuxSession session(menu_command());
    enter_menu(session);
    // Up on the first choice highlights the last; Down on the last, the first.
    press(session, "Up", 5);
    press(session, "Down", 1);
    // Typing 3 moves the highlight and starts nothing.
    press(session, "3", 3);
    // Letters, Tab, Backspace, function keys and Ctrl-C do nothing: the Down behind them
    // finds the highlight where 3 left it, and the menu still there.
    press(session, "a Q Tab BSpace F1 F5 F12 C-c Down", 4);
    session.send_keys("Escape");
    EXPECT_EQ(session.exit_code(), 1) << session.capture();
    EXPECT_EQ(test::read_file(dir.path() / "norve.cnf").find("marked by"), std::string::npos);
    EXPECT_EQ(log_text(), "");
}

TEST_F(MenuOnTerminal, ImportAndExportFromTheMenuAndBackAfterAKey) {
    test::TmuxSession session(menu_command());
    enter_menu(session);
    // 1: the import; its report until a key, then the menu over a fresh background, the first
    // choice lit.
    run_from_menu(session, "QWK to GT Process Completed");
    EXPECT_EQ(area_records(), 5u);
    EXPECT_NE(log_text().find("QWK to GT Import Completed"), std::string::npos) << log_text();
    EXPECT_EQ(session.capture().find("QWK to GT Import"), std::string::npos) << session.capture();
    // 2: the export, likewise.
    press(session, "2", 2);
    run_from_menu(session, "End Of GT to QWK Process");
    EXPECT_TRUE(fs::exists(dir.path() / "rep" / "ABC.REP"));
    session.send_keys("Escape");
    EXPECT_EQ(session.exit_code(), 1) << session.capture();
    EXPECT_EQ(session.capture().find(shade), std::string::npos) << session.capture();
}

// A run from the menu that ends fatally leaves its report, the reason last, and the
// termination line on the normal screen.
TEST_F(MenuOnTerminal, FatalRunFromTheMenuLeavesItsReason) {
    test::write_file(dir.path() / "area1" / "MESSAGE.CTL", std::string(100, '\0'));
    test::TmuxSession session(menu_command());
    enter_menu(session);
    session.send_keys("Enter");
    ASSERT_TRUE(session.wait_for_text("NORVE GT16+")) << session.capture();
    session.send_keys("Escape");
    ASSERT_TRUE(session.wait_for_text("\u2551Opening ./area1/MESSAGE.CTL")) << session.capture();
    EXPECT_EQ(escape_until_exit(session), 99) << session.capture();
    const std::string after = session.capture();
    EXPECT_EQ(after.rfind("BEFORE-NORVE\nQWK to GT Import: ", 0), 0u) << after;
    EXPECT_NE(after.find("Opening ./area1/MESSAGE.CTL\nProgram Terminated Error Code (99)\n"), std::string::npos)
        << after;
    EXPECT_EQ(after.find(shade), std::string::npos) << after;
}

TEST_F(MenuOnTerminal, EditorFromVisualOnTheConfigurationFile) {
    test::TmuxSession session(menu_command());
    enter_menu(session);
    press(session, "3", 3);
    session.send_keys("Enter");
    // The editor has the terminal, on the terminal's own screen; when it ends (here by
    // Ctrl-C, which is the editor's and not the program's), the menu is drawn again.
    ASSERT_TRUE(session.wait_for_text("EDITOR-WAS-HERE on norve.cnf")) << session.capture();
    session.send_keys("C-c");
    ASSERT_TRUE(wait_for_fresh_menu(session)) << session.capture();
    const std::string cnf = test::read_file(dir.path() / "norve.cnf");
    EXPECT_NE(cnf.find("marked by " + (dir.path() / "bin" / "mark-editor").string() + "\n"),
              std::string::npos)
        << cnf;
    session.send_keys("Escape");
    EXPECT_EQ(session.exit_code(), 1) << session.capture();
    EXPECT_EQ(session.capture().rfind("BEFORE-NORVE\nEDITOR-WAS-HERE on norve.cnf\n", 0), 0u)
        << session.capture();
}

TEST_F(MenuOnTerminal, ShellLeavesItsScreenAndTheNextRunWorksInTheStartDirectory) {
    test::TmuxSession session(menu_command());
    enter_menu(session);
    press(session, "5", 5);
    session.send_keys("Enter");
    ASSERT_TRUE(session.wait_for_text(prompt)) << session.capture();
    to_shell(session, line("cd /"));
    // Ctrl-C is the shell's: it ends the command under way, not the program.
    to_shell(session, line("sleep 30"), false);
    to_shell(session, "C-c");
    to_shell(session, line("echo SHELL-WAS-HERE in $(pwd)"));
    to_shell(session, line("exit"), false);
    // Back in the menu: the cursor keys work as before.
    ASSERT_TRUE(wait_for_fresh_menu(session)) << session.capture();
    press(session, "Up", 5);
    press(session, "Down", 1);
    // The import still finds norve.cnf and the area where they were.
    run_from_menu(session, "3 Messages Imported into GT");
    EXPECT_EQ(area_records(), 5u);
    EXPECT_NE(log_text().find("QWK to GT Import Completed"), std::string::npos) << log_text();
    session.send_keys("Escape");
    EXPECT_EQ(session.exit_code(), 1) << session.capture();
    // What the program leaves behind is the shell's last screen.
    const std::string after = session.capture();
    EXPECT_EQ(after.rfind("BEFORE-NORVE\n" + prompt + " cd /\n", 0), 0u) << after;
    EXPECT_NE(after.find("SHELL-WAS-HERE in /\n" + prompt + " exit\n"), std::string::npos) << after;
    EXPECT_EQ(after.find(shade), std::string::npos) << after;
}

TEST_F(MenuOnTerminal, StartDirectoryRemovedFromTheShellEndsWithCode97) {
    const fs::path start = dir.path() / "start";
    fs::create_directory(start);
    fs::copy_file(dir.path() / "norve.cnf", start / "norve.cnf");
    test::TmuxSession session(menu_command(start));
    enter_menu(session);
    session.send_keys("5 Enter");
    ASSERT_TRUE(session.wait_for_text(prompt)) << session.capture();
    to_shell(session, line("cd / && rm -r " + test::shell_quote(start.string())));
    to_shell(session, line("echo REMOVED"));
    to_shell(session, line("exit"), false);
    // The shell's screen goes while the fatal pause waits, and comes back at the end.
    ASSERT_TRUE(wait_for(session, [](const Pane& p) {
        return !p.empty() && text_at(p, 0, 0, 12) != "BEFORE-NORVE";
    })) << session.capture();
    EXPECT_EQ(escape_until_exit(session), 97) << session.capture();
    const std::string after = session.capture();
    EXPECT_NE(after.find("REMOVED\n" + prompt + " exit\nProgram Terminated Error Code (97)\n"),
              std::string::npos)
        << after;
    EXPECT_EQ(after.find(shade), std::string::npos) << after;
    EXPECT_FALSE(fs::exists(start));
}

TEST_F(MenuOnTerminal, StartedInARemovedDirectoryEndsWithCode98) {
    const fs::path gone = dir.path() / "gone";
    test::TmuxSession session("mkdir " + test::shell_quote(gone.string()) + " && cd " +
                              test::shell_quote(gone.string()) + " && rmdir " +
                              test::shell_quote(gone.string()) + " && TERM=screen " +
                              test::shell_quote(NORVE_BINARY));
    EXPECT_EQ(escape_until_exit(session), 98) << session.capture();
    const std::string after = session.capture();
    EXPECT_NE(after.find("Program Terminated Error Code (98)\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("Greetings"), std::string::npos) << after;
}

}  // namespace
}  // namespace norve
