/*
 * Builds a small tree of files, folders, symbolic links and a FIFO in a temporary directory, then
 * sends a table of opens through open_beneath and compares the descriptor, the error and the named
 * link with each row. The rows share one tree and run in order, and the last of them creates
 * real/NEW. The checks after the loop look at the disk itself, to show that the refused opens
 * changed nothing behind the links.
 */
#include "host/open_beneath.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace norve {
namespace {

namespace fs = std::filesystem;

TEST(OpenBeneath, FollowsTheDirectoryOnlyAndOpensOrdinaryFilesOnly) {
    test::TempDir dir;
    test::write_file("real/GTMSGS/00001.MES", "text");
    test::write_file("real/MESSAGE.CTL", "records");
    test::write_file("outside/victim", "keep me");
    fs::create_directories("real/folder");
    fs::create_symlink("real", "mounted");
    // A relative link target is resolved from the link's own folder, so this one reaches
    // outside/victim, beside real and not below it.
    fs::create_symlink("../outside/victim", "real/LINK.CTL");
    fs::create_symlink("../outside", "real/LINKDIR");
    fs::create_symlink("missing", "real/DANGLING");
    // Nothing ever opens the other end, so a plain blocking read-only open would hang the test
    // here instead of failing it.
    ASSERT_EQ(mkfifo("real/FIFO", 0666), 0);
    const struct {
        const char* what;
        const char* dir;
        const char* path;
        int flags;
        int error;         // 0: opened
        const char* link;  // the link named when refused for one
    } cases[] = {
        {"a file of the directory", "real", "real/MESSAGE.CTL", O_RDWR, 0, ""},
        {"through a folder", "real", "real/GTMSGS/00001.MES", O_RDONLY, 0, ""},
        {"the directory a link", "mounted", "mounted/GTMSGS/00001.MES", O_RDONLY, 0, ""},
        {"the directory given with its slash", "real/", "real/MESSAGE.CTL", O_RDONLY, 0, ""},
        {"the current directory", "", "real/MESSAGE.CTL", O_RDONLY, 0, ""},
        {"a link to a file outside", "real", "real/LINK.CTL", O_RDWR | O_APPEND, ELOOP, "real/LINK.CTL"},
        {"a link on the way", "real", "real/LINKDIR/victim", O_RDWR, ELOOP, "real/LINKDIR"},
        {"a link on the way from the current directory", "", "mounted/MESSAGE.CTL", O_RDONLY, ELOOP, "mounted"},
        {"a dangling link", "real", "real/DANGLING", O_RDWR, ELOOP, "real/DANGLING"},
        {"a dangling link to create", "real", "real/DANGLING", O_RDWR | O_CREAT | O_EXCL, EEXIST, ""},
        {"a FIFO, not waited on", "real", "real/FIFO", O_RDONLY, EINVAL, ""},
        {"a FIFO to write", "real", "real/FIFO", O_RDWR, EINVAL, ""},
        {"a folder", "real", "real/folder", O_RDONLY, EINVAL, ""},
        {"missing", "real", "real/NONE", O_RDWR, ENOENT, ""},
        {"created", "real", "real/NEW", O_RDWR | O_CREAT | O_EXCL, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Beneath opened = open_beneath(c.dir, c.path, c.flags);
        EXPECT_EQ(opened.opened(), c.error == 0);
        EXPECT_EQ(opened.error, c.error);
        EXPECT_EQ(opened.link, c.link);
        if (opened.opened()) {
            // F_GETFL does not give back creation flags such as O_CREAT and O_EXCL, so the
            // comparison is cut down to the access mode.
            EXPECT_EQ(fcntl(opened.fd, F_GETFL) & O_ACCMODE, c.flags & O_ACCMODE);
            ::close(opened.fd);
        }
    }
    EXPECT_EQ(test::read_file("outside/victim"), "keep me");
    // This is the name an open for creation would have made had it followed real/DANGLING.
    EXPECT_FALSE(fs::exists("real/missing"));
    EXPECT_TRUE(fs::is_regular_file("real/NEW"));
}

}  // namespace
}  // namespace norve
