// Whole runs of the built program that meet trouble on the way: a disk that fills (a file-size
// limit in the child), a run killed at some point and run again, read-only folders, a packet
// that vanishes while the run works. After each: every MESSAGE.CTL is what it held plus whole
// records, no number is used twice, no message file holds a slot twice, and every message
// marked exported is in the reply packet exactly once.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "export/reply_expect.hpp"
#include "qwk_writer.hpp"
#include "stores/received_log.hpp"
#include "stores/unwritable.hpp"
#include "support/file_event.hpp"
#include "support/gt_area_builder.hpp"
#include "support/gt_files.hpp"
#include "support/reply_subjects.hpp"
#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

// As a shell's ulimit -f leaves it, SIGXFSZ at its default: the program has to take a write
// past the limit as a failed write (EFBIG) itself, as on a full disk, not be ended by it.
void limit_file_size(rlim_t bytes) {
    signal(SIGXFSZ, SIG_DFL);
    rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(77);
}

// No temporary file of the program's stays behind, wherever it was writing.
void expect_no_temporary_files() {
    for (const auto& entry : fs::recursive_directory_iterator(fs::current_path()))
        EXPECT_NE(entry.path().filename().string().rfind(".norve", 0), 0u) << entry.path();
}

void read_only(const fs::path& dir) { fs::permissions(dir, fs::perms(0555)); }

std::string text_of(unsigned number) { return "Text of message " + std::to_string(number) + "\n"; }

// A packet of count messages of conference 1, subjects "Msg <first>" on, texts padded to size.
void write_packet(unsigned first, unsigned count, std::size_t text_size = 0) {
    qwk::PacketWriter packet("ABC", ".");
    for (unsigned i = first; i < first + count; ++i) {
        qwk::Message m;
        m.conference = 1;
        m.subject = "Msg " + std::to_string(i);
        m.text = text_of(i) + std::string(text_size, 'x') + "\n";
        packet.add_message(m);
    }
    fs::create_directories("qwk");
    packet.write("qwk/ABC.QWK");
}

// An area whose records carry the numbers given, with no texts.
void write_area(const std::vector<unsigned>& numbers) {
    std::string ctl = control_header();
    for (unsigned n : numbers) ctl += make_record({n, "Local", "All", "Old", "01-01-24", "10:00", 0, 18});
    write_file("area/MESSAGE.CTL", ctl);
    fs::create_directories("area/GTMSGS");
}

// The text of message number in its message file, as the import leaves it.
void append_message_text(unsigned number, const std::string& text) {
    std::string bytes = (number - 1) % 10 == 0 ? "" : "\r\n";
    bytes += "\x18SOM" + std::to_string((number - 1) % 10) + "\r\n" + crlf(text) + "\r\n tag\r\n";
    std::ofstream out("area/GTMSGS/" + message_file_name(static_cast<std::uint16_t>(number)), std::ios::binary | std::ios::app);
    out << bytes;
}

// MESSAGE.CTL grew by whole records from what it held, and no message number came twice;
// every message file holds each slot once. Gives the new records' numbers.
std::vector<unsigned> check_area(const std::string& before) {
    std::string after = read_file("area/MESSAGE.CTL");
    EXPECT_EQ((after.size() - before.size()) % 128, 0u) << "MESSAGE.CTL holds part of a record";
    EXPECT_EQ(after.substr(0, before.size()), before) << "what MESSAGE.CTL held was changed";
    std::set<unsigned> seen;
    std::vector<unsigned> added;
    std::vector<std::string> records = control_records("area/MESSAGE.CTL");
    for (std::size_t i = 1; i < records.size(); ++i)
        EXPECT_TRUE(seen.insert(record_number(records[i])).second) << "number used twice: " << record_number(records[i]);
    for (std::size_t at = before.size(); at + 128 <= after.size(); at += 128)
        added.push_back(record_number(after.substr(at, 128)));
    for (const auto& file : fs::directory_iterator("area/GTMSGS")) {
        std::string bytes = read_file(file.path());
        std::set<char> slots;
        for (std::size_t at = bytes.find("\x18SOM"); at != std::string::npos; at = bytes.find("\x18SOM", at + 1))
            EXPECT_TRUE(slots.insert(bytes[at + 4]).second) << file.path() << " holds a slot twice";
    }
    return added;
}

// Whether the message's text stands behind its marker line.
bool has_text(unsigned number) {
    std::string file = read_file("area/GTMSGS/" + message_file_name(static_cast<std::uint16_t>(number)));
    std::string marker = "\x18SOM" + std::to_string((number - 1) % 10) + "\r\n";
    std::size_t at = file.find(marker);
    return at != std::string::npos && file.compare(at + marker.size(), 16, "Text of message ") == 0;
}

void write_import_config() {
    write_file("norve.cnf", "qwk\nrep\nx\nx\nTest Board\nABC 1 x area\n");
    fs::create_directories("rep");
}

// The subject of a record, without the blanks that fill it.
std::string subject_of(const std::string& record) {
    std::string subject = record.substr(65, 28);
    subject = subject.substr(0, subject.find('\0'));
    return subject.substr(0, subject.find_last_not_of(' ') + 1);
}

// After a run that stopped: the packet is still there, and the next run stores what the
// stopped one did not store whole, so that the area holds what it held before and every
// message of the packet (first to first + count - 1) once, with its text.
void check_run_after(const std::string& before, unsigned first, unsigned count) {
    RunResult again = run_norve({"-i"});
    ASSERT_EQ(again.exit_code, 0) << again.output;
    std::vector<unsigned> added = check_area(before);
    std::vector<std::string> records = control_records("area/MESSAGE.CTL");
    std::multiset<std::string> subjects;
    for (std::size_t i = before.size() / 128; i < records.size(); ++i) subjects.insert(subject_of(records[i]));
    ASSERT_EQ(added.size(), count);
    for (unsigned n = first; n < first + count; ++n) EXPECT_EQ(subjects.count("Msg " + std::to_string(n)), 1u) << n;
    for (unsigned n : added) EXPECT_TRUE(has_text(n)) << n;
    EXPECT_FALSE(fs::exists("qwk/ABC.QWK"));
}

TEST(ImportFaults, ADiskThatFillsStopsTheRunWithWholeRecordsAndWholeMessages) {
    const struct {
        const char* what;
        std::vector<unsigned> numbers;
        int exit_code;
        std::size_t added, with_text;
    } cases[] = {
        // MESSAGE.CTL (95 records) takes one more record, then the disk is full.
        {"MESSAGE.CTL fills", [] { std::vector<unsigned> v; for (unsigned n = 11; n <= 104; ++n) v.push_back(n); return v; }(), 20, 1, 1},
        // The message file 00011.MES (four messages of 2 KB) takes one more, not two.
        {"a message file fills", {104}, 28, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_import_config();
        write_area(c.numbers);
        for (unsigned n = 101; n <= 104; ++n)
            append_message_text(n, text_of(n) + std::string(2000, 'o') + "\n");
        write_packet(105, 5, 2000);
        const std::string before = read_file("area/MESSAGE.CTL");
        RunResult r = run_norve({"-i"}, [] { limit_file_size(12288); });
        EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
        expect_no_temporary_files();
        std::vector<unsigned> added = check_area(before);
        ASSERT_EQ(added.size(), c.added);
        for (std::size_t i = 0; i < added.size(); ++i) {
            EXPECT_EQ(added[i], 105 + i);
            EXPECT_EQ(has_text(added[i]), i < c.with_text) << added[i];
        }
        check_run_after(before, 105, 5);
    }
}

// An area of count local messages, numbered from 1, with texts of text_size bytes.
void write_local_area(unsigned count, std::size_t text_size) {
    GtAreaBuilder area("area");
    for (unsigned n = 1; n <= count; ++n) {
        GtMessage m;
        m.number = static_cast<std::uint16_t>(n);
        m.subject = "Msg " + std::to_string(n);
        m.text = text_of(n) + std::string(text_size, 'y') + "\n";
        area.add(m);
    }
}

// Every message marked exchanged has been handed to the board once, and no other has.
void check_exported_once(unsigned count) {
    std::multiset<std::string> subjects = exported_subjects(".", "rep/ABC.REP");
    std::vector<std::string> records = control_records("area/MESSAGE.CTL");
    for (unsigned n = 1; n <= count; ++n) {
        bool marked = static_cast<std::uint8_t>(records[n][119]) == 18;
        EXPECT_EQ(subjects.count("Msg " + std::to_string(n)), marked ? 1u : 0u) << "message " << n;
    }
}

void write_export_config() {
    write_config("rep", "ABC 1 x area\n");
    fs::create_directories("rep");
}

// The reply file that the full disk cut short is kept with whole messages only, and only the
// messages in it are marked exchanged.
TEST(ExportFaults, ADiskThatFillsLosesNoMessageAndSendsNoneTwice) {
    TempDir dir;
    write_export_config();
    write_local_area(40, 3000);
    const std::string before = read_file("area/MESSAGE.CTL");
    RunResult r = run_norve({"-e"}, [] { limit_file_size(40000); });
    EXPECT_EQ(r.exit_code, 12) << r.output;
    expect_no_temporary_files();
    EXPECT_EQ(read_file("area/MESSAGE.CTL").size(), before.size());
    check_exported_once(40);
    RunResult again = run_norve({"-e"});
    ASSERT_EQ(again.exit_code, 0) << again.output;
    check_exported_once(40);
    EXPECT_EQ(exported_subjects(".", "rep/ABC.REP").size(), 40u);
}

TEST(ExportFaults, ADiskThatFillsWhileCarryingKeepsTheEarlierReply) {
    TempDir dir;
    write_export_config();
    write_local_area(40, 3000);
    fs::remove_all("rep");  // the first reply cannot be packed and is kept
    EXPECT_EQ(run_norve({"-e"}).exit_code, 12);
    const std::string kept = read_file("ABC.MSG");
    ASSERT_GT(kept.size(), 60000u);
    fs::create_directories("rep");
    RunResult full = run_norve({"-e"}, [] { limit_file_size(60000); });
    EXPECT_EQ(full.exit_code, 12) << full.output;
    EXPECT_EQ(read_file("ABC.MSG"), kept);
    RunResult again = run_norve({"-e"});
    ASSERT_EQ(again.exit_code, 0) << again.output;
    check_exported_once(40);
    EXPECT_EQ(exported_subjects(".", "rep/ABC.REP").size(), 40u);
}

TEST(ImportFaults, ReadOnlyFoldersLoseNothingAndImportNothingTwice) {
    const struct {
        const char* what;
        const char* folder;
        int exit_code;
        std::size_t added;  // records the first run appends
    } cases[] = {
        {"GTMSGS read-only: the message file cannot be made", "area/GTMSGS", 28, 1},
        {"the packet folder read-only: no archive copy, no deletion", "qwk", 32, 0},
        {"the working folder read-only: nothing can be unpacked", ".", 32, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_import_config();
        write_area({});
        write_packet(1, 3);
        write_file("norve.log", "");
        write_file("NORVE.LCK", "");  // a folder that cannot be written holds the lock file already
        open_tree_to_everyone();
        read_only(c.folder);
        const std::string before = read_file("area/MESSAGE.CTL");
        RunResult r = run_norve({"-i"}, give_up_root);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
        EXPECT_EQ(check_area(before).size(), c.added);
        open_tree_to_everyone();
        // The packet was kept: the next run stores what the first did not store whole.
        check_run_after(before, 1, 3);
    }
}

TEST(ExportFaults, AReadOnlyReplyFolderKeepsTheReplyForTheNextRun) {
    TempDir dir;
    write_export_config();
    write_local_area(5, 10);
    open_tree_to_everyone();
    read_only("rep");
    RunResult r = run_norve({"-e"}, give_up_root);
    EXPECT_EQ(r.exit_code, 12) << r.output;
    check_exported_once(5);
    open_tree_to_everyone();
    RunResult again = run_norve({"-e"});
    ASSERT_EQ(again.exit_code, 0) << again.output;
    check_exported_once(5);
    EXPECT_EQ(exported_subjects(".", "rep/ABC.REP").size(), 5u);
}

// Starts norve with the option, and kills it with SIGKILL once ready() holds (or lets it end).
int run_killed_when(const std::string& option, const std::function<bool()>& ready) {
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        execl(NORVE_BINARY, NORVE_BINARY, option.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (ready()) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(200);
    }
    return status;
}

std::size_t control_length() {
    struct stat st {};
    return stat("area/MESSAGE.CTL", &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// An import of a packet of 3,000 messages into an empty area, killed once the area holds this
// many new records; gives MESSAGE.CTL as it was before the run.
std::string import_killed_after(std::size_t records) {
    write_import_config();
    write_area({});
    write_packet(1, 3000);
    const std::string before = read_file("area/MESSAGE.CTL");
    run_killed_when("-i", [&] { return control_length() >= before.size() + records * 128; });
    return before;
}

TEST(ImportFaults, AKilledRunLeavesWholeRecordsAndTheNextRunGoesOn) {
    // Killed once the area holds this many new records: early, in the middle, near the end.
    for (std::size_t records : {0u, 1u, 250u, 1500u, 2999u}) {
        SCOPED_TRACE(records);
        TempDir dir;
        const std::string before = import_killed_after(records);
        std::vector<unsigned> added = check_area(before);
        // A message file's records go to the disk before its texts: only messages of the file
        // under way when the run was killed can lack their text.
        for (unsigned n : added) {
            if (!has_text(n)) {
                EXPECT_EQ((n - 1) / 10, (added.back() - 1) / 10) << n;
            }
        }
        check_run_after(before, 1, 3000);
    }
}

// As a power cut can leave an import: MESSAGE.CTL as long as the run made it, but its new
// records never written (NUL bytes), and NORVE.RCV without its notes of the messages, which are
// not synced; the texts on the disk, or as long as written and NUL bytes too. The next run
// takes the records of NUL bytes and what their texts left out and imports every message once.
TEST(ImportFaults, RecordsOfNulBytesThatAPowerCutLeftAreTakenOut) {
    for (auto [records, texts_lost] : {std::pair{1u, false}, {31u, false}, {250u, false}, {31u, true}, {250u, true}}) {
        SCOPED_TRACE(std::to_string(records) + (texts_lost ? " records, their texts lost" : " records"));
        TempDir dir;
        const std::string before = import_killed_after(records);
        write_file("area/MESSAGE.CTL", before + std::string(control_length() - before.size(), '\0'));
        const std::string received = read_file("area/NORVE.RCV");
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(received.data()), received.size());
        ASSERT_TRUE(ReceivedLog::parse(bytes).importing());
        fs::resize_file("area/NORVE.RCV", received_header_size + ReceivedLog::parse(bytes).size() * 8);
        if (texts_lost)
            for (const auto& file : fs::directory_iterator("area/GTMSGS"))
                write_file(file.path(), std::string(fs::file_size(file.path()), '\0'));
        check_run_after(before, 1, 3000);
    }
}

std::size_t exchanged_records() {
    std::size_t marked = 0;
    for (const std::string& record : control_records("area/MESSAGE.CTL"))
        marked += static_cast<std::uint8_t>(record[119]) == 18;
    return marked;
}

// Messages whose reply was still in the writer's memory at the kill stay new; those written
// and not yet marked are sent once.
TEST(ExportFaults, AKilledRunLosesNoMessageAndTheNextSendsNoneTwice) {
    for (std::size_t marked : {0u, 1u, 300u, 1999u}) {
        SCOPED_TRACE(marked);
        TempDir dir;
        write_export_config();
        write_local_area(2000, 20);
        run_killed_when("-e", [&] { return exchanged_records() >= marked; });
        RunResult again = run_norve({"-e"});
        ASSERT_EQ(again.exit_code, 0) << again.output;
        check_exported_once(2000);
        EXPECT_EQ(exported_subjects(".", "rep/ABC.REP").size(), 2000u);
    }
}

// What a power cut can leave of a reply file that had grown past its last sync: its length,
// with NUL bytes where its last messages were, and those messages not marked. The next export
// carries the messages up to the NUL bytes and exports the others anew: each is sent once,
// and no message of NUL bytes is sent. The cut falls in a text block, on a header block, and
// at a message's first text block.
TEST(ExportFaults, AReplyFileWhoseTailNeverReachedTheDiskIsCarriedUpToIt) {
    for (unsigned cut_in : {10u, 20u, 39u}) {
        SCOPED_TRACE(cut_in);
        for (std::size_t offset_in_message : {128u * 3 + 17, 0u, 128u}) {
            SCOPED_TRACE(offset_in_message);
            TempDir dir;
            write_export_config();
            write_local_area(40, 500);
            fs::remove_all("rep");
            EXPECT_EQ(run_norve({"-e"}).exit_code, 12);  // no reply directory: the reply is kept
            std::string reply = read_file("ABC.MSG");
            // Where message cut_in begins: behind the identification block and the messages before.
            std::size_t at = 128;
            for (unsigned n = 1; n < cut_in; ++n) at += 128 * std::stoul(reply.substr(at + 116, 6));
            at += offset_in_message;
            ASSERT_LT(at, reply.size());
            std::fill(reply.begin() + static_cast<std::ptrdiff_t>(at), reply.end(), '\0');
            test::write_file("ABC.MSG", reply);
            std::string control = read_file("area/MESSAGE.CTL");
            for (unsigned n = cut_in; n <= 40; ++n) control[n * 128 + 119] = 0;
            test::write_file("area/MESSAGE.CTL", control);
            fs::remove("area/NORVE.CTL");
            fs::create_directories("rep");
            RunResult again = run_norve({"-e"});
            ASSERT_EQ(again.exit_code, 0) << again.output;
            check_exported_once(40);
            EXPECT_EQ(exported_subjects(".", "rep/ABC.REP").size(), 40u);
        }
    }
}

TEST(ImportFaults, APacketThatVanishesMidRunLeavesWholeRecords) {
    const struct {
        const char* what;
        const char* folder;
        const char* name;
        std::uint32_t event;
    } cases[] = {
        {"the packet, once opened", "qwk", "ABC.QWK", IN_OPEN},
        {"MESSAGES.DAT, once unpacked", ".", "MESSAGES.DAT", IN_MOVED_TO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_import_config();
        write_area({});
        write_packet(1, 200);
        const std::string before = read_file("area/MESSAGE.CTL");
        RunResult r;
        {
            // The file is removed as soon as the event is seen for it, while the run works.
            const std::string path = std::string(c.folder) + "/" + c.name;
            OnFileEvent vanish(c.folder, c.name, c.event, [&] {
                unlink(path.c_str());
                return false;
            });
            r = run_norve({"-i"});
        }
        // Either the run got there first and imported all, or it met the loss: an ending
        // with code 4, or the board passed over and the packet kept (code 32).
        std::vector<unsigned> added = check_area(before);
        EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 4 || r.exit_code == 32) << r.output;
        EXPECT_TRUE(added.empty() || added.size() == 200u) << added.size();
        for (unsigned n : added) EXPECT_TRUE(has_text(n)) << n;
    }
}

}  // namespace
}  // namespace norve::test
