#include "console/headless_front_end.hpp"

#include <gtest/gtest.h>

#include <cstdio>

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

TEST(HeadlessFrontEnd, StatusTextGoesToStandardOutputAsUtf8AtEachLineEnd) {
    test::TempDir dir;
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    std::FILE* capture = std::fopen("out.txt", "w");
    ASSERT_NE(capture, nullptr);
    dup2(fileno(capture), STDOUT_FILENO);
    auto fe = make_headless_front_end();
    fe->echo_status("Opening ABC.QWK\n\xF0\xF0");
    // The line is out at once; the unfinished one waits in the buffer.
    const std::string after_line = test::read_file("out.txt");
    fe->echo_status(" 1.7\xE1\n");
    fe->shutdown();
    fe->shutdown();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::fclose(capture);
    EXPECT_EQ(after_line.rfind("Opening ABC.QWK\n", 0), 0u);
    EXPECT_EQ(test::read_file("out.txt"), "Opening ABC.QWK\n\u2261\u2261 1.7\u00DF\n");
}

}  // namespace
}  // namespace norve
