/*
 * Exercises packing one file into an archive and reading one entry back, on archives written by
 * the packet helpers or damaged on purpose. Each test checks the returned status and then the
 * bytes on the disk, because a failed call has to leave the earlier archive or target file as it
 * was. Listing the directory at the end also shows that no temporary file stays behind.
 */
#include "host/zip.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "qwk_writer.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

namespace fs = std::filesystem;
using test::names_in;
using test::status_code;
using test::with_file_size_limit;
using qwk::bytes_entry;
using qwk::ZipEntry;

// A failed read is recorded against the running test but does not stop it; the caller then gets
// whatever was written to the stream before the failure.
std::string entry_text(const std::string& archive, std::string_view name) {
    std::ostringstream out;
    ArchiveResult result = read_entry(archive, name, out);
    EXPECT_TRUE(result.ok()) << result.reason;
    return out.str();
}

TEST(PackFile, MakesANewArchiveOrReplacesTheEntryKeepingTheOthers) {
    test::TempDir dir;
    test::write_file("ABC.MSG", "first reply");
    ArchiveResult made = pack_file("ABC.REP", "ABC.MSG", "ABC.MSG");
    ASSERT_TRUE(made.ok()) << made.reason;
    EXPECT_EQ(entry_text("ABC.REP", "ABC.MSG"), "first reply");

    // The old entry's name is in small letters while the packed one is in capitals: the
    // replacement has to match names without regard to case, or the archive would hold both.
    qwk::write_zip("OLD.REP", {bytes_entry("abc.msg", "old reply"), bytes_entry("OTHER.TXT", "other")});
    test::write_file("ABC.MSG", std::string(5000, 'r'));
    ArchiveResult replaced = pack_file("OLD.REP", "ABC.MSG", "ABC.MSG");
    ASSERT_TRUE(replaced.ok()) << replaced.reason;
    EXPECT_EQ(entry_text("OLD.REP", "ABC.MSG"), std::string(5000, 'r'));
    EXPECT_EQ(entry_text("OLD.REP", "other.txt"), "other");
    std::ostringstream ignored;
    EXPECT_EQ(read_entry("OLD.REP", "ZZZ.MSG", ignored).status, ArchiveStatus::no_entry);
}

TEST(PackFile, ReportsFailuresAndLeavesAnExistingArchiveAsItWas) {
    test::TempDir dir;
    test::write_file("ABC.MSG", std::string(200000, 'x'));
    qwk::write_zip("ABC.REP", {bytes_entry("ABC.MSG", "old reply")});
    const std::string before = test::read_file("ABC.REP");
    test::write_file("JUNK.REP", "not an archive");

    EXPECT_EQ(pack_file("no/such/dir/ABC.REP", "ABC.MSG", "ABC.MSG").status,
              ArchiveStatus::write_failed);
    EXPECT_EQ(pack_file("ABC.REP", "NONE.MSG", "NONE.MSG").status, ArchiveStatus::missing);
    EXPECT_EQ(pack_file("JUNK.REP", "ABC.MSG", "ABC.MSG").status, ArchiveStatus::not_a_zip);
    EXPECT_EQ(test::read_file("JUNK.REP"), "not an archive");
    fs::create_symlink("ABC.REP", "LINK.REP");
    // Replacing the name LINK.REP would turn the link into a file of its own, so packing through a
    // link is refused and the link must still be there.
    EXPECT_EQ(pack_file("LINK.REP", "ABC.MSG", "ABC.MSG").status, ArchiveStatus::link);
    EXPECT_TRUE(fs::is_symlink("LINK.REP"));
    // Taken away so that the listing at the end holds just the three expected files.
    fs::remove("LINK.REP");
    // Random bytes do not deflate, so the new archive cannot fit in the limit.
    std::string noise(200000, '\0');
    std::uint32_t seed = 12345;
    // The product wraps at 32 bits, and the top byte of each new seed is used because the low bits
    // of such a generator repeat after short periods. The fixed seed gives the same noise in every
    // run.
    for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    test::write_file("ABC.MSG", noise);
    int code = with_file_size_limit(100000, [] {
        return status_code(pack_file("ABC.REP", "ABC.MSG", "ABC.MSG"));
    });
    EXPECT_EQ(code, static_cast<int>(ArchiveStatus::write_failed));
    EXPECT_EQ(test::read_file("ABC.REP"), before);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"ABC.MSG", "ABC.REP", "JUNK.REP"}));
}

TEST(ReadEntryToFile, ReplacesTheTargetOnlyWithAWholeEntry) {
    test::TempDir dir;
    ZipEntry msg = bytes_entry("ABC.MSG", std::string(1000, 'm'));
    // Stored without compression, so that one changed byte leaves data that can still be read to
    // its end and just the checksum disagrees.
    msg.stored = true;
    qwk::write_zip("GOOD.REP", {msg});
    std::string bad = qwk::read_bytes("GOOD.REP");
    // The flipped bit turns the eleventh 'm' (0x6D) into 'M' (0x4D), and the length stays 1000.
    bad[qwk::entry_data_offset(bad, "ABC.MSG") + 10] ^= 0x20;
    qwk::write_bytes("BAD.REP", bad);
    test::write_file("out.msg", "old");

    EXPECT_EQ(read_entry_to_file("BAD.REP", "abc.msg", "out.msg").status, ArchiveStatus::crc_error);
    EXPECT_EQ(test::read_file("out.msg"), "old");
    ArchiveResult good = read_entry_to_file("GOOD.REP", "abc.msg", "out.msg");
    ASSERT_TRUE(good.ok()) << good.reason;
    EXPECT_EQ(test::read_file("out.msg"), std::string(1000, 'm'));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"GOOD.REP", "BAD.REP", "out.msg"}));
}

}  // namespace
}  // namespace norve
