// The menu path on the virtual screen: the screens it shows as each key is read, what the
// keys do in the menu, the choices that start outside commands, the kept screen around the
// shell, and the directory endings 97 and 98. Outside commands are small scripts of the
// test's own, named through PATH, VISUAL, SHELL and COMSPEC.
#include "driver/main_menu.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "config/status_log.hpp"
#include "config/status_window.hpp"
#include "console/front_end.hpp"
#include "console/headless_front_end.hpp"
#include "console/keys.hpp"
#include "driver/outside_commands.hpp"
#include "host/process.hpp"
#include "console/screen.hpp"
#include "console/window.hpp"
#include "driver/fatal.hpp"
#include "driver/main_menu_table.hpp"
#include "support/program_exit.hpp"
#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Keys from a script; the screen as it stood each time a key was taken, and each time an
// outside command was handed the terminal. Once the script has run out, the menu reads Esc.
class RecordingFrontEnd final : public FrontEnd {
public:
    std::deque<std::uint16_t> keys;
    // One entry for each key handed out, including the Esc given at the end of the script. A poll
    // that finds no key adds none.
    std::vector<Screen> at_key;
    std::vector<Screen> at_suspend;
    int resumes = 0;

    void present(const Screen&) override {}
    // The argument is ignored, so a scripted key is there at once and an empty script does not
    // block.
    std::optional<std::uint16_t> poll_key(int) override {
        if (keys.empty()) return std::nullopt;
        return take();
    }
    // The comma expression records the screen before Esc is returned. The last screen the menu
    // showed is thus in at_key without an Esc in the script.
    std::uint16_t wait_key() override { return keys.empty() ? (record(), keys::esc) : take(); }
    void echo_status(std::string_view) override {}
    bool pauses_wait() const override { return true; }
    // A full copy is kept, since the virtual screen is drawn over when the menu comes back.
    void suspend() override { at_suspend.push_back(the_screen()); }
    void resume() override { ++resumes; }
    void shutdown() override {}

private:
    void record() { at_key.push_back(the_screen()); }
    std::uint16_t take() {
        // Recorded before the key goes back to its reader, so each entry shows the screen that the
        // key was typed at and not its effect.
        record();
        const std::uint16_t key = keys.front();
        keys.pop_front();
        return key;
    }
};

// Sets an environment variable (or unsets it, for nothing) for a test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied because the text that getenv points to may change once the
        // variable is set. The name is held as a bare pointer and must outlive the object, as the
        // literals passed here do.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // A variable that was not set before is unset again and not left empty, since the two can
        // mean different things, as they do for PATH.
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

constexpr std::uint16_t key_a = 0x1E61, key_q = 0x1051, key_f1 = 0x3B00, key_f10 = 0x4400;
constexpr std::uint16_t key_1 = 0x0231, key_3 = 0x0433, key_4 = 0x0534, key_5 = 0x0635;

constexpr std::uint8_t shade = 0xB0;
// The menu's text attribute 0x17 has 0x71 as its highlight, with the two colours exchanged.
constexpr std::uint8_t shade_attr = 0x78, blank_attr = 0x03, menu_attr = 0x17, highlight = 0x71;
constexpr int found_row = 7, found_col = 3;  // where the program finds the cursor

// Returns the raw CP437 bytes of the cells. The caller must keep col + len within the row.
std::string text_at(const Screen& s, int row, int col, std::size_t len) {
    std::string text;
    for (int c = col; c < col + static_cast<int>(len); ++c) text.push_back(static_cast<char>(s.at(row, c).ch));
    return text;
}

// The selectable items of the main menu whose text stands in the highlight attribute.
std::vector<int> highlighted_items(const Screen& s) {
    std::vector<int> lit;
    for (int i = 2; i <= 6; ++i) {
        const MenuItem& item = main_menu_items[static_cast<std::size_t>(i)];
        const int row = main_menu_row + 1 + item.row, col = main_menu_col + 1 + item.col;
        bool all = true, any = false;
        for (int c = col; c < col + static_cast<int>(item.text.size()); ++c) {
            all = all && s.at(row, c).attr == highlight;
            any = any || s.at(row, c).attr == highlight;
        }
        // An item that is lit in part is listed with a minus sign, so a highlight that covers some
        // of its text cannot pass for a whole one.
        if (any) lit.push_back(all ? i : -i);
    }
    return lit;
}

bool is_blank(const Screen& s, std::uint8_t attr) {
    for (const Cell& cell : s.cells) {
        if (cell != Cell{' ', attr}) return false;
    }
    return true;
}

// A shell script in the test's bin directory.
void write_script(const fs::path& path, const std::string& body) {
    // The shell is named by its full path because PATH holds nothing but the bin directory. For
    // the same reason the scripts keep to commands built into the shell, or give a full path.
    write_file(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}

class MenuPath : public ::testing::Test {
protected:
    void SetUp() override {
        auto fe = std::make_unique<RecordingFrontEnd>();
        // The front end owns the object from here on. This pointer stays good until another one is
        // installed in TearDown.
        screen = fe.get();
        install_front_end(std::move(fe));
        // Every reading of the clock moves it on by one tick, so a pause counted in ticks ends
        // without real time passing.
        set_tick_source([this] { return ++ticks; });
        fresh_console();
        fs::create_directory(bin);
        write_file("norve.cnf", "qwk\nrep\nx\nx\nSysop\n");
    }
    void TearDown() override {
        fresh_console();
        // The tick source holds a pointer to this fixture, so it has to go before the fixture
        // does.
        set_tick_source(nullptr);
        install_front_end(make_headless_front_end());
    }
    void fresh_console() {
        // The handles are global and outlive a run, so they are cleared together with the windows
        // they stood for.
        WelcomeWindow = 0;
        StatusWindow = 0;
        reset_console();
        set_cursor(0, found_row, found_col);
    }
    // The menu path with these keys: the first one meets the welcome screen.
    void run_menu(std::initializer_list<std::uint16_t> typed) {
        // Tests start their list with Esc for the welcome screen. When the list runs out the menu
        // reads Esc and ends, so a run that starts a command needs no key to leave.
        screen->keys.assign(typed.begin(), typed.end());
        run_main_menu();
    }

    test::TempDir dir;
    // The order of these members matters: the path is built from dir, and PATH from bin. They are
    // destroyed in reverse, so PATH is put back before the directory goes.
    fs::path bin = dir.path() / "bin";
    // Only the test's own programs can be found along the PATH.
    ScopedEnv path{"PATH", bin.string()};
    // With COMSPEC unset, command lines go to /bin/sh whatever the environment of the test run
    // holds.
    ScopedEnv comspec{"COMSPEC", std::nullopt};
    RecordingFrontEnd* screen = nullptr;
    std::uint32_t ticks = 0;
};

TEST_F(MenuPath, WelcomeStandsOverTheShadedBackground) {
    run_menu({keys::esc});
    // One screen is from the welcome and one from the menu, which read the Esc that follows the
    // end of the script.
    ASSERT_EQ(screen->at_key.size(), 2u);
    const Screen& welcome = screen->at_key[0];
    EXPECT_EQ(welcome.at(1, 9), (Cell{0xC9, 0x17}));
    EXPECT_EQ(welcome.at(23, 70), (Cell{0xBC, 0x17}));
    EXPECT_EQ(text_at(welcome, 1, 14, 7), " NORVE ");
    EXPECT_EQ(welcome.at(1, 14).attr, 0x1F);
    // The title has 53 characters from column 14, so column 66 is its last and column 13 is still
    // plain frame.
    EXPECT_EQ(welcome.at(1, 66).attr, 0x1F);
    EXPECT_EQ(welcome.at(1, 13).attr, 0x17);
    EXPECT_EQ(text_at(welcome, 3, 11, 9), "Greetings");
    EXPECT_EQ(welcome.at(3, 11).attr, 0x70);
    // The corners of the screen and cells right beside the window, which takes up columns 9 to 70
    // and rows 1 to 23.
    for (auto [row, col] : {std::pair{0, 0}, {24, 79}, {12, 8}, {12, 71}, {0, 40}, {24, 40}}) {
        EXPECT_EQ(welcome.at(row, col), (Cell{shade, shade_attr})) << row << "," << col;
    }
    EXPECT_FALSE(welcome.cursor_visible());
    EXPECT_NE(WelcomeWindow, 0);
}

TEST_F(MenuPath, MenuStandsOverAFreshBackgroundWithItsShadow) {
    run_menu({keys::esc});
    const Screen& menu = screen->at_key.back();
    EXPECT_EQ(menu.at(5, 14), (Cell{0xC9, menu_attr}));
    EXPECT_EQ(menu.at(5, 65), (Cell{0xBB, menu_attr}));
    EXPECT_EQ(menu.at(21, 14), (Cell{0xC8, menu_attr}));
    EXPECT_EQ(menu.at(21, 65), (Cell{0xBC, menu_attr}));
    for (const MenuItem& item : main_menu_items) {
        if (item.row == menu_end) break;
        EXPECT_EQ(text_at(menu, 6 + item.row, 15 + item.col, item.text.size()), item.text);
    }
    // The shadow darkens the background: rows 6 to 22 in columns 66 and 67, row 22 from 16.
    for (auto [row, col] : {std::pair{6, 66}, {6, 67}, {22, 67}, {22, 16}, {22, 40}, {14, 66}}) {
        EXPECT_EQ(menu.at(row, col), (Cell{shade, 0x00})) << row << "," << col;
    }
    // The welcome window is gone: the background around the menu is whole.
    for (auto [row, col] : {std::pair{5, 66}, {22, 15}, {1, 14}, {3, 11}, {23, 70}, {0, 0}, {24, 79}}) {
        EXPECT_EQ(menu.at(row, col), (Cell{shade, shade_attr})) << row << "," << col;
    }
    EXPECT_EQ(highlighted_items(menu), std::vector<int>{2});
    EXPECT_TRUE(screen->at_suspend.empty());
}

TEST_F(MenuPath, KeysMoveTheOneHighlightAndStartNothing) {
    struct Case {
        std::vector<std::uint16_t> keys;
        int lit;
    };
    // The highlight starts on item 2 and wraps between 2 and 6, so Left goes to 6 and Del from
    // there to 5. Digit n lights item n + 1. Letters, Tab, Backspace, function keys and Ctrl-C
    // change nothing, and Ctrl-C does not end the menu either.
    const std::vector<Case> cases = {
        {{}, 2},
        {{keys::up}, 6},
        {{keys::down}, 3},
        {{keys::down, keys::down, keys::down, keys::down}, 6},
        {{keys::down, keys::down, keys::down, keys::down, keys::down}, 2},
        {{keys::up, keys::down}, 2},
        {{keys::right, keys::space}, 4},
        {{keys::left, keys::del}, 5},
        {{key_3}, 4},
        {{key_5, key_1}, 2},
        {{key_3, keys::down}, 5},
        {{key_a, key_q, keys::tab, keys::backspace, key_f1, key_f10, keys::ctrl_c}, 2},
        {{keys::down, key_a, keys::tab, keys::backspace, key_f1, keys::ctrl_c}, 3},
    };
    for (const Case& c : cases) {
        fresh_console();
        // Screens of the case before would spoil the count below. The suspended screens are not
        // cleared, so the last check of this test covers all the cases together.
        screen->at_key.clear();
        screen->keys.assign(1, keys::esc);
        screen->keys.insert(screen->keys.end(), c.keys.begin(), c.keys.end());
        run_main_menu();
        // The screen at every key the menu read: exactly one item highlighted.
        ASSERT_EQ(screen->at_key.size(), c.keys.size() + 2);
        for (std::size_t k = 1; k < screen->at_key.size(); ++k) {
            EXPECT_EQ(highlighted_items(screen->at_key[k]).size(), 1u) << k;
        }
        EXPECT_EQ(highlighted_items(screen->at_key.back()), std::vector<int>{c.lit})
            << "case ending in " << std::hex << (c.keys.empty() ? 0 : c.keys.back());
    }
    EXPECT_TRUE(screen->at_suspend.empty());
}

TEST_F(MenuPath, MailReaderRunsAndTheMenuComesBackOnTheFirstChoice) {
    // The mark's path reaches the script through the environment, so the file appears where
    // expected only if the command inherits it. Its content is the directory the command ran in.
    write_script(bin / "MMR", "pwd > \"$HOME_MARK\"\n");
    ScopedEnv mark{"HOME_MARK", (dir.path() / "mmr-ran").string()};
    // The digit moves the highlight and Enter is still needed to start the choice.
    run_menu({keys::esc, key_4, keys::enter});
    ASSERT_EQ(screen->at_suspend.size(), 1u);
    EXPECT_EQ(screen->resumes, 1);
    EXPECT_EQ(read_file(dir.path() / "mmr-ran"), dir.path().string() + "\n");
    // The menu's second showing: the background fresh, "1. QWK to GT." highlighted again.
    const Screen& again = screen->at_key.back();
    EXPECT_EQ(highlighted_items(again), std::vector<int>{2});
    EXPECT_EQ(again.at(5, 14), (Cell{0xC9, menu_attr}));
    EXPECT_EQ(again.at(0, 0), (Cell{shade, shade_attr}));
}

TEST_F(MenuPath, EditorGetsTheConfigurationFile) {
    // The script appends to its record, so a second start of the editor would show as a second
    // line. It also changes the file it is given, which proves that this is the real configuration
    // file and not a copy.
    write_script(bin / "edit", "echo \"$# $1 $2\" >> edited; echo marker >> \"$2\"\n");
    ScopedEnv visual{"VISUAL", "edit --wait"};
    run_menu({keys::esc, key_3, keys::enter});
    EXPECT_EQ(read_file("edited"), "2 --wait norve.cnf\n");
    EXPECT_EQ(read_file("norve.cnf"), "qwk\nrep\nx\nx\nSysop\nmarker\n");
    EXPECT_EQ(screen->at_suspend.size(), 1u);
}

TEST_F(MenuPath, ShellGetsTheKeptScreenAndItsLastScreenIsKept) {
    // The shell gets no arguments, hence the 0 expected below. It changes directory before it
    // ends, and the menu path must still stand in the directory it started in.
    write_script(bin / "sh-test", "echo \"$# $PWD\" > shell-ran; cd /\n");
    ScopedEnv shell{"SHELL", (bin / "sh-test").string()};
    run_menu({keys::esc, key_5, keys::enter});
    EXPECT_EQ(read_file("shell-ran"), "0 " + dir.path().string() + "\n");
    ASSERT_EQ(screen->at_suspend.size(), 1u);
    // The shell starts on the blank screen kept at start-up, with the cursor where the program
    // found it.
    const Screen& given = screen->at_suspend[0];
    EXPECT_TRUE(is_blank(given, blank_attr));
    EXPECT_EQ(given.cursor_row, found_row);
    EXPECT_EQ(given.cursor_col, found_col);
    // The menu comes back; the screen as the shell left it is kept for the end of the program.
    EXPECT_EQ(highlighted_items(screen->at_key.back()), std::vector<int>{2});
    EXPECT_EQ(fs::current_path(), dir.path());
    // Succeeds only if the run left a kept copy behind. It brings back the blank screen and the
    // cursor position, not the shaded background or the menu.
    ASSERT_TRUE(restore_screen());
    EXPECT_TRUE(is_blank(the_screen(), blank_attr));
    EXPECT_EQ(the_screen().cursor_row, found_row);
    EXPECT_EQ(the_screen().cursor_col, found_col);
}

TEST_F(MenuPath, LeavingTheMenuKeepsTheBlankScreenForTheEnd) {
    run_menu({keys::esc, keys::esc});
    // The second Esc is scripted and leaves the menu itself, so no further screen is recorded.
    EXPECT_EQ(screen->at_key.size(), 2u);
    ASSERT_TRUE(restore_screen());
    EXPECT_TRUE(is_blank(the_screen(), blank_attr));
    EXPECT_EQ(the_screen().cursor_row, found_row);
    EXPECT_EQ(the_screen().cursor_col, found_col);
    EXPECT_STREQ(start_directory.data(), dir.path().c_str());
}

TEST_F(MenuPath, StartDirectoryRemovedByTheShellEndsWithCode97) {
    fs::create_directory("start");
    // The shell removes the directory it was started in, which is also the one the program has to
    // go back to afterwards.
    write_script(bin / "sh-test", "/bin/rmdir \"$PWD\"\n");
    ScopedEnv shell{"SHELL", (bin / "sh-test").string()};
    fs::current_path("start");
    EXPECT_EQ(test::exit_code_thrown([&] { run_menu({keys::esc, key_5, keys::enter}); }), 97);
    // The process may still stand in the removed directory. It has to step out before the relative
    // name below can be looked up.
    fs::current_path(dir.path());
    EXPECT_FALSE(fs::exists("start"));
}

TEST_F(MenuPath, StartedInARemovedDirectoryEndsWithCode98) {
    fs::create_directory("gone");
    fs::current_path("gone");
    // The full path is needed, because from inside the directory the name "gone" would be looked
    // for within it.
    fs::remove(dir.path() / "gone");
    EXPECT_EQ(test::exit_code_thrown([&] { run_menu({}); }), 98);
    fs::current_path(dir.path());
}

// The built program without a terminal: the welcome pause ends at once, the menu reads Esc,
// and nothing of the screens reaches standard output.
TEST(MenuPathHeadless, RunsToItsEndWithCode1) {
    test::TempDir dir;
    // Run without arguments, with a bare letter and with both switch forms, the program must end
    // in the same way each time.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"i"}, {"/e", "-i"}}) {
        const test::RunResult result = test::run_norve(args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.output, "");
    }
    // The runs share one directory, so a file left by any of them fails here.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(MenuPathHeadless, StartedInARemovedDirectoryEndsWithCode98) {
    test::TempDir dir;
    fs::create_directory("gone");
    fs::current_path("gone");
    fs::remove(dir.path() / "gone");
    // The program inherits the removed directory as its own, so the test steps back out only after
    // the run.
    const test::RunResult result = test::run_norve({});
    fs::current_path(dir.path());
    EXPECT_EQ(result.exit_code, 98);
    EXPECT_EQ(result.output, "Program Terminated Error Code (98)\n");
}

// Where the outside commands come from.
class OutsideCommands : public ::testing::Test {
protected:
    // The members are built before this body runs, so the temporary directory exists and bin holds
    // its full path.
    OutsideCommands() { fs::create_directory(bin); }
    test::TempDir dir;
    fs::path bin = dir.path() / "bin";
    ScopedEnv path{"PATH", bin.string()};
};

TEST_F(OutsideCommands, EditorIsQThenVisualThenEditorThenVi) {
    struct Case {
        bool q_on_path;
        std::optional<std::string> visual, editor;
        std::vector<std::string> argv;
    };
    const std::string q = (bin / "q").string();
    // A q on the PATH wins over both variables and is given by its full path, while other editors
    // keep the name as written. Values are split at spaces and tabs. One that holds no word counts
    // as unset, so "" falls through to EDITOR and " " with no EDITOR to vi.
    const std::vector<Case> cases = {
        {true, "code -w", "nano", {q, "norve.cnf"}},
        {false, "code -w", "nano", {"code", "-w", "norve.cnf"}},
        {false, "  emacs\t-nw  ", std::nullopt, {"emacs", "-nw", "norve.cnf"}},
        {false, std::nullopt, "nano", {"nano", "norve.cnf"}},
        {false, "", "nano", {"nano", "norve.cnf"}},
        {false, " ", std::nullopt, {"vi", "norve.cnf"}},
        {false, std::nullopt, std::nullopt, {"vi", "norve.cnf"}},
    };
    for (const Case& c : cases) {
        // Clears the q of the case before. Removing a file that is not there is no error.
        fs::remove(bin / "q");
        if (c.q_on_path) write_script(bin / "q", "");
        ScopedEnv visual{"VISUAL", c.visual};
        ScopedEnv editor{"EDITOR", c.editor};
        EXPECT_EQ(editor_argv("norve.cnf"), c.argv) << c.visual.value_or("(unset)");
    }
}

TEST_F(OutsideCommands, QMustBeAnExecutableFile) {
    ScopedEnv visual{"VISUAL", "ed"};
    fs::create_directory(bin / "q");  // a directory named q is no editor
    EXPECT_EQ(editor_argv("norve.cnf"), (std::vector<std::string>{"ed", "norve.cnf"}));
    fs::remove(bin / "q");
    write_file(bin / "q", "not executable");
    // An ordinary file that cannot be executed is passed over just as the directory was.
    fs::permissions(bin / "q", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(editor_argv("norve.cnf"), (std::vector<std::string>{"ed", "norve.cnf"}));
}

TEST_F(OutsideCommands, ShellIsShellElseBinSh) {
    {
        ScopedEnv shell{"SHELL", "/bin/bash"};
        EXPECT_EQ(shell_argv(), std::vector<std::string>{"/bin/bash"});
    }
    // Unset and empty must give the same shell.
    for (std::optional<std::string> unset : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv shell{"SHELL", unset};
        EXPECT_EQ(shell_argv(), std::vector<std::string>{"/bin/sh"});
    }
}

TEST_F(OutsideCommands, InterpreterIsComspecWhenItCanBeRun) {
    write_script(bin / "interp", "");
    fs::create_directory(bin / "adir");
    struct Case {
        std::optional<std::string> comspec;
        std::string interpreter;
    };
    // COMSPEC counts when it leads to a file that can be run, either by its path or by a bare name
    // along PATH. A missing file, a directory or a name that is not found gives /bin/sh instead.
    const std::vector<Case> cases = {
        {std::nullopt, "/bin/sh"},
        {"", "/bin/sh"},
        {(bin / "interp").string(), (bin / "interp").string()},
        {"interp", (bin / "interp").string()},  // a bare name is looked for along the PATH
        {(bin / "missing").string(), "/bin/sh"},
        {"missing", "/bin/sh"},
        {(bin / "adir").string(), "/bin/sh"},
        {"COMMAND.COM", "/bin/sh"},
    };
    for (const Case& c : cases) {
        ScopedEnv comspec{"COMSPEC", c.comspec};
        EXPECT_EQ(interpreter_argv("MMR"), (std::vector<std::string>{c.interpreter, "-c", "MMR"}))
            << c.comspec.value_or("(unset)");
    }
}

TEST_F(OutsideCommands, RunCommandHandsTheLineToTheInterpreterAndGivesItsStatus) {
    // The script records its first two arguments. The command line has to arrive whole as the
    // second, and the exit status 7 has to come back unchanged.
    write_script(bin / "interp", "echo \"$1|$2\" > interp-ran; exit 7\n");
    {
        ScopedEnv comspec{"COMSPEC", (bin / "interp").string()};
        EXPECT_EQ(run_command("MMR now"), 7);
        EXPECT_EQ(read_file("interp-ran"), "-c|MMR now\n");
    }
    ScopedEnv comspec{"COMSPEC", std::nullopt};
    EXPECT_EQ(run_command("exit 5"), 5);
    // The two blanks inside the quotes survive, which they would not if the line were split and
    // joined again on its way to the shell.
    EXPECT_EQ(run_command("echo 'a  b' > sh-ran"), 0);
    EXPECT_EQ(read_file("sh-ran"), "a  b\n");
    // The shell kills itself, so there is no exit status to report and the result is -1.
    EXPECT_EQ(run_command("kill -9 $$"), -1);
}

TEST_F(OutsideCommands, ProgramThatCannotStartGives127) {
    ScopedEnv visual{"VISUAL", "no-such-editor"};
    // 127 is also what a shell reports for a command it cannot find, so both ways of failing look
    // alike to the caller.
    EXPECT_EQ(run_editor("norve.cnf"), 127);
    ScopedEnv shell{"SHELL", (bin / "no-such-shell").string()};
    EXPECT_EQ(run_shell(), 127);
}

TEST_F(OutsideCommands, FindProgramFollowsThePath) {
    fs::create_directory("second");
    write_script("second/tool", "");
    write_script(bin / "tool", "");
    fs::create_directory("second/only-dir");
    {
        ScopedEnv two{"PATH", bin.string() + ":" + (dir.path() / "second").string()};
        // Both directories hold a tool, and the earlier one on the PATH wins.
        EXPECT_EQ(find_program("tool"), (bin / "tool").string());
        EXPECT_EQ(find_program("only-dir"), std::nullopt);
        EXPECT_EQ(find_program("absent"), std::nullopt);
        EXPECT_EQ(find_program(""), std::nullopt);
        // A name with a slash in it is taken as a path and returned as it stands, although the
        // PATH leads to another tool.
        EXPECT_EQ(find_program("second/tool"), "second/tool");
    }
    {
        // Without a PATH, the usual directories.
        ScopedEnv unset{"PATH", std::nullopt};
        const auto sh = find_program("sh");
        ASSERT_TRUE(sh.has_value());
        EXPECT_TRUE(*sh == "/usr/bin/sh" || *sh == "/bin/sh") << *sh;
    }
    // An empty element of PATH is the current directory.
    fs::current_path("second");
    // The element after bin is empty, and the current directory, second, has a tool too. The one
    // in bin is found first; once it is removed, the search goes on to the empty element and
    // yields "./tool".
    ScopedEnv empty_element{"PATH", bin.string() + "::"};
    EXPECT_EQ(find_program("tool"), (bin / "tool").string());
    fs::remove(bin / "tool");
    EXPECT_EQ(find_program("tool"), "./tool");
}

}  // namespace
}  // namespace norve
