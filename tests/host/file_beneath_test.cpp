/*
 * Runs File::open_beneath and File::create_beneath over one small directory tree and checks what
 * opens, with which access mode, and which error comes back otherwise. Links are accepted in the
 * directory argument but refused in the rest of the path, and only ordinary files open. The tree
 * is built once and shared by all cases, and the checks after the loop look for damage done
 * through a link.
 */
#include "host/file.hpp"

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

TEST(FileBeneath, FollowsTheDirectoryOnlyAndOpensOrdinaryFilesOnly) {
    test::TempDir dir;
    test::write_file("real/GTMSGS/00001.MES", "text");
    test::write_file("real/MESSAGE.CTL", "records");
    test::write_file("outside/victim", "keep me");
    fs::create_directories("real/folder");
    fs::create_symlink("real", "mounted");
    // Link targets are relative to the folder of the link, so this one leads to outside/victim.
    fs::create_symlink("../outside/victim", "real/LINK.CTL");
    fs::create_symlink("../outside", "real/LINKDIR");
    fs::create_symlink("missing", "real/DANGLING");
    // Nobody ever writes to this FIFO, so a plain blocking open for reading would hang the test
    // instead of failing.
    ASSERT_EQ(mkfifo("real/FIFO", 0666), 0);
    // Paths include the directory they are opened beneath. That is why "mounted" is followed when
    // given as the directory, but refused with ELOOP when the directory is empty and it becomes
    // part of the path. Creating demands an unused name: even a dangling link gives EEXIST, and no
    // link is named.
    const struct {
        const char* what;
        const char* dir;
        const char* path;
        Access access;
        bool create;
        int error;         // 0: opened
        const char* link;  // the link named when refused for one
    } cases[] = {
        {"a file of the directory", "real", "real/MESSAGE.CTL", Access::read_write, false, 0, ""},
        {"through a folder", "real", "real/GTMSGS/00001.MES", Access::read, false, 0, ""},
        {"the directory a link", "mounted", "mounted/GTMSGS/00001.MES", Access::read, false, 0, ""},
        {"the directory given with its slash", "real/", "real/MESSAGE.CTL", Access::read, false, 0, ""},
        {"the current directory", "", "real/MESSAGE.CTL", Access::read, false, 0, ""},
        {"a link to a file outside", "real", "real/LINK.CTL", Access::append, false, ELOOP, "real/LINK.CTL"},
        {"a link on the way", "real", "real/LINKDIR/victim", Access::read_write, false, ELOOP, "real/LINKDIR"},
        {"a link on the way from the current directory", "", "mounted/MESSAGE.CTL", Access::read, false, ELOOP, "mounted"},
        {"a dangling link", "real", "real/DANGLING", Access::read_write, false, ELOOP, "real/DANGLING"},
        {"a dangling link to create", "real", "real/DANGLING", Access::read_write, true, EEXIST, ""},
        {"a link to create over", "real", "real/LINK.CTL", Access::append, true, EEXIST, ""},
        {"a FIFO, not waited on", "real", "real/FIFO", Access::read, false, EINVAL, ""},
        {"a FIFO to write", "real", "real/FIFO", Access::read_write, false, EINVAL, ""},
        {"a folder", "real", "real/folder", Access::read, false, EINVAL, ""},
        {"missing", "real", "real/NONE", Access::read_write, false, ENOENT, ""},
        {"created", "real", "real/NEW", Access::read_write, true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Result<File> opened = c.create ? File::create_beneath(c.dir, c.path, c.access)
                                       : File::open_beneath(c.dir, c.path, c.access);
        EXPECT_EQ(opened.has_value(), c.error == 0);
        if (!opened) {
            EXPECT_EQ(opened.error().error, c.error);
            // The link named may be only the front part of the path, as real/LINKDIR for
            // real/LINKDIR/victim, while the error's path stays the one asked for.
            EXPECT_EQ(opened.error().link, c.link);
            EXPECT_EQ(opened.error().path, c.path);
        }
        if (opened) {
            // The mode is read back from the descriptor, so it shows how the system really opened
            // the file.
            const int mode = fcntl(opened->descriptor(), F_GETFL);
            EXPECT_EQ(mode & O_ACCMODE, c.access == Access::read ? O_RDONLY : O_RDWR);
            EXPECT_EQ((mode & O_APPEND) != 0, c.access == Access::append);
        }
    }
    EXPECT_EQ(test::read_file("outside/victim"), "keep me");
    // real/missing is what the dangling link points to; it would exist had the create gone through
    // the link.
    EXPECT_FALSE(fs::exists("real/missing"));
    EXPECT_TRUE(fs::is_regular_file("real/NEW"));
}

}  // namespace
}  // namespace norve
