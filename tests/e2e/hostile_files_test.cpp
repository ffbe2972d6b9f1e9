// Whole runs of the built program over areas and directories in which someone with write access
// to them has put a trap: a file that the program opens is a symbolic link (to a file outside,
// to the same file of another area, or to nothing), a FIFO or a folder (and, where links are
// allowed, a link to a device). No link is followed,
// no FIFO waited on; each is refused with its line and the ending that a file of its kind that
// cannot be opened has, and what a link points to stays byte for byte as it was. Every case
// runs as root and as an ordinary user, under a timeout, so that a run that waits fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "qwk_writer.hpp"
#include "stores/unwritable.hpp"
#include "support/gt_area_builder.hpp"
#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

enum class Run { import_, export_ };
enum class Trap { link_outside, link_to_other_area, dangling_link, fifo, folder, device };
enum class Links {
    refused,   // a file of an area, or one the program writes: "%s is a link: not opened"
    allowed,   // norve.cnf and norve.log, which the sysop may keep elsewhere
    replaced,  // an unpacked file: the link itself is replaced, never written through
    locked,    // the lock file: never followed; a lock that cannot be taken ends the run as a held one
};

const char* name_of(Trap trap) {
    switch (trap) {
    case Trap::link_outside: return "a link to a file outside";
    case Trap::link_to_other_area: return "a link into another area";
    case Trap::dangling_link: return "a dangling link";
    case Trap::fifo: return "a FIFO";
    case Trap::folder: return "a folder";
    case Trap::device: return "a link to a device";
    }
    return "";
}

// A link to a device stands for a device where links are allowed (the only files it is set for).
bool is_link(Trap trap) { return trap != Trap::fifo && trap != Trap::folder && trap != Trap::device; }

constexpr int not_built = -2;  // a trap that cannot stand there (a folder for GTMSGS)

struct HostileFile {
    const char* path;  // as the program names it, from the working directory
    Run run;
    Links links;
    int link_exit, fifo_exit, folder_exit;  // the ending of the run
    const char* refusal;  // the line a FIFO or a folder there gets; empty: no line of its own
};

const HostileFile hostile_files[] = {
    {"a1/MESSAGE.CTL", Run::import_, Links::refused, 20, 20, 20, "Unable to open a1/MESSAGE.CTL\n"},
    {"a1/MESSAGE.CTL", Run::export_, Links::refused, 20, 20, 20, "Unable to open a1/MESSAGE.CTL\n"},
    {"a1/GTMSGS", Run::import_, Links::refused, 28, 28, not_built, "Unable to Create Message File: a1/GTMSGS/00001.MES"},
    {"a1/GTMSGS", Run::export_, Links::refused, 8, 8, not_built, "Unable to open a1/GTMSGS/00001.MES\n"},
    {"a1/GTMSGS/00001.MES", Run::import_, Links::refused, 28, 28, 28, "Unable to Create Message File: a1/GTMSGS/00001.MES"},
    {"a1/GTMSGS/00001.MES", Run::export_, Links::refused, 8, 8, 8, "Unable to open a1/GTMSGS/00001.MES\n"},
    // A record of received messages that cannot be read is begun afresh, and replaced.
    {"a1/NORVE.RCV", Run::import_, Links::refused, 0, 0, 0, ""},
    {"NORVE.LCK", Run::import_, Links::locked, 36, 36, 36, "Unable to lock "},
    // A mark file that cannot be opened costs the mark only: the area is scanned from its start.
    {"a1/NORVE.CTL", Run::export_, Links::refused, 0, 0, 0, "Created  a1/NORVE.CTL\n"},
    // A reply file an earlier export left is carried; one that cannot be read is not.
    {"ABC.MSG", Run::export_, Links::refused, 0, 0, 12, ""},
    // A waiting reply packet that cannot be read stays as it is, and the reply is kept unpacked.
    {"rep/ABC.REP", Run::export_, Links::refused, 12, 12, 12, "Reply packet rep/ABC.REP NOT written: cannot read rep/ABC.REP"},
    // An archive copy that cannot be read leaves the copy it would have replaced as it was; a
    // folder in the place of the newest keeps the packet (exit code 32).
    {"qwk/ABC.Q01", Run::import_, Links::refused, 0, 0, 32, ""},
    // Unpacked files are put in place by a rename, which replaces a link or a FIFO; a folder
    // there keeps the packet.
    {"MESSAGES.DAT", Run::import_, Links::replaced, 0, 0, 32, ""},
    {"001.NDX", Run::import_, Links::replaced, 0, 0, 32, ""},
    {"norve.cnf", Run::import_, Links::allowed, 4, 4, 4, "Unable to open NORVE.CNF file\n"},
    {"norve.cnf", Run::export_, Links::allowed, 4, 4, 4, "Unable to open NORVE.CNF file\n"},
    {"norve.log", Run::import_, Links::allowed, 0, 0, 0, ""},
    {"norve.log", Run::export_, Links::allowed, 0, 0, 0, ""},
};

const std::string victim = "root:x:0:0:root:/root:/bin/bash\n";

// The working directory of a run: norve.cnf for board ABC, conference 1 in area a1; areas a1
// and a2, each with two new local messages and a mark file; a packet with two messages for a1
// and an earlier archive copy; a waiting reply packet and an unpacked reply file of earlier
// exports; and outside/victim, which a link may point at.
void build_board() {
    write_file("norve.cnf", "qwk\r\nrep\r\nx\r\nx\r\nTest Board\r\nABC 1 x a1\r\n");
    write_file("norve.log", "");
    write_file("outside/victim", victim);
    for (const char* area : {"a1", "a2"}) {
        GtAreaBuilder builder(area);
        for (std::uint16_t n = 1; n <= 2; ++n) {
            GtMessage m;
            m.number = n;
            m.subject = std::string(area) + " message " + std::to_string(n);
            builder.add(m);
        }
        write_file(fs::path(area) / "NORVE.CTL", std::string("\x01\x00", 2) + std::string(120, '\0'));
        write_file(fs::path(area) / "NORVE.RCV", std::string(area) + "'s record of received messages");
    }
    fs::create_directories("qwk");
    qwk::PacketWriter packet("ABC", ".");
    for (unsigned n = 1; n <= 2; ++n) {
        qwk::Message m;
        m.conference = 1;
        m.subject = "Remote " + std::to_string(n);
        m.text = "Remote text\n";
        packet.add_message(m);
    }
    packet.write("qwk/ABC.QWK");
    write_file("qwk/ABC.Q01", "an earlier packet");
    write_file("MESSAGES.DAT", "an earlier packet's messages");
    fs::create_directories("rep");
    write_file("rep/XYZ.REP", "another board's reply packet");
}

// What a link into another area points at: the same file there, or a file of it.
fs::path other_area_file(const std::string& path) {
    if (path.rfind("a1/", 0) == 0) return "a2" + path.substr(2);
    return "a2/MESSAGE.CTL";
}

void set_trap(const std::string& path, Trap trap) {
    fs::remove_all(path);
    const fs::path up = fs::relative(fs::current_path(), fs::absolute(path).parent_path());
    switch (trap) {
    case Trap::link_outside: fs::create_symlink(up / "outside/victim", path); break;
    case Trap::link_to_other_area: fs::create_symlink(up / other_area_file(path), path); break;
    case Trap::dangling_link: fs::create_symlink(up / "outside/missing", path); break;
    case Trap::fifo: ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); break;
    case Trap::folder: fs::create_directories(path); break;
    case Trap::device: fs::create_symlink("/dev/null", path); break;
    }
}

// Every file under the directories a link may point into, with its bytes.
std::map<std::string, std::string> link_targets() {
    std::map<std::string, std::string> files;
    for (const char* dir : {"outside", "a2"})
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) files[e.path().string()] = read_file(e.path());
    return files;
}

int expected_exit(const HostileFile& f, Trap trap) {
    if (trap == Trap::fifo || trap == Trap::device) return f.fifo_exit;
    if (trap == Trap::folder) return f.folder_exit;
    if (f.links == Links::refused || f.links == Links::locked) return f.link_exit;
    // A dangling norve.cnf is a missing one; other links there and unpacked files work as files.
    return f.links == Links::allowed && trap == Trap::dangling_link ? f.link_exit : 0;
}

void check_trap(const HostileFile& f, Trap trap, bool as_root) {
    const char* option = f.run == Run::import_ ? "-i" : "-e";
    TempDir dir;
    build_board();
    set_trap(f.path, trap);
    if (testing::Test::HasFatalFailure()) return;
    if (!as_root) open_tree_to_everyone();
    const std::map<std::string, std::string> before = link_targets();
    RunResult r = run_norve({option}, [as_root] {
        alarm(10);  // a run that waits on a FIFO is ended, and fails the case
        if (!as_root) give_up_root();
    });
    EXPECT_EQ(r.exit_code, expected_exit(f, trap)) << r.output;
    if (is_link(trap) && f.links == Links::refused) {
        EXPECT_NE(r.output.find(std::string(f.path) + " is a link: not opened\n"), std::string::npos) << r.output;
    } else if ((!is_link(trap) || f.links == Links::locked) && *f.refusal != '\0') {
        EXPECT_NE(r.output.find(f.refusal), std::string::npos) << r.output;
    }
    // The sysop's own norve.log may point where it likes, and gets its lines there.
    if (!(is_link(trap) && f.links == Links::allowed)) {
        EXPECT_EQ(link_targets(), before) << "a link was written through";
    }
    EXPECT_FALSE(fs::exists("outside/missing")) << "a dangling link was followed";
}

void check_every_trap() {
    for (const HostileFile& f : hostile_files)
        for (Trap trap : {Trap::link_outside, Trap::link_to_other_area, Trap::dangling_link, Trap::fifo, Trap::folder,
                          Trap::device}) {
            if (trap == Trap::folder && f.folder_exit == not_built) continue;
            if (trap == Trap::device && f.links != Links::allowed) continue;
            for (bool as_root : {true, false}) {
                SCOPED_TRACE(std::string(f.path) + (f.run == Run::import_ ? " (import) as " : " (export) as ") +
                             name_of(trap) + (as_root ? ", as root" : ", as an ordinary user"));
                check_trap(f, trap, as_root);
            }
        }
}

TEST(HostileFiles, EachTrapIsRefusedWithItsEndingAndNothingIsWrittenThroughIt) { check_every_trap(); }

}  // namespace
}  // namespace norve::test
