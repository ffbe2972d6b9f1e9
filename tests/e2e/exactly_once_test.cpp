// Whole runs of the built program as a sysop's machine treats a door: runs killed at many
// moments and run again, runs started together, a packet replaced while it is imported, a disk
// that fills. Whatever happened, once a run has gone to the end every message of a packet stands
// in its area exactly once with its text, and every local message stands in exactly one reply
// packet. One checker judges both directions.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "export/reply_expect.hpp"
#include "qwk_writer.hpp"
#include "support/exactly_once.hpp"
#include "support/file_event.hpp"
#include "support/gt_area_builder.hpp"
#include "support/gt_files.hpp"
#include "support/reply_subjects.hpp"
#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"
#include "stores/received_log.hpp"
#include "stores/unwritable.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

// The endings a run chooses when it could not do all it was asked.
constexpr int packet_kept_exit = 32;    // a packet was kept: damaged, not archived, not unpacked
constexpr int run_locked_exit = 36;     // another run held the working directory or an area
constexpr std::string_view locked_line = "Another norve run is using ";

// ---- packets and areas

// A packet <dir>/ABC.QWK of conference 1, a message per subject; text_size pads each text.
void write_packet(const fs::path& dir, const std::vector<std::string>& subjects, std::size_t text_size = 0,
                  std::size_t extra_entry = 0) {
    fs::create_directories(dir);
    qwk::PacketWriter packet("ABC", dir.string());
    for (const std::string& subject : subjects) {
        qwk::Message m;
        m.conference = 1;
        m.subject = subject;
        m.text = text_for(subject) + std::string(text_size, 'x') + "\n";
        packet.add_message(m);
    }
    std::vector<qwk::ZipEntry> entries = packet.entries();
    if (extra_entry > 0) {
        // A bulletin that cannot be compressed: only the packet grows, not what is unpacked.
        std::mt19937 random(7);
        std::string bulletin(extra_entry, '\0');
        for (char& c : bulletin) c = static_cast<char>(random());
        entries.push_back(qwk::bytes_entry("BLT-0.1", bulletin));
        entries.back().stored = true;
    }
    qwk::write_zip((dir / "ABC.QWK").string(), entries);
}

// Records of an area without text, to fill MESSAGE.CTL.
void add_records_without_text(const fs::path& area, unsigned first, unsigned count) {
    if (!fs::exists(area / "MESSAGE.CTL")) GtAreaBuilder{area};
    std::string records;
    for (unsigned n = first; n < first + count; ++n)
        records += make_record({n, "Local", "All", "Old", "01-01-24", "10:00", 0, 18});
    std::ofstream(area / "MESSAGE.CTL", std::ios::binary | std::ios::app) << records;
}

// Every local message of the area is marked exchanged and stands in exactly one packet.
void expect_exported_once(const fs::path& wd, const fs::path& area, const fs::path& rep, unsigned locals) {
    EXPECT_EQ(marked_records(area), control_records(area / "MESSAGE.CTL").size() - 1) << "a message stayed new";
    expect_each_once(exported_subjects(wd, rep), names("Local", 1, locals));
}

// No file of a run is left behind in the folder beyond those named.
void expect_only(const fs::path& dir, const std::set<std::string>& allowed) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(allowed.contains(name)) << "left in " << dir << ": " << name;
    }
}

void write_board_config(const fs::path& wd, const std::string& area) {
    fs::create_directories(wd / "rep");
    std::ofstream(wd / "norve.cnf", std::ios::binary | std::ios::trunc)
        << "qwk\nrep\nunused\nunused\nTest Board\nABC 1 x " << area << "\n";
}

// ---- runs

// Holds started runs back until all of them are there: each waits for the end of a pipe.
struct Barrier {
    int read_end = -1, write_end = -1;
};

// A run started in a child, its output into an unnamed file, held back until its barrier is
// released.
class StartedRun {
public:
    StartedRun(const fs::path& wd, const std::string& option, Barrier barrier = {})
        : output_(open(fs::temp_directory_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)) {
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(wd.c_str()) != 0) _exit(126);
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
            dup2(output_, 1);
            char go = 0;
            if (barrier.write_end >= 0) close(barrier.write_end);
            if (barrier.read_end >= 0 && read(barrier.read_end, &go, 1) < 0) _exit(125);
            execl(NORVE_BINARY, NORVE_BINARY, option.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    pid_t pid() const { return pid_; }
    // Waits for the end: the exit code, -1 when killed.
    RunResult wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        RunResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
        char buffer[4096];
        ssize_t n;
        for (off_t at = 0; (n = pread(output_, buffer, sizeof buffer, at)) > 0; at += n)
            result.output.append(buffer, static_cast<std::size_t>(n));
        return result;
    }
    StartedRun(StartedRun&& other) noexcept : output_(std::exchange(other.output_, -1)), pid_(other.pid_) {}
    ~StartedRun() {
        if (output_ >= 0) close(output_);
    }

private:
    int output_;
    pid_t pid_;
};

// Runs started together: all of them are held until every one is forked.
std::vector<RunResult> run_together(const std::vector<std::pair<fs::path, std::string>>& runs) {
    int ends[2];
    if (pipe(ends) != 0) return {};
    std::vector<StartedRun> started;
    for (const auto& [wd, option] : runs) started.emplace_back(wd, option, Barrier{ends[0], ends[1]});
    close(ends[0]);
    close(ends[1]);  // every child's read ends at once
    std::vector<RunResult> results;
    for (StartedRun& run : started) results.push_back(run.wait());
    return results;
}

RunResult run_in(const fs::path& wd, const std::string& option) { return StartedRun(wd, option).wait(); }

// A run that lost the race for a lock says so and changed nothing; it is run again alone.
void rerun_if_locked(const fs::path& wd, const std::string& option, const RunResult& first) {
    if (first.exit_code == 0) return;
    EXPECT_EQ(first.exit_code, run_locked_exit) << first.output;
    EXPECT_NE(first.output.find(locked_line), std::string::npos) << first.output;
    RunResult again = run_in(wd, option);
    EXPECT_EQ(again.exit_code, 0) << again.output;
}

// Starts a run in wd and kills it with SIGKILL once ready() holds (or lets it end).
void run_killed_when(const fs::path& wd, const std::string& option, const std::function<bool()>& ready) {
    StartedRun run(wd, option);
    int status = 0;
    while (waitpid(run.pid(), &status, WNOHANG) == 0) {
        if (ready()) {
            kill(run.pid(), SIGKILL);
            break;
        }
        usleep(100);
    }
    run.wait();
}

std::size_t file_size_or_0(const fs::path& path) {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::size_t>(size);
}

bool any_entry_starting(const fs::path& dir, const std::string& prefix) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().filename().string().starts_with(prefix)) return true;
    return false;
}

constexpr int kill_moments = 20;

// ---- the sweeps

// Killed at twenty moments, from the start through unpacking and archiving, then at records
// spread over the whole conference, then at its end; after each a run to the end.
TEST(KillSweep, AnImportKilledAnywhereAndRunAgainStoresEveryMessageOnce) {
    constexpr unsigned count = 3000;
    for (int moment = 0; moment < kill_moments; ++moment) {
        SCOPED_TRACE(moment);
        TempDir dir;
        write_board_config(".", "area");
        GtAreaBuilder{"area"};
        write_packet("qwk", names("Msg", 1, count));
        const std::size_t start = file_size_or_0("area/MESSAGE.CTL");
        std::function<bool()> ready;
        if (moment == 0) ready = [] { return true; };
        else if (moment == 1) ready = [] { return fs::exists("MESSAGES.DAT"); };
        else if (moment == 2) ready = [] { return fs::exists("qwk/ABC.Q01"); };
        else {
            const std::size_t records = (moment - 2) * count / (kill_moments - 3);
            ready = [=] { return file_size_or_0("area/MESSAGE.CTL") >= start + records * 128; };
        }
        run_killed_when(".", "-i", ready);
        RunResult again = run_norve({"-i"});
        ASSERT_EQ(again.exit_code, 0) << again.output;
        expect_each_once(area_messages("area"), names("Msg", 1, count));
        EXPECT_FALSE(fs::exists("qwk/ABC.QWK"));
        expect_only(".", {"norve.cnf", "norve.log", "NORVE.LCK", "MESSAGES.DAT", "qwk", "rep", "area"});
        expect_only("qwk", {"ABC.Q01"});
    }
}

// A power cut can leave message files whose lengths reached the disk and their bytes did not:
// after a kill, the tail of one message file and the whole of another are zeroed, keeping their
// lengths. The next run imports those messages, and everything noted behind them, again.
TEST(KillSweep, AnImportKilledWithMessageBytesZeroedKeepingLengthsImportsThemAgain) {
    constexpr unsigned count = 3000;
    TempDir dir;
    write_board_config(".", "area");
    GtAreaBuilder{"area"};
    write_packet("qwk", names("Msg", 1, count));
    const std::size_t start = file_size_or_0("area/MESSAGE.CTL");
    run_killed_when(".", "-i", [=] { return file_size_or_0("area/MESSAGE.CTL") >= start + 1500 * 128; });
    ASSERT_LT(file_size_or_0("area/MESSAGE.CTL"), start + count * 128) << "the run was not cut off";
    auto zero_from = [](const fs::path& file, std::size_t from) {
        std::string bytes = read_file(file);
        ASSERT_GT(bytes.size(), from);
        bytes.replace(from, std::string::npos, std::string(bytes.size() - from, '\0'));
        write_file(file, bytes);
    };
    zero_from("area/GTMSGS/00050.MES", file_size_or_0("area/GTMSGS/00050.MES") / 2);
    zero_from("area/GTMSGS/00100.MES", 0);
    RunResult again = run_norve({"-i"});
    ASSERT_EQ(again.exit_code, 0) << again.output;
    expect_each_once(area_messages("area"), names("Msg", 1, count));
}

// The same for the export, with and without an earlier reply packet waiting for its upload.
TEST(KillSweep, AnExportKilledAnywhereAndRunAgainSendsEveryMessageOnce) {
    constexpr unsigned count = 2000;
    for (bool waiting : {false, true}) {
        for (int moment = 0; moment < kill_moments; ++moment) {
            SCOPED_TRACE(std::string(waiting ? "a reply packet waits, " : "") + "moment " + std::to_string(moment));
            TempDir dir;
            write_board_config(".", "area");
            const unsigned first_new = waiting ? count / 2 + 1 : 1;
            if (waiting) {
                add_local_messages("area", 1, count / 2);
                ASSERT_EQ(run_norve({"-e"}).exit_code, 0);
            }
            add_local_messages("area", first_new, count - first_new + 1);
            const std::size_t before = marked_records("area");
            std::function<bool()> ready;
            if (moment == 0) ready = [] { return true; };
            else if (moment == 1) ready = [] { return any_entry_starting(".", "ABC.MSG"); };
            else {
                const std::size_t marks = before + (moment - 1) * (count - before) / (kill_moments - 2);
                ready = [=] { return marked_records("area") >= marks; };
            }
            run_killed_when(".", "-e", ready);
            RunResult again = run_norve({"-e"});
            ASSERT_EQ(again.exit_code, 0) << again.output;
            expect_exported_once(".", "area", "rep/ABC.REP", count);
            expect_only(".", {"norve.cnf", "norve.log", "NORVE.LCK", "rep", "area"});
        }
    }
}

// ---- runs started together

TEST(ConcurrentRuns, TwoImportsIntoOneAreaUseNoNumberTwice) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        GtAreaBuilder{"area"};
        for (const char* wd : {"one", "two"}) {
            write_board_config(wd, "../area");
            write_packet(fs::path(wd) / "qwk", names(wd, 1, 600));
        }
        std::vector<RunResult> results = run_together({{"one", "-i"}, {"two", "-i"}});
        rerun_if_locked("one", "-i", results[0]);
        rerun_if_locked("two", "-i", results[1]);
        expect_each_once(area_messages("area"), joined(names("one", 1, 600), names("two", 1, 600)));
    }
}

TEST(ConcurrentRuns, TwoExportsOfOneWorkingDirectorySendEveryMessageOnce) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        write_board_config("wd", "../area");
        add_local_messages("area", 1, 2000);
        std::vector<RunResult> results = run_together({{"wd", "-e"}, {"wd", "-e"}});
        rerun_if_locked("wd", "-e", results[0]);
        rerun_if_locked("wd", "-e", results[1]);
        expect_exported_once("wd", "area", "wd/rep/ABC.REP", 2000);
    }
}

TEST(ConcurrentRuns, AnImportBesideAnExportOfTheSameArea) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        add_local_messages("area", 1, 1000);
        write_board_config("in", "../area");
        write_board_config("out", "../area");
        write_packet("in/qwk", names("Remote", 1, 1000));
        std::vector<RunResult> results = run_together({{"in", "-i"}, {"out", "-e"}});
        rerun_if_locked("in", "-i", results[0]);
        rerun_if_locked("out", "-e", results[1]);
        expect_each_once(area_messages("area"), joined(names("Local", 1, 1000), names("Remote", 1, 1000)));
        // Imported messages are never sent back.
        expect_each_once(exported_subjects("out", "out/rep/ABC.REP"), names("Local", 1, 1000));
    }
}

// Two working directories whose norve.cnf name one board, the same area and the same reply
// directory (two cron jobs, or the menu beside one): started together and a little apart, with
// and without a reply packet waiting, every local message is in exactly one reply once both are
// done. The reply packet is locked from its carrying to its packing, so the later run waits for
// the earlier one or ends with 36 having changed nothing.
TEST(ConcurrentRuns, TwoExportsOfOneBoardFromTwoWorkingDirectoriesSendEveryMessageOnce) {
    // Texts large enough that packing takes a while: the moment when the other run could carry
    // the packet that is about to be replaced.
    constexpr unsigned count = 1000;
    constexpr std::size_t text_size = 12000;
    for (bool waiting : {false, true}) {
        for (int apart_ms : {0, 0, 2, 5, 15}) {
            SCOPED_TRACE(std::string(waiting ? "a reply packet waits, " : "") + "started " +
                         std::to_string(apart_ms) + " ms apart");
            TempDir dir;
            fs::create_directories("rep");
            for (const char* wd : {"one", "two"}) {
                fs::create_directories(wd);
                std::ofstream(fs::path(wd) / "norve.cnf", std::ios::binary)
                    << "qwk\n../rep\nunused\nunused\nTest Board\nABC 1 x ../area\n";
            }
            unsigned first_new = 1;
            if (waiting) {
                add_local_messages("area", 1, count / 2, text_size);
                ASSERT_EQ(run_in("one", "-e").exit_code, 0);
                first_new = count / 2 + 1;
            }
            add_local_messages("area", first_new, count - first_new + 1, text_size);
            std::vector<RunResult> results;
            if (apart_ms == 0) {
                results = run_together({{"one", "-e"}, {"two", "-e"}});
            } else {
                StartedRun one("one", "-e");
                usleep(static_cast<useconds_t>(apart_ms) * 1000);
                StartedRun two("two", "-e");
                results = {one.wait(), two.wait()};
            }
            rerun_if_locked("one", "-e", results[0]);
            rerun_if_locked("two", "-e", results[1]);
            EXPECT_EQ(marked_records("area"), count) << "a message stayed new";
            std::multiset<std::string> sent = exported_subjects("one", "rep/ABC.REP");
            if (fs::exists("two/ABC.MSG")) add_reply_subjects(read_file("two/ABC.MSG"), sent);
            expect_each_once(sent, names("Local", 1, count));
        }
    }
}

// ---- locks

// While another run holds the working directory or the area, a run waits a little, then says
// which and ends with its own code; the area is as it was and the packet still there.
TEST(Locks, ARunThatCannotGetALockSaysWhichAndChangesNothing) {
    const struct {
        const char* option;
        const char* locked;  // the file held by the other run
        const char* which;   // what the line names; none for the working directory
    } cases[] = {
        {"-i", "NORVE.LCK", nullptr},
        {"-i", "area/MESSAGE.CTL", "area"},
        {"-e", "NORVE.LCK", nullptr},
        {"-e", "area/MESSAGE.CTL", "area"},
        {"-e", "rep/ABC.REP.LCK", "rep/ABC.REP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.locked);
        TempDir dir;
        write_board_config(".", "area");
        add_local_messages("area", 1, 5);
        write_packet("qwk", names("Msg", 1, 5));
        const std::string area = read_file("area/MESSAGE.CTL"), packet = read_file("qwk/ABC.QWK");
        int held = open(c.locked, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        RunResult r = run_norve({c.option});
        close(held);
        EXPECT_EQ(r.exit_code, run_locked_exit) << r.output;
        const std::string which = c.which ? std::string(c.which) : fs::current_path().string();
        EXPECT_NE(r.output.find(std::string(locked_line) + which + "\n"), std::string::npos) << r.output;
        EXPECT_EQ(read_file("area/MESSAGE.CTL"), area);
        EXPECT_EQ(read_file("qwk/ABC.QWK"), packet);
        // Once the other run is done, the run goes through.
        EXPECT_EQ(run_norve({c.option}).exit_code, 0);
    }
}

// A lock of the reply packet that cannot be taken (its lock file a link that leads nowhere)
// never lets the packet be packed over: the reply is kept for the next export, as when the
// reply directory cannot be written, and the waiting packet stays as it was.
TEST(Locks, AReplyPacketThatCannotBeLockedIsNotPackedOver) {
    TempDir dir;
    write_board_config(".", "area");
    add_local_messages("area", 1, 10);
    ASSERT_EQ(run_norve({"-e"}).exit_code, 0);
    const std::string waiting = read_file("rep/ABC.REP");
    add_local_messages("area", 11, 10);
    fs::remove("rep/ABC.REP.LCK");
    fs::create_symlink("nowhere", "rep/ABC.REP.LCK");
    RunResult r = run_norve({"-e"});
    EXPECT_EQ(r.exit_code, 12) << r.output;
    EXPECT_NE(r.output.find("Unable to lock rep/ABC.REP.LCK\n"), std::string::npos) << r.output;
    EXPECT_EQ(read_file("rep/ABC.REP"), waiting);
    EXPECT_TRUE(fs::is_symlink("rep/ABC.REP.LCK"));
    expect_exported_once(".", "area", "rep/ABC.REP", 20);
    fs::remove("rep/ABC.REP.LCK");
    RunResult again = run_norve({"-e"});
    EXPECT_EQ(again.exit_code, 0) << again.output;
    expect_exported_once(".", "area", "rep/ABC.REP", 20);
    EXPECT_FALSE(fs::exists("ABC.MSG"));
}

// ---- stray files

// A NORVE.RCV that is not the area's own is taken as damaged and cuts nothing: the area holds
// 1,000 imported messages, its NORVE.RCV is replaced by one of an import cut off after some
// 300 records, or the area's files are no longer those its NORVE.RCV names; the next import
// keeps every message and adds the new ones.
TEST(StrayFiles, ANorveRcvThatIsNotTheAreasOwnCutsNothing) {
    enum class Stray { other_area, restored_area, other_file_system };
    for (Stray stray : {Stray::other_area, Stray::restored_area, Stray::other_file_system}) {
        SCOPED_TRACE(static_cast<int>(stray));
        TempDir dir;
        fs::path area = "area";
        if (stray == Stray::other_file_system) {
            if (!fs::is_directory("/dev/shm") || fs::status("/dev/shm").type() != fs::file_type::directory)
                GTEST_SKIP() << "no /dev/shm";
            std::string shm = "/dev/shm/norve-test-XXXXXX";
            ASSERT_NE(mkdtemp(shm.data()), nullptr);
            area = fs::path(shm) / "area";
        }
        write_board_config(".", "area");
        GtAreaBuilder{"area"};
        write_packet("qwk", names("Msg", 1, 1000));
        ASSERT_EQ(run_norve({"-i"}).exit_code, 0);
        if (stray == Stray::other_area) {
            fs::create_directories("donor");
            write_board_config("donor", "area");
            GtAreaBuilder{"donor/area"};
            write_packet("donor/qwk", names("Other", 1, 1000), 40);
            run_killed_when("donor", "-i", [] { return file_size_or_0("donor/area/MESSAGE.CTL") >= 128 + 300 * 128; });
            fs::copy_file("donor/area/NORVE.RCV", "area/NORVE.RCV", fs::copy_options::overwrite_existing);
        } else if (stray == Stray::restored_area) {
            // The area's MESSAGE.CTL comes back from a backup as a new file.
            fs::copy_file("area/MESSAGE.CTL", "MESSAGE.BAK");
            fs::rename("MESSAGE.BAK", "area/MESSAGE.CTL");
        } else {
            fs::copy("area", area, fs::copy_options::recursive);
            fs::remove_all("area");
            write_board_config(".", area.string());
        }
        write_packet("qwk", names("New", 1, 5));
        RunResult r = run_norve({"-i"});
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_NE(r.output.find("NORVE.RCV damaged: begun afresh"), std::string::npos) << r.output;
        expect_each_once(area_messages(area), joined(names("Msg", 1, 1000), names("New", 1, 5)));
        if (stray == Stray::other_file_system) fs::remove_all(area.parent_path());
    }
}

// The number of the disk an area stands on can change from one boot to the next: a NORVE.RCV
// of an import cut off after some 300 records, rewritten as if the disk had another number,
// is still the area's own, and the next import settles it and stores every message once.
TEST(StrayFiles, ANorveRcvStaysTheAreasOwnWhenItsDiskGetsAnotherNumber) {
    TempDir dir;
    write_board_config(".", "area");
    GtAreaBuilder{"area"};
    write_packet("qwk", names("Msg", 1, 1000), 40);
    run_killed_when(".", "-i", [] { return file_size_or_0("area/MESSAGE.CTL") >= 128 + 300 * 128; });
    const std::string saved = read_file("area/NORVE.RCV");
    ReceivedLog log = ReceivedLog::parse(std::span(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size()));
    ASSERT_TRUE(log.importing());
    ControlMark mark = log.mark();
    mark.device ^= 0x5a5a;
    log.set_mark(mark);
    const std::vector<std::uint8_t> bytes = log.file_bytes();
    // The notes of the messages stay behind the header and fingerprints.
    write_file("area/NORVE.RCV", std::string(bytes.begin(), bytes.end()) + saved.substr(bytes.size()));
    RunResult r = run_norve({"-i"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("damaged"), std::string::npos) << r.output;
    expect_each_once(area_messages("area"), names("Msg", 1, 1000));
}

// A NORVE.LCK that cannot be locked for any reason ends the run as one that another run holds:
// no run goes on unlocked.
TEST(Locks, ALockFileThatCannotBeLockedEndsTheRunLikeAHeldOne) {
    const struct {
        const char* what;
        std::function<void()> make;
        bool as_user;  // run as a user that file permissions hold
    } cases[] = {
        {"a directory", [] { fs::create_directory("NORVE.LCK"); }, false},
        {"a dangling link", [] { fs::create_symlink("nowhere", "NORVE.LCK"); }, false},
        {"a FIFO", [] { ASSERT_EQ(mkfifo("NORVE.LCK", 0666), 0); }, false},
        {"unreadable", [] { write_file("NORVE.LCK", ""); }, true},
    };
    for (const auto& c : cases) {
        for (const char* option : {"-i", "-e"}) {
            SCOPED_TRACE(std::string(c.what) + " " + option);
            TempDir dir;
            write_board_config(".", "area");
            add_local_messages("area", 1, 5);
            write_packet("qwk", names("Msg", 1, 5));
            c.make();
            if (c.as_user) {
                open_tree_to_everyone();
                fs::permissions("NORVE.LCK", fs::perms::none);
            }
            const std::string area = read_file("area/MESSAGE.CTL"), packet = read_file("qwk/ABC.QWK");
            RunResult r = run_norve({option}, c.as_user ? std::function<void()>(give_up_root) : std::function<void()>());
            EXPECT_EQ(r.exit_code, run_locked_exit) << r.output;
            EXPECT_NE(r.output.find("Unable to lock " + (fs::current_path() / "NORVE.LCK").string() + "\n"),
                      std::string::npos)
                << r.output;
            EXPECT_EQ(read_file("area/MESSAGE.CTL"), area);
            EXPECT_EQ(read_file("qwk/ABC.QWK"), packet);
        }
    }
}

// ---- a packet that changes under the run

TEST(ChangingPacket, APacketRenamedOverDuringTheImportIsImportedByTheNextRun) {
    TempDir dir;
    write_board_config(".", "area");
    GtAreaBuilder{"area"};
    write_packet("next", names("New", 1, 300));
    write_packet("qwk", names("Old", 1, 300));
    const std::string old_packet = read_file("qwk/ABC.QWK"), new_packet = read_file("next/ABC.QWK");
    fs::rename("next/ABC.QWK", "qwk/next.tmp");
    RunResult first;
    {
        // The new download is renamed over the packet as soon as the run opens the packet.
        OnFileEvent replace("qwk", "ABC.QWK", IN_OPEN, [] { return std::rename("qwk/next.tmp", "qwk/ABC.QWK") == 0; });
        first = run_norve({"-i"});
    }
    EXPECT_EQ(first.exit_code, 0) << first.output;
    expect_each_once(area_messages("area"), names("Old", 1, 300));
    EXPECT_EQ(read_file("qwk/ABC.Q01"), old_packet);
    EXPECT_EQ(read_file("qwk/ABC.QWK"), new_packet) << "the new packet was not kept";
    RunResult second = run_norve({"-i"});
    EXPECT_EQ(second.exit_code, 0) << second.output;
    expect_each_once(area_messages("area"), joined(names("Old", 1, 300), names("New", 1, 300)));
    EXPECT_FALSE(fs::exists("qwk/ABC.QWK"));
    EXPECT_EQ(read_file("qwk/ABC.Q02"), old_packet);
}

TEST(ChangingPacket, APacketImportedTwiceAddsNothingTheSecondTime) {
    TempDir dir;
    write_board_config(".", "area");
    add_local_messages("area", 1, 5);
    write_packet("qwk", names("Msg", 1, 40));
    ASSERT_EQ(run_norve({"-i"}).exit_code, 0);
    const std::string area = read_file("area/MESSAGE.CTL");
    fs::copy_file("qwk/ABC.Q01", "qwk/ABC.QWK");
    RunResult again = run_norve({"-i"});
    EXPECT_EQ(again.exit_code, 0) << again.output;
    EXPECT_NE(again.output.find("40 Messages already in area passed over"), std::string::npos) << again.output;
    EXPECT_NE(read_file("norve.log").find("40 Messages already in area passed over"), std::string::npos);
    EXPECT_EQ(read_file("area/MESSAGE.CTL"), area);
    EXPECT_FALSE(fs::exists("qwk/ABC.QWK"));
}

// ---- a disk that fills

void limit_file_size(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG instead
    rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(77);
}

// A file-size limit that only the files of one folder reach: the working directory's unpacked
// MESSAGES.DAT, the packet folder's archive copy, or one of the area's files. The run says what
// it kept; a run after space is freed stores every message once.
TEST(FullDisk, EachFolderFullThenARunAfterSpaceIsFreedStoresEveryMessageOnce) {
    const struct {
        const char* what;
        unsigned old_records;  // in the area before, without texts, numbered from 1
        unsigned first_local, old_messages;  // then local messages with texts of text_size
        unsigned messages;
        std::size_t text_size, extra_entry;
        rlim_t limit;
        int exit_code;
        const char* line;
    } cases[] = {
        {"the working directory: MESSAGES.DAT", 0, 0, 0, 200, 3000, 0, 300000, packet_kept_exit, "Unable to unpack"},
        {"the packet folder: ABC.Q01", 0, 0, 0, 200, 100, 600000, 300000, packet_kept_exit, "Unable to archive"},
        {"the area: MESSAGE.CTL", 6000, 0, 0, 400, 100, 0, 800000, 20, "Unable to write"},
        // 00011.MES holds four messages of 2 KB, and takes one more of the packet's five.
        {"the area: a message file", 0, 101, 4, 5, 2000, 0, 12288, 28, "Unable to write Message File"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_board_config(".", "area");
        GtAreaBuilder{"area"};
        add_records_without_text("area", 1, c.old_records);
        add_local_messages("area", c.first_local, c.old_messages, c.text_size);
        write_packet("qwk", names("Msg", 1, c.messages), c.text_size, c.extra_entry);
        RunResult full = run_norve({"-i"}, [&] { limit_file_size(c.limit); });
        EXPECT_EQ(full.exit_code, c.exit_code) << full.output;
        EXPECT_NE(full.output.find(c.line), std::string::npos) << full.output;
        EXPECT_TRUE(fs::exists("qwk/ABC.QWK")) << "the packet is gone before its mail is stored";
        RunResult again = run_norve({"-i"});
        ASSERT_EQ(again.exit_code, 0) << again.output;
        expect_each_once(area_messages("area", c.old_records + c.old_messages + 1), names("Msg", 1, c.messages));
        EXPECT_FALSE(fs::exists("qwk/ABC.QWK"));
        expect_only(".", {"norve.cnf", "norve.log", "NORVE.LCK", "MESSAGES.DAT", "qwk", "rep", "area"});
    }
}

}  // namespace
}  // namespace norve::test
