// Power cuts. Every write and flush that an import or an export sends to an ext4 file system
// is logged beneath it (a FUSE file under a loop device); from that log the disks a power cut
// could leave are built: each prefix of it, and, since the writes between two flushes may reach
// the disk in any order, subsets of the writes after a flush. Each such disk is mounted (its
// journal replayed, as at the next boot), the run is made again, and then every message of the
// packet stands once in its area, every local message in exactly one reply, and norve-info
// check finds nothing. A long log is replayed at a spread of cut points. Needs root, /dev/fuse
// and loop devices; skipped without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <linux/magic.h>
#include <sys/vfs.h>

#include "qwk_writer.hpp"
#include "support/exactly_once.hpp"
#include "support/logged_disk.hpp"
#include "support/loop_mount.hpp"
#include "support/reply_subjects.hpp"
#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t image_size = 32u << 20;
// Cut states replayed per run: prefixes of the log, and reordered writes after a flush.
constexpr std::size_t prefix_budget = 60;
constexpr std::size_t reorder_budget = 30;

// Why the test cannot run here, or empty.
std::string missing_means() {
    if (geteuid() != 0) return "needs root for loop devices and mounts";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "needs /dev/fuse";
    if (access("/dev/loop-control", R_OK | W_OK) != 0) return "needs loop devices (/dev/loop-control)";
    if (mkfs_ext4().empty()) return "needs mkfs.ext4 (e2fsprogs)";
    return {};
}

// A folder of the test's own, on the memory file system where there is one: a disk image is
// written there for every cut state.
class ScratchDir {
public:
    ScratchDir() {
        struct statfs info;
        const bool memory = statfs("/dev/shm", &info) == 0 && info.f_type == TMPFS_MAGIC;
        std::string pattern = ((memory ? fs::path("/dev/shm") : fs::temp_directory_path()) / "norve-cut-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

RunResult run_in(const fs::path& dir, const std::string& binary, const std::vector<std::string>& args) {
    return run_program(binary, args, [dir] {
        dup2(1, 2);
        if (chdir(dir.c_str()) != 0) _exit(126);
    });
}

// norve-info check finds nothing in each area.
void expect_clean(const fs::path& root, const std::vector<std::string>& areas) {
    for (const std::string& area : areas) {
        RunResult check = run_in(root, NORVE_INFO, {"check", area});
        EXPECT_EQ(check.exit_code, 0) << check.output;
        EXPECT_EQ(check.output, "");
    }
}

void configure(const fs::path& root, const std::string& conference_lines) {
    fs::create_directories(root / "qwk");
    fs::create_directories(root / "rep");
    write_file(root / "norve.cnf", "qwk\nrep\nunused\nunused\nPower Board\n" + conference_lines);
}

struct Scenario {
    std::string name;
    std::string option;                            // the run that the power cut stops, and made again
    std::function<void(const fs::path&)> prepare;  // the files before the run
    std::function<void(const fs::path&)> check;    // what holds once the run is made again
};

// ---- cut states

// A disk a power cut may leave: every write of the epochs (the stretches between two flushes)
// before `epoch` is on it, and of that epoch's the ones listed.
struct CutState {
    std::size_t epoch = 0;
    std::vector<std::size_t> writes;  // indexes into the log
    std::string what;
};

std::vector<std::vector<std::size_t>> epochs_of(const std::vector<DiskEvent>& log) {
    std::vector<std::vector<std::size_t>> epochs(1);
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].flush) epochs.emplace_back();
        else epochs.back().push_back(i);
    }
    return epochs;
}

// At most budget of the states, spread evenly over them, the first and the last kept.
std::vector<CutState> spread(const std::vector<CutState>& all, std::size_t budget) {
    if (all.size() <= budget) return all;
    std::vector<CutState> picked;
    for (std::size_t k = 0; k < budget; ++k) picked.push_back(all[k * (all.size() - 1) / (budget - 1)]);
    return picked;
}

// The cut states to replay, in log order: prefixes (half of them the moments just before a
// flush), then per epoch its last write alone, every second one, and a random half; `all` is
// how many there were to choose from.
std::vector<CutState> cut_states(const std::vector<DiskEvent>& log, std::size_t& all) {
    const std::vector<std::vector<std::size_t>> epochs = epochs_of(log);
    std::vector<CutState> prefixes{{0, {}, "before the first write"}}, before_flush, reordered;
    std::mt19937 random(17);
    for (std::size_t e = 0; e < epochs.size(); ++e) {
        const std::vector<std::size_t>& w = epochs[e];
        for (std::size_t j = 1; j <= w.size(); ++j) {
            prefixes.push_back({e, {w.begin(), w.begin() + static_cast<std::ptrdiff_t>(j)},
                                "the log up to its event " + std::to_string(w[j - 1])});
            if (j == w.size() && e + 1 < epochs.size()) before_flush.push_back(prefixes.back());
        }
        if (w.size() < 2) continue;
        std::vector<std::size_t> odd, half;
        for (std::size_t j = 0; j < w.size(); ++j) {
            if (j % 2 == 1) odd.push_back(w[j]);
            if (random() % 2 == 1) half.push_back(w[j]);
        }
        const std::string after = "of the " + std::to_string(w.size()) + " writes after flush " + std::to_string(e) + ": ";
        reordered.push_back({e, {w.back()}, after + "only the last"});
        reordered.push_back({e, odd, after + "every second"});
        reordered.push_back({e, half, after + "a random half"});
    }
    all = prefixes.size() + reordered.size();
    std::vector<CutState> picked = spread(before_flush, prefix_budget / 2);
    for (const CutState& state : spread(prefixes, prefix_budget - picked.size())) {
        auto same = [&](const CutState& s) { return s.epoch == state.epoch && s.writes == state.writes; };
        if (std::none_of(picked.begin(), picked.end(), same)) picked.push_back(state);
    }
    std::sort(picked.begin(), picked.end(), [](const CutState& a, const CutState& b) {
        return a.epoch != b.epoch ? a.epoch < b.epoch : a.writes.size() < b.writes.size();
    });
    for (const CutState& state : spread(reordered, reorder_budget)) picked.push_back(state);
    return picked;
}

void lay_down(std::vector<char>& image, const DiskEvent& write) {
    std::copy(write.bytes.begin(), write.bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(write.offset));
}

// Writes the image, leaving its blocks of zeros as holes: most of a fresh file system is zeros.
void write_image(const fs::path& path, const std::vector<char>& image) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(image.size())), 0);
    const std::size_t block = LoggedDisk::block_size;
    for (std::size_t at = 0; at < image.size(); at += block) {
        const char* bytes = image.data() + at;
        if (std::all_of(bytes, bytes + block, [](char c) { return c == 0; })) continue;
        ASSERT_EQ(::pwrite(fd, bytes, block, static_cast<off_t>(at)), static_cast<ssize_t>(block));
    }
    ::close(fd);
}

// ---- the sweep

// Prepares the scenario on a fresh file system, makes its run on the logged disk, then
// replays the cut states, each run again and checked; stops at the first state that fails.
void sweep_power_cuts(const Scenario& scenario) {
    const auto started = std::chrono::steady_clock::now();
    ScratchDir scratch;
    const fs::path start_image = scratch.path() / "start.img", cut_image = scratch.path() / "cut.img";
    const fs::path root = scratch.path() / "disk";
    ASSERT_EQ(make_ext4(start_image, image_size), "");
    {
        Ext4Mount mount(start_image, root);
        if (mount.denied()) GTEST_SKIP() << "the system does not let the test mount ext4: " << mount.error();
        ASSERT_EQ(mount.error(), "");
        scenario.prepare(root);
        if (testing::Test::HasFatalFailure()) return;
    }
    std::vector<char> start(image_size);
    std::ifstream(start_image, std::ios::binary).read(start.data(), static_cast<std::streamsize>(start.size()));

    std::vector<DiskEvent> log;
    {
        LoggedDisk disk(start, scratch.path() / "fuse");
        ASSERT_TRUE(disk.ok()) << "the FUSE file system of the logged disk cannot be mounted";
        {
            Ext4Mount mount(disk.file(), root);
            ASSERT_EQ(mount.error(), "");
            // Write-back at any moment, as other work on the same disk causes it: the disk is
            // synced every few milliseconds while the run goes on.
            std::atomic<bool> running = true;
            std::thread writeback([&] {
                const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                while (running) {
                    ::syncfs(fd);
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                }
                ::close(fd);
            });
            RunResult run = run_in(root, NORVE_BINARY, {scenario.option});
            running = false;
            writeback.join();
            ASSERT_EQ(run.exit_code, 0) << run.output;
        }
        log = disk.log();
    }
    const std::size_t flushes = static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const DiskEvent& e) { return e.flush; }));
    ASSERT_GT(flushes, 0u) << "no flush reached the logged disk";

    std::size_t candidates = 0;
    const std::vector<CutState> states = cut_states(log, candidates);
    const std::vector<std::vector<std::size_t>> epochs = epochs_of(log);
    // The disk as it stands at the start of an epoch, carried on from state to state.
    std::vector<char> durable = start;
    std::size_t durable_epoch = 0;
    std::size_t replayed = 0;
    for (const CutState& state : states) {
        SCOPED_TRACE(scenario.name + ", cut state " + std::to_string(replayed + 1) + " (" + state.what + ")");
        if (state.epoch < durable_epoch) {
            durable = start;
            durable_epoch = 0;
        }
        for (; durable_epoch < state.epoch; ++durable_epoch)
            for (std::size_t i : epochs[durable_epoch]) lay_down(durable, log[i]);
        std::vector<char> image = durable;
        for (std::size_t i : state.writes) lay_down(image, log[i]);
        write_image(cut_image, image);
        {
            Ext4Mount mount(cut_image, root);
            ASSERT_EQ(mount.error(), "") << "the disk of this cut does not mount";
            RunResult again = run_in(root, NORVE_BINARY, {scenario.option});
            EXPECT_EQ(again.exit_code, 0) << again.output;
            scenario.check(root);
        }
        ++replayed;
        if (testing::Test::HasFailure()) break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("[power cut] %s: %zu cut states replayed of %zu, from a log of %zu writes and %zu flushes, in %.1f s\n",
                scenario.name.c_str(), replayed, candidates, log.size() - flushes, flushes, seconds);
}

// ---- the scenarios

// A packet of 3,000 messages for three areas: one with local messages, one empty, one not
// made yet.
TEST(PowerCut, AnImportCutOffAnywhereAndRunAgainStoresEveryMessageOnce) {
    if (std::string why = missing_means(); !why.empty()) GTEST_SKIP() << why;
    struct Conference {
        std::uint16_t number;
        const char* area;
        const char* prefix;
        unsigned count;
    };
    static constexpr Conference conferences[] = {{1, "one", "One", 1200}, {2, "two", "Two", 1000}, {3, "new", "New", 800}};
    constexpr unsigned locals = 50;
    Scenario import{"import", "-i",
                    [](const fs::path& root) {
                        configure(root, "ABC 1 x one\nABC 2 x two\nABC 3 x new\n");
                        add_local_messages(root / "one", 1, locals);
                        GtAreaBuilder{root / "two"};
                        fs::create_directories(root / "new");
                        qwk::PacketWriter packet("ABC", root.string());
                        for (unsigned i = 1; i <= 1200; ++i) {
                            for (const Conference& c : conferences) {
                                if (i > c.count) continue;
                                qwk::Message m;
                                m.conference = c.number;
                                m.subject = std::string(c.prefix) + " " + std::to_string(i);
                                m.text = text_for(m.subject) + std::string(200 + i % 300, 'x') + "\n";
                                packet.add_message(m);
                            }
                        }
                        packet.write((root / "qwk" / "ABC.QWK").string());
                    },
                    [](const fs::path& root) {
                        EXPECT_FALSE(fs::exists(root / "qwk" / "ABC.QWK")) << "the packet is still there";
                        for (const Conference& c : conferences) {
                            SCOPED_TRACE(c.area);
                            std::vector<std::string> expected = names(c.prefix, 1, c.count);
                            if (c.number == 1) expected = joined(names("Local", 1, locals), expected);
                            expect_each_once(area_messages(root / c.area), expected);
                        }
                        expect_clean(root, {"one", "two", "new"});
                    }};
    sweep_power_cuts(import);
}

// Two boards' areas of new local messages; the first board's reply packet of earlier ones
// waits for its upload, the second board has none.
TEST(PowerCut, AnExportCutOffAnywhereAndRunAgainSendsEveryMessageOnce) {
    if (std::string why = missing_means(); !why.empty()) GTEST_SKIP() << why;
    Scenario exporting{"export", "-e",
                       [](const fs::path& root) {
                           configure(root, "ABC 1 x one\nXYZ 2 x two\n");
                           add_local_messages(root / "one", 1, 500, 300);
                           add_local_messages(root / "two", 1, 800, 300, "Other");
                           configure(root, "ABC 1 x one\n");
                           RunResult first = run_in(root, NORVE_BINARY, {"-e"});
                           ASSERT_EQ(first.exit_code, 0) << first.output;
                           ASSERT_TRUE(fs::exists(root / "rep" / "ABC.REP"));
                           configure(root, "ABC 1 x one\nXYZ 2 x two\n");
                           add_local_messages(root / "one", 501, 700, 300);
                       },
                       [](const fs::path& root) {
                           // The packets are uploaded and removed; an export after it sends
                           // nothing that they held.
                           std::multiset<std::string> abc = exported_subjects(root, root / "rep" / "ABC.REP", "ABC");
                           std::multiset<std::string> xyz = exported_subjects(root, root / "rep" / "XYZ.REP", "XYZ");
                           fs::remove(root / "rep" / "ABC.REP");
                           fs::remove(root / "rep" / "XYZ.REP");
                           RunResult after_upload = run_in(root, NORVE_BINARY, {"-e"});
                           EXPECT_EQ(after_upload.exit_code, 0) << after_upload.output;
                           abc.merge(exported_subjects(root, root / "rep" / "ABC.REP", "ABC"));
                           xyz.merge(exported_subjects(root, root / "rep" / "XYZ.REP", "XYZ"));
                           expect_each_once(abc, names("Local", 1, 1200));
                           expect_each_once(xyz, names("Other", 1, 800));
                           expect_clean(root, {"one", "two"});
                       }};
    sweep_power_cuts(exporting);
}

}  // namespace
}  // namespace norve::test
