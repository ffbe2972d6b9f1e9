/*
 * Copies files with copy_file and checks the target's bytes, the status of each failure and the
 * names left in the directory. A failed copy must leave the old target whole.
 */
#include "host/file_copy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

namespace fs = std::filesystem;
using test::names_in;
using test::status_code;
using test::with_file_size_limit;

TEST(CopyFile, CopiesOverTheTargetByteForByte) {
    test::TempDir dir;
    std::string data(300000, '\0');
    // As 7 is odd, the pattern runs through all 256 byte values before repeating, zero and line
    // ends included.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    test::write_file("src", data);
    test::write_file("dst", "an older, other file");
    ArchiveResult result = copy_file("src", "dst");
    ASSERT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(test::read_file("dst"), data);
    // The exact set of names also shows that no temporary file stays behind.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"src", "dst"}));
}

TEST(CopyFile, ReportsFailuresAndLeavesTheTargetAsItWas) {
    test::TempDir dir;
    test::write_file("src", std::string(100000, 's'));
    test::write_file("dst", "old");
    fs::create_directory("in_the_way");

    EXPECT_EQ(copy_file("nothing", "dst").status, ArchiveStatus::missing);
    // A directory as source counts as missing, just like no source.
    EXPECT_EQ(copy_file("in_the_way", "dst").status, ArchiveStatus::missing);
    EXPECT_EQ(copy_file("src", "in_the_way").status, ArchiveStatus::write_failed);
    EXPECT_TRUE(fs::is_directory("in_the_way"));
    EXPECT_EQ(copy_file("src", "no/such/dir/dst").status, ArchiveStatus::write_failed);
    // The limit of 50000 bytes lies below the source's 100000, so writing fails partway.
    int code = with_file_size_limit(50000, [] { return status_code(copy_file("src", "dst")); });
    EXPECT_EQ(code, static_cast<int>(ArchiveStatus::write_failed));
    EXPECT_EQ(test::read_file("dst"), "old");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"src", "dst", "in_the_way"}));
}

}  // namespace
}  // namespace norve
