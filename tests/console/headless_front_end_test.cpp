#include "console/headless_front_end.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "console/keys.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

TEST(HeadlessFrontEnd, NoKeysNoWaitingEscForReadKey) {
    auto fe = make_headless_front_end();
    EXPECT_EQ(fe->poll_key(5), std::nullopt);
    EXPECT_EQ(fe->wait_key(), keys::esc);
    EXPECT_FALSE(fe->pauses_wait());
}

// Standard output goes to out.txt while it lives.
class StdoutToFile {
public:
    StdoutToFile() {
        std::fflush(stdout);
        dup2(fileno(capture_), STDOUT_FILENO);
    }
    ~StdoutToFile() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        std::fclose(capture_);
    }

private:
    int saved_ = dup(STDOUT_FILENO);
    std::FILE* capture_ = std::fopen("out.txt", "w");
};

TEST(HeadlessFrontEnd, StatusTextGoesToStandardOutputAsUtf8AtOnce) {
    test::TempDir dir;
    std::optional<StdoutToFile> redirect(std::in_place);
    auto fe = make_headless_front_end();
    fe->echo_status("Opening ABC.QWK\n\xF0\xF0");
    // The text is out while nothing more is shown (looked for during ten seconds at most:
    // no speed is measured here, only that nothing waits for more text or for the end).
    std::string shown;
    for (int tries = 0; tries < 1000 && shown != "Opening ABC.QWK\n\u2261\u2261"; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shown = test::read_file("out.txt");
    }
    fe->echo_status(" 1.7\xE1\n");
    fe->shutdown();
    fe->shutdown();
    redirect.reset();
    EXPECT_EQ(shown, "Opening ABC.QWK\n\u2261\u2261");
    EXPECT_EQ(test::read_file("out.txt"), "Opening ABC.QWK\n\u2261\u2261 1.7\u00DF\n");
}

// An outside command that takes the terminal writes after everything shown before it.
TEST(HeadlessFrontEnd, StatusTextIsOutBeforeTheTerminalIsHandedOver) {
    test::TempDir dir;
    std::optional<StdoutToFile> redirect(std::in_place);
    auto fe = make_headless_front_end();
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        const std::string line = "Closing GTMSGS/" + std::to_string(i) + ".MES\n";
        fe->echo_status(line);
        expected += line;
    }
    fe->suspend();
    const std::string before_command = test::read_file("out.txt");
    fe->resume();
    fe->shutdown();
    redirect.reset();
    EXPECT_EQ(before_command, expected);
}

// Lines shown faster than they can be written all arrive, in order, by the time the front end
// is shut down; a child process forked meanwhile writes none of the parent's.
TEST(HeadlessFrontEnd, ManyLinesArriveWholeAndInOrder) {
    test::TempDir dir;
    std::optional<StdoutToFile> redirect(std::in_place);
    auto fe = make_headless_front_end();
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        const std::string line = "Closing GTMSGS/" + std::to_string(i) + ".MES\n";
        fe->echo_status(line);
        expected += line;
        if (i == 10000) {
            pid_t child = fork();
            if (child == 0) {
                fe->echo_status("child\n");
                fe->shutdown();
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            expected += "child\n";
        }
    }
    fe->shutdown();
    redirect.reset();
    // The child's line stands where it wrote it: after what the parent had written by then.
    std::string out = test::read_file("out.txt");
    const std::size_t child_at = out.find("child\n");
    ASSERT_NE(child_at, std::string::npos);
    out.erase(child_at, 6);
    std::string without_child = expected;
    without_child.erase(without_child.find("child\n"), 6);
    EXPECT_EQ(out, without_child);
}

}  // namespace
}  // namespace norve
