#include "import/packet_staging.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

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

bool any_symlink_under(const fs::path& dir) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_symlink()) return true;
    return false;
}

// A test directory with a working directory "work" made current, an "outside" directory
// beside it that nothing may reach, and the archives kept in "archives".
class Sandbox {
public:
    Sandbox() {
        fs::create_directories(root() / "work");
        fs::create_directories(root() / "outside");
        fs::create_directories(root() / "archives");
        fs::current_path(root() / "work");
    }
    fs::path root() const { return temp_.path(); }
    std::string archive(const std::string& name) const { return (root() / "archives" / name).string(); }
    std::set<std::string> work_files() const { return names_in(root() / "work"); }
    void expect_nothing_outside() const {
        EXPECT_TRUE(names_in(root() / "outside").empty());
        EXPECT_EQ(names_in(root()), (std::set<std::string>{"archives", "outside", "work"}));
        EXPECT_FALSE(fs::exists("/abs"));
        EXPECT_FALSE(any_symlink_under(root()));
    }

private:
    test::TempDir temp_;
};

// The packet files of the archive at path staged and placed in the current directory, as an
// import does once the packet is archived.
ArchiveResult extract_packet_files(const std::string& archive) {
    Result<File> file = File::open_existing(archive, Access::read);
    if (!file) return {ArchiveStatus::missing, archive + ": cannot be opened"};
    PacketStaging staging;
    ArchiveResult staged = staging.stage(*file);
    return staged.ok() ? staging.place() : staged;
}

const std::string messages = std::string(128, 'H') + std::string(256, 'm');

TEST(ExtractPacketFiles, TakesIndexFilesAndMessagesByTheirLastNameOnly) {
    Sandbox box;
    qwk::write_zip(box.archive("P.QWK"),
                   {bytes_entry("MESSAGES.DAT", messages), bytes_entry("004.NDX", "four"),
                    bytes_entry("sub/dir/005.ndx", "five"), bytes_entry("CONTROL.DAT", "c"),
                    bytes_entry("DOOR.ID", "d"), bytes_entry("../../x.NDX", "x"),
                    bytes_entry("../outside/y.NDX", "y"), bytes_entry("/abs/a/b/006.NDX", "six"),
                    bytes_entry("..\\..\\w.NDX", "w"), bytes_entry("../README.TXT", "r")});
    ArchiveResult result = extract_packet_files(box.archive("P.QWK"));
    ASSERT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(box.work_files(), (std::set<std::string>{"MESSAGES.DAT", "004.NDX", "005.NDX",
                                                       "X.NDX", "Y.NDX", "006.NDX", "W.NDX"}));
    EXPECT_EQ(test::read_file("MESSAGES.DAT"), messages);
    EXPECT_EQ(test::read_file("005.NDX"), "five");
    EXPECT_EQ(test::read_file("006.NDX"), "six");
    EXPECT_EQ(test::read_file("W.NDX"), "w");
    box.expect_nothing_outside();
}

TEST(ExtractPacketFiles, ReplacesFilesOfTheSameNameWhateverTheirCaseAndNeverFollowsLinks) {
    Sandbox box;
    test::write_file("messages.dat", "old messages");
    test::write_file("Messages.Dat", "older messages");
    test::write_file("007.ndx", "an index of the packet before");
    test::write_file(box.root() / "outside" / "victim", "keep me");
    fs::create_symlink(box.root() / "outside" / "victim", "004.NDX");
    fs::create_symlink(box.root() / "outside" / "victim", "004.ndx");
    qwk::write_zip(box.archive("P.QWK"),
                   {bytes_entry("messages.dat", messages), bytes_entry("004.NDX", "four")});
    ArchiveResult result = extract_packet_files(box.archive("P.QWK"));
    ASSERT_TRUE(result.ok()) << result.reason;
    // Every letter case of a file of the packet goes; a file the packet has not stays.
    EXPECT_EQ(box.work_files(), (std::set<std::string>{"MESSAGES.DAT", "004.NDX", "007.ndx"}));
    EXPECT_EQ(test::read_file("MESSAGES.DAT"), messages);
    EXPECT_FALSE(fs::is_symlink("004.NDX"));
    EXPECT_EQ(test::read_file("004.NDX"), "four");
    EXPECT_EQ(test::read_file(box.root() / "outside" / "victim"), "keep me");
}

// A valid packet's bytes, with MESSAGES.DAT stored so that its bytes can be reached.
std::string valid_packet_bytes(const std::string& scratch) {
    ZipEntry dat = bytes_entry("MESSAGES.DAT", messages);
    dat.stored = true;
    qwk::write_zip(scratch, {bytes_entry("001.NDX", "one"), dat});
    return qwk::read_bytes(scratch);
}

ZipEntry with_mode(ZipEntry entry, std::uint32_t mode) {
    entry.unix_mode = mode;
    return entry;
}

// Builds an archive's bytes, using scratch as a file of its own.
using ZipBuilder = std::function<std::string(const std::string& scratch)>;

struct HostileCase {
    const char* what;
    ZipBuilder build;
    ArchiveStatus expected;
};

std::string zip_of(const std::string& scratch, const std::vector<ZipEntry>& entries) {
    qwk::write_zip(scratch, entries);
    return qwk::read_bytes(scratch);
}

// An archive of one odd entry, alone or behind a good MESSAGES.DAT.
ZipBuilder alone(ZipEntry odd) {
    return [odd](const std::string& s) { return zip_of(s, {odd}); };
}
ZipBuilder beside_messages(ZipEntry odd) {
    return [odd](const std::string& s) { return zip_of(s, {bytes_entry("MESSAGES.DAT", messages), odd}); };
}

TEST(ExtractPacketFiles, RefusesHostileAndDamagedArchivesAndWritesNothing) {
    const std::string zeros(1 << 20, '\0');
    const HostileCase cases[] = {
        {"symlink index file", beside_messages(with_mode(bytes_entry("004.NDX", "../outside/victim"), S_IFLNK | 0777)),
         ArchiveStatus::unsafe_entry},
        {"symlink MESSAGES.DAT", alone(with_mode(bytes_entry("MESSAGES.DAT", "/etc/passwd"), S_IFLNK | 0777)),
         ArchiveStatus::unsafe_entry},
        {"directory entry", beside_messages(bytes_entry("004.NDX/", "")), ArchiveStatus::unsafe_entry},
        {"directory by its mode", beside_messages(with_mode(bytes_entry("004.NDX", ""), S_IFDIR | 0755)),
         ArchiveStatus::unsafe_entry},
        {"device entry", beside_messages(with_mode(bytes_entry("004.NDX", ""), S_IFCHR | 0666)),
         ArchiveStatus::unsafe_entry},
        {"inflates beyond its claimed size",
         [&](const std::string& s) {
             std::string zip = zip_of(s, {bytes_entry("MESSAGES.DAT", zeros)});
             qwk::set_claimed_size(zip, "MESSAGES.DAT", 1000);
             return zip;
         },
         ArchiveStatus::too_large},
        {"stored entry longer than it claims",
         [](const std::string& s) {
             std::string zip = valid_packet_bytes(s);
             qwk::set_claimed_size(zip, "MESSAGES.DAT", 128);
             return zip;
         },
         ArchiveStatus::too_large},
        {"claims a size over the cap",
         [&](const std::string& s) {
             std::string zip = zip_of(s, {bytes_entry("MESSAGES.DAT", zeros)});
             qwk::set_claimed_size(zip, "MESSAGES.DAT", 0xFFFFFFF0u);
             return zip;
         },
         ArchiveStatus::too_large},
        {"shorter than it claims",
         [](const std::string& s) {
             std::string zip = zip_of(s, {bytes_entry("MESSAGES.DAT", messages)});
             qwk::set_claimed_size(zip, "MESSAGES.DAT", 100000);
             return zip;
         },
         ArchiveStatus::damaged},
        {"CRC error in a stored entry",
         [](const std::string& s) {
             std::string zip = valid_packet_bytes(s);
             zip[qwk::entry_data_offset(zip, "MESSAGES.DAT") + 200] ^= 0x01;
             return zip;
         },
         ArchiveStatus::crc_error},
        {"central directory cut short",
         [](const std::string& s) {
             std::string zip = valid_packet_bytes(s);
             std::size_t central = qwk::central_directory_offset(zip);
             return zip.substr(0, central + 30);
         },
         ArchiveStatus::not_a_zip},
        {"central directory overwritten",
         [](const std::string& s) {
             std::string zip = valid_packet_bytes(s);
             std::size_t central = qwk::central_directory_offset(zip);
             for (std::size_t i = central; i < central + 40; ++i) zip[i] = 'Z';
             return zip;
         },
         ArchiveStatus::not_a_zip},
        {"central directory points at the wrong local header",
         [](const std::string& s) {
             std::string zip = valid_packet_bytes(s);
             std::size_t offset_field = qwk::central_directory_offset(zip) + 42;
             zip[offset_field] = 7;
             return zip;
         },
         ArchiveStatus::not_a_zip},
        {"deflated data garbled",
         [](const std::string& s) {
             std::string zip = zip_of(s, {bytes_entry("MESSAGES.DAT", messages)});
             std::size_t data = qwk::entry_data_offset(zip, "MESSAGES.DAT");
             for (std::size_t i = data; i < data + 8; ++i) zip[i] = '\xFF';
             return zip;
         },
         ArchiveStatus::damaged},
        {"not a ZIP", [](const std::string&) { return std::string(1000, 'Q'); },
         ArchiveStatus::not_a_zip},
        {"empty file", [](const std::string&) { return std::string(); }, ArchiveStatus::not_a_zip},
        {"no MESSAGES.DAT",
         [](const std::string& s) { return zip_of(s, {bytes_entry("004.NDX", "four")}); },
         ArchiveStatus::no_entry},
        {"two entries of one name but for letter case",
         [](const std::string& s) {
             return zip_of(s, {bytes_entry("messages.dat", messages), bytes_entry("sub/MESSAGES.DAT", messages)});
         },
         ArchiveStatus::damaged},
        {"one name in two folders",
         [](const std::string& s) {
             return zip_of(s, {bytes_entry("a/001.NDX", "a"), bytes_entry("MESSAGES.DAT", messages),
                               bytes_entry("b/001.ndx", "b")});
         },
         ArchiveStatus::damaged},
        {"an index name too long for DOS", beside_messages(bytes_entry(std::string(300, '1') + ".NDX", "x")),
         ArchiveStatus::damaged},
        {"an index name of control bytes", beside_messages(bytes_entry("\x1B[2J\r\n.NDX", "x")),
         ArchiveStatus::damaged},
        {"a small packet whose entries add up past the cap",
         [](const std::string& s) {
             std::vector<ZipEntry> entries{bytes_entry("MESSAGES.DAT", messages)};
             for (int i = 1; i <= 4; ++i) entries.push_back(bytes_entry("00" + std::to_string(i) + ".NDX", "i"));
             std::string zip = zip_of(s, entries);
             for (const ZipEntry& e : entries) qwk::set_claimed_size(zip, e.name, 1u << 30);
             return zip;
         },
         ArchiveStatus::too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        test::write_file(box.root() / "outside" / "victim", "keep me");
        std::string packet = box.archive("P.QWK");
        qwk::write_bytes(packet, c.build(box.archive("scratch.zip")));
        ArchiveResult result = extract_packet_files(packet);
        EXPECT_EQ(result.status, c.expected) << result.reason;
        EXPECT_FALSE(result.reason.empty());
        EXPECT_TRUE(box.work_files().empty());
        EXPECT_EQ(test::read_file(box.root() / "outside" / "victim"), "keep me");
        fs::remove(box.root() / "outside" / "victim");
        box.expect_nothing_outside();
    }
}

// A packet whose entries claim more than the caps allow is refused from its headers alone: not
// a byte of it is written, so a disk that takes none gives the same refusal.
TEST(ExtractPacketFiles, AZipBombIsRefusedBeforeAnythingIsWritten) {
    Sandbox box;
    std::vector<ZipEntry> entries{bytes_entry("MESSAGES.DAT", std::string(1 << 20, '\0'))};
    for (int i = 1; i <= 4; ++i) entries.push_back(bytes_entry("00" + std::to_string(i) + ".NDX", std::string(1 << 20, '\0')));
    qwk::write_zip(box.archive("P.QWK"), entries);
    std::string zip = qwk::read_bytes(box.archive("P.QWK"));
    ASSERT_LT(zip.size(), 100000u);
    for (const ZipEntry& e : entries) qwk::set_claimed_size(zip, e.name, (1u << 30) - 1);
    qwk::write_bytes(box.archive("P.QWK"), zip);
    int code = with_file_size_limit(1, [&] { return status_code(extract_packet_files(box.archive("P.QWK"))); });
    EXPECT_EQ(code, static_cast<int>(ArchiveStatus::too_large));
    EXPECT_TRUE(box.work_files().empty());
}

TEST(ExtractPacketFiles, EveryTruncatedLengthFailsAndLeavesNoFile) {
    Sandbox box;
    std::string zip = valid_packet_bytes(box.archive("scratch.zip"));
    std::string packet = box.archive("P.QWK");
    for (std::size_t length = 0; length < zip.size(); ++length) {
        SCOPED_TRACE(length);
        qwk::write_bytes(packet, std::string_view(zip).substr(0, length));
        ArchiveResult result = extract_packet_files(packet);
        EXPECT_FALSE(result.ok());
        ASSERT_TRUE(box.work_files().empty());
    }
}

TEST(ExtractPacketFiles, WritesNothingWhenADirectoryStandsInATargetsPlace) {
    Sandbox box;
    test::write_file("MESSAGES.DAT", "old");
    fs::create_directory("004.NDX");
    qwk::write_zip(box.archive("P.QWK"), {bytes_entry("MESSAGES.DAT", messages),
                                          bytes_entry("004.NDX", "four")});
    ArchiveResult result = extract_packet_files(box.archive("P.QWK"));
    EXPECT_EQ(result.status, ArchiveStatus::write_failed);
    EXPECT_EQ(test::read_file("MESSAGES.DAT"), "old");
    EXPECT_EQ(box.work_files(), (std::set<std::string>{"MESSAGES.DAT", "004.NDX"}));
}

TEST(ExtractPacketFiles, AFullDiskLeavesNoHalfWrittenFile) {
    Sandbox box;
    test::write_file("MESSAGES.DAT", "old");
    qwk::write_zip(box.archive("P.QWK"), {bytes_entry("MESSAGES.DAT", std::string(100000, 'm'))});
    int code = with_file_size_limit(50000, [&] {
        return status_code(extract_packet_files(box.archive("P.QWK")));
    });
    EXPECT_EQ(code, static_cast<int>(ArchiveStatus::write_failed));
    EXPECT_EQ(test::read_file("MESSAGES.DAT"), "old");
    EXPECT_EQ(box.work_files(), std::set<std::string>{"MESSAGES.DAT"});
}

}  // namespace
}  // namespace norve
