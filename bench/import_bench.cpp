// import_bench: how fast `norve -i` imports a large packet, against the floor of the same
// machine at the same moment.
//
// It writes one packet of --messages messages (100,000 by default; texts of 60 to 760 bytes,
// about 600 bytes of MESSAGES.DAT per message) spread over 20 conferences of one board, then,
// --runs times, imports it by running the built norve headless into 20 fresh GT areas and
// measures the floor: MESSAGES.DAT inflated out of the same packet with libzip into a file, and
// as many bytes as the import left in the areas written to one file, all put on the disk as the
// import puts what it stores. It prints each run and the
// medians: messages per second, the import's time over the floor's, the import's peak memory
// (the child's maxrss) and how many bytes it read with read calls: MESSAGES.DAT is mapped, so
// those are the packet's (inflated, then copied to .Q01) and the areas' MESSAGE.CTL.
//
//   import_bench [--messages N] [--runs R] [--norve PATH]
//   import_bench --prepare DIR [--messages N]   only writes the board into DIR, for profiling
//                                                (cd DIR && valgrind --tool=callgrind norve -i)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_run.hpp"
#include "qwk_writer.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace qwk = norve::qwk;

constexpr std::string_view bbs_id = "BENCH";
constexpr unsigned conference_count = 20;
constexpr std::size_t chunk_size = 64 * 1024;

// A small deterministic generator, so every run of the benchmark imports the same packet.
class Random {
public:
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint64_t state_ = 0x6E6F727665ULL;
};

constexpr std::array<std::string_view, 24> words = {
    "the",    "modem",  "board",   "message", "sysop",  "packet", "reply",   "network",
    "call",   "night",  "file",    "upload",  "door",   "baud",   "answer",  "thanks",
    "for",    "a",      "and",     "is",      "we",     "new",    "conference", "tomorrow"};

// A text of about length bytes: lines of words, up to 72 characters, LF line ends.
std::string message_text(Random& random, std::size_t length) {
    std::string text;
    std::size_t line = 0;
    while (text.size() < length) {
        std::string_view word = words[random.below(words.size())];
        if (line + word.size() + 1 > 72) {
            text += '\n';
            line = 0;
        } else if (line > 0) {
            text += ' ';
            ++line;
        }
        text += word;
        line += word.size();
    }
    text += '\n';
    return text;
}

std::string config_text() {
    std::string text = "qwk\r\nrep\r\nunused\r\nunused\r\nThe benchmark board\r\n";
    for (unsigned c = 1; c <= conference_count; ++c)
        text += std::string(bbs_id) + " " + std::to_string(c) + " x gt/c" + std::to_string(c) + "\r\n";
    return text;
}

struct Board {
    fs::path packet;
    std::uint64_t messages_dat_size = 0;
};

Board write_board(const fs::path& dir, unsigned messages) {
    fs::create_directories(dir / "qwk");
    Board board;
    board.packet = dir / "qwk" / (std::string(bbs_id) + ".QWK");
    qwk::PacketWriter writer(std::string(bbs_id), (dir / "qwk").string());
    Random random;
    for (unsigned i = 0; i < messages; ++i) {
        qwk::Message m;
        m.number = i + 1;
        m.conference = static_cast<std::uint16_t>(1 + random.below(conference_count));
        m.status = random.below(10) == 0 ? '+' : ' ';
        m.from = "READER NUMBER " + std::to_string(random.below(500));
        m.to = random.below(3) == 0 ? "SYSOP" : "ALL";
        m.subject = "Topic " + std::to_string(random.below(2000));
        m.text = message_text(random, 60 + random.below(701));
        writer.add_message(m);
    }
    writer.write(board.packet.string());
    zip_t* archive = zip_open(board.packet.c_str(), ZIP_RDONLY, nullptr);
    zip_stat_t st;
    if (archive == nullptr || zip_stat(archive, "MESSAGES.DAT", 0, &st) != 0)
        throw std::runtime_error(board.packet.string() + ": no MESSAGES.DAT");
    board.messages_dat_size = st.size;
    zip_discard(archive);
    qwk::write_bytes((dir / "norve.cnf").string(), config_text());
    return board;
}

// A fresh working place for one import: norve.cnf, the packet, empty area directories.
void prepare_run(const fs::path& run, const fs::path& board_dir, const Board& board) {
    fs::remove_all(run);
    fs::create_directories(run / "qwk");
    fs::create_directories(run / "rep");
    fs::copy_file(board_dir / "norve.cnf", run / "norve.cnf");
    fs::copy_file(board.packet, run / "qwk" / board.packet.filename());
    for (unsigned c = 1; c <= conference_count; ++c) fs::create_directories(run / "gt" / ("c" + std::to_string(c)));
}

struct ImportResult {
    double seconds = 0;
    double user_seconds = 0;
    double system_seconds = 0;
    long maxrss_kib = 0;
    int exit_code = -1;
    std::uint64_t bytes_read = 0;  // rchar: every byte the process read, from any file
};

std::uint64_t io_counter(pid_t pid, std::string_view name) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key.substr(0, key.size() - 1) == name) return value;
    return 0;
}

ImportResult run_import(const std::string& norve, const fs::path& run) {
    ImportResult result;
    Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        if (chdir(run.c_str()) != 0) _exit(126);
        execl(norve.c_str(), norve.c_str(), "-i", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Waited for without reaping first, so that its I/O counters can still be read.
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.bytes_read = io_counter(pid, "rchar");
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.maxrss_kib = usage.ru_maxrss;
    result.user_seconds = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
    result.system_seconds = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

struct Landed {
    std::uint64_t records = 0;  // message records in every MESSAGE.CTL
    std::uint64_t bytes = 0;    // every byte in the areas
    std::vector<std::pair<fs::path, std::uint64_t>> files;  // each file under gt/ and its size
};

Landed what_landed(const fs::path& run) {
    Landed landed;
    for (const auto& entry : fs::recursive_directory_iterator(run / "gt")) {
        if (!entry.is_regular_file()) continue;
        landed.bytes += entry.file_size();
        landed.files.emplace_back(fs::relative(entry.path(), run), entry.file_size());
        if (entry.path().filename() == "MESSAGE.CTL") landed.records += entry.file_size() / 128 - 1;
    }
    return landed;
}

void write_out(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0) throw std::runtime_error("floor: write failed");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void write_file_of(const fs::path& path, std::uint64_t bytes, const std::vector<char>& chunk) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error(path.string() + ": cannot create");
    for (std::uint64_t left = bytes; left > 0;) {
        std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        write_out(fd, chunk.data(), piece);
        left -= piece;
    }
    close(fd);
}

// The floor: MESSAGES.DAT inflated out of the packet into a file with libzip, then the bytes
// the import left in the areas written in chunks of 64 KiB, to one file (`files` empty) or to
// files of the same names and sizes as the import's, which GT's layout of ten messages to a
// message file asks for; then everything put on the disk.
double measure_floor(const fs::path& packet, const fs::path& dir, const Landed& landed, bool as_files) {
    std::vector<char> chunk(chunk_size, 'x');
    fs::path out = dir / "floor";
    fs::create_directories(out);
    if (as_files)
        for (const auto& [file, size] : landed.files) fs::create_directories(out / file.parent_path());
    Clock::time_point start = Clock::now();
    int err = 0;
    zip_t* archive = zip_open(packet.c_str(), ZIP_RDONLY, &err);
    zip_file_t* entry = archive ? zip_fopen(archive, "MESSAGES.DAT", ZIP_FL_NOCASE) : nullptr;
    if (entry == nullptr) throw std::runtime_error(packet.string() + ": cannot read MESSAGES.DAT");
    int dat = open((out / "MESSAGES.DAT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    zip_int64_t n;
    while ((n = zip_fread(entry, chunk.data(), chunk.size())) > 0) write_out(dat, chunk.data(), static_cast<std::size_t>(n));
    close(dat);
    zip_fclose(entry);
    zip_discard(archive);
    if (as_files) {
        for (const auto& [file, size] : landed.files) write_file_of(out / file, size, chunk);
    } else {
        write_file_of(out / "areas.out", landed.bytes, chunk);
    }
    int dir_fd = open(out.c_str(), O_RDONLY | O_DIRECTORY);
    syncfs(dir_fd);
    close(dir_fd);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove_all(out);
    return seconds;
}

struct Options {
    unsigned messages = 100'000;
    unsigned runs = 5;
    std::string norve = NORVE_BINARY;
    std::string prepare;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument("missing value after " + std::string(arg));
        std::string value = argv[++i];
        if (arg == "--messages") o.messages = static_cast<unsigned>(std::stoul(value));
        else if (arg == "--runs") o.runs = static_cast<unsigned>(std::max(1ul, std::stoul(value)));
        else if (arg == "--norve") o.norve = fs::absolute(value).string();  // the import runs elsewhere
        else if (arg == "--prepare") o.prepare = value;
        else throw std::invalid_argument("unknown option " + std::string(arg));
    }
    return o;
}

int bench(const Options& o) {
    if (!o.prepare.empty()) {
        Board board = write_board(o.prepare, o.messages);
        for (unsigned c = 1; c <= conference_count; ++c) fs::create_directories(fs::path(o.prepare) / "gt" / ("c" + std::to_string(c)));
        std::printf("%s: %u messages, MESSAGES.DAT %llu bytes, packet %llu bytes\n", o.prepare.c_str(), o.messages,
                    static_cast<unsigned long long>(board.messages_dat_size),
                    static_cast<unsigned long long>(fs::file_size(board.packet)));
        return 0;
    }
    std::string pattern = (fs::temp_directory_path() / "norve-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
    fs::path dir = pattern;
    fs::path board_dir = dir / "board";
    fs::path run = dir / "run";

    std::printf("Writing %u messages over %u conferences...\n", o.messages, conference_count);
    Board board = write_board(board_dir, o.messages);
    std::uint64_t packet_size = fs::file_size(board.packet);
    std::printf("MESSAGES.DAT %.1f MB (%.0f bytes a message), packet %.1f MB\n\n", board.messages_dat_size / 1e6,
                static_cast<double>(board.messages_dat_size) / o.messages, packet_size / 1e6);
    std::printf("run  import s  (user  system)  messages/s  floor s  ratio  files floor s  ratio  peak MiB  "
                "read MB\n");

    std::vector<double> import_s, user_s, system_s, floor_s, ratio, files_s, files_ratio, rate, rss, reads;
    bool ok = true;
    for (unsigned r = 1; r <= o.runs; ++r) {
        // Each measurement starts with nothing left to write back from the one before.
        prepare_run(run, board_dir, board);
        sync();
        ImportResult import = run_import(o.norve, run);
        Landed landed = what_landed(run);
        sync();
        double floor = measure_floor(board.packet, dir, landed, false);
        sync();
        double files_floor = measure_floor(board.packet, dir, landed, true);
        if (import.exit_code != 0 || landed.records != o.messages) {
            std::printf("run %u: norve ended with %d and left %llu records of %u\n", r, import.exit_code,
                        static_cast<unsigned long long>(landed.records), o.messages);
            ok = false;
        }
        const double read_mb = static_cast<double>(import.bytes_read) / 1e6;
        import_s.push_back(import.seconds);
        user_s.push_back(import.user_seconds);
        system_s.push_back(import.system_seconds);
        floor_s.push_back(floor);
        ratio.push_back(import.seconds / floor);
        files_s.push_back(files_floor);
        files_ratio.push_back(import.seconds / files_floor);
        rate.push_back(o.messages / import.seconds);
        rss.push_back(import.maxrss_kib / 1024.0);
        reads.push_back(read_mb);
        std::printf("%3u  %8.3f  (%5.2f  %6.2f)  %10.0f  %7.3f  %5.2f  %13.3f  %5.2f  %8.1f  %7.1f\n", r,
                    import.seconds, import.user_seconds, import.system_seconds, rate.back(), floor, ratio.back(),
                    files_floor, files_ratio.back(), rss.back(), read_mb);
    }
    std::printf("med  %8.3f  (%5.2f  %6.2f)  %10.0f  %7.3f  %5.2f  %13.3f  %5.2f  %8.1f  %7.1f\n", median(import_s),
                median(user_s), median(system_s), median(rate), median(floor_s), median(ratio), median(files_s),
                median(files_ratio), median(rss), median(reads));
    Landed last = what_landed(run);
    std::printf("\nAreas written per run: %llu bytes in %zu files. Read: the packet twice (%.1f MB), MESSAGE.CTL; "
                "MESSAGES.DAT is mapped, each line taking just its own messages from it.\n"
                "Targets: import within 3 x the floor, peak under 16 MiB.\n",
                static_cast<unsigned long long>(last.bytes), last.files.size(), 2.0 * static_cast<double>(packet_size) / 1e6);
    fs::remove_all(dir);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    return bench_main("import_bench",
                      "usage: import_bench [--messages N] [--runs R] [--norve PATH]\n"
                      "       import_bench --prepare DIR [--messages N]\n",
                      [&] { return bench(parse(argc, argv)); });
}
