/*
 * Checks the life of the program's temporaries, whose names carry the id of the process that made
 * them. One test plants leftovers of an ended process beside those of the running one and expects
 * the clean-up to tell them apart by that id; the other makes two folders under a hostile umask.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/file.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended.
pid_t gone_process() {
    // Waiting reaps the child; until then it would be a zombie whose id still names a process.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST(Temporaries, FoldersOfARunThatIsGoneAreRemovedWithTheirFiles) {
    test::TempDir dir;
    const std::string gone = ".norve-" + std::to_string(gone_process());
    const std::string mine = ".norve-" + std::to_string(getpid());
    test::write_file(gone + "-1.tmp/" + gone + "-2.tmp", "half a MESSAGES.DAT");
    test::write_file(gone + "-1.tmp/MESSAGES.DAT", "whole");
    test::write_file(gone + "-3.tmp", "half a copy");
    test::write_file(mine + "-1.tmp/" + mine + "-2.tmp", "under way");
    test::write_file("MESSAGES.DAT", "the packet's own");
    remove_left_temporaries("");
    EXPECT_FALSE(fs::exists(gone + "-1.tmp"));
    EXPECT_FALSE(fs::exists(gone + "-3.tmp"));
    EXPECT_EQ(test::read_file(mine + "-1.tmp/" + mine + "-2.tmp"), "under way");
    EXPECT_EQ(test::read_file("MESSAGES.DAT"), "the packet's own");
}

TEST(Temporaries, AFolderIsItsOwnersToWriteWhateverTheUmask) {
    test::TempDir dir;
    // Mode 0700 under this mask would come out as 0500, a folder its owner cannot write in.
    const mode_t mask = umask(0277);
    const Result<std::string> first = make_temporary_folder("");
    const Result<std::string> second = make_temporary_folder("");
    // Restored before the assertions, since a failing ASSERT returns from the test at once.
    umask(mask);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(fs::status(*first).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(*first));
    EXPECT_EQ(first->rfind(".norve-" + std::to_string(getpid()) + "-", 0), 0u);
}

}  // namespace
}  // namespace norve
