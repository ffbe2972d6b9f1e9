// export_bench: how fast `norve -e` exports, against the floor of the same machine at the same
// moment. --runs times (5 by default) it builds GT areas in a temporary directory (--areas 20
// areas of --messages 5,000 new messages), measures the floor (reading every message file and
// writing as many bytes to each of two files, put on the disk as the export puts its reply file
// and its reply packet) and exports them to one board with the built norve; it
// prints each run and the medians: messages per second, the ratio of the export's time to the
// floor, the export's peak memory.
//
//   export_bench [--areas N] [--messages PER_AREA] [--runs R] [--norve PATH]
//   export_bench --prepare DIR [--areas N] [--messages PER_AREA]   only builds the board, for
//                                                                  profiling (cd DIR && norve -e)
//
// A second export with nothing new (after the packet was taken away, as by an upload) is timed
// on these areas and on areas of a tenth of their size: it reads only the tails of the
// MESSAGE.CTL files that the mark files point to, so its time does not grow with the areas.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_run.hpp"
#include "support/gt_area_builder.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string area_name(int a) { return "area" + std::to_string(a); }

// A message of about 600 bytes: eight lines of text, as local users write them.
std::string message_text(unsigned n) {
    std::string text;
    for (int line = 0; line < 8; ++line)
        text += "Line " + std::to_string(line) + " of message " + std::to_string(n) +
                ", written by a local user of the board for the remote one.\n";
    return text;
}

// Writes MESSAGE.CTL and every message file of an area in one go each.
void build_area(const fs::path& dir, unsigned messages) {
    fs::create_directories(dir / "GTMSGS");
    std::ofstream ctl(dir / "MESSAGE.CTL", std::ios::binary);
    auto header = norve::test::gt_control_header();
    ctl.write(reinterpret_cast<const char*>(header.data()), header.size());
    std::ofstream mes;
    for (unsigned n = 1; n <= messages; ++n) {
        norve::test::GtMessage m;
        m.number = static_cast<std::uint16_t>(n);
        m.subject = "Message " + std::to_string(n);
        auto record = norve::test::gt_record_of(m);
        ctl.write(reinterpret_cast<const char*>(record.data()), record.size());
        unsigned slot = (n - 1) % 10;
        if (slot == 0) {
            mes.close();
            mes.open(dir / "GTMSGS" / norve::test::message_file_name(m.number), std::ios::binary);
        } else {
            mes << "\r\n";
        }
        mes << '\x18' << "SOM" << static_cast<char>('0' + slot) << "\r\n"
            << norve::test::crlf(message_text(n)) << "\r\n" << m.tagline << "\r\n";
    }
}

void build_board(int areas, unsigned messages) {
    fs::remove_all("areas");
    fs::remove_all("rep");
    fs::create_directory("rep");
    std::ofstream cnf("norve.cnf", std::ios::binary | std::ios::trunc);
    cnf << "qwk\nrep\nunused\nunused\nBenchmark Board\n";
    for (int a = 0; a < areas; ++a) {
        build_area(fs::path("areas") / area_name(a), messages);
        cnf << "BENCH " << a + 1 << " x areas/" << area_name(a) << "\n";
    }
}

struct RunFigures {
    double seconds = 0;
    long peak_kib = 0;
    int exit_code = -1;
    double user = 0, system = 0;  // processor time of the export itself
};

// The norve that is measured.
std::string Norve = NORVE_BINARY;

// norve -e in the current directory, its report sent to /dev/null.
RunFigures run_export() {
    RunFigures figures;
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execl(Norve.c_str(), Norve.c_str(), "-e", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.peak_kib = usage.ru_maxrss;
    figures.user = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
    figures.system = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
    if (WIFEXITED(status)) figures.exit_code = WEXITSTATUS(status);
    return figures;
}

// Reading every message file of the areas and writing as many bytes to each of two files (the
// reply file and the reply packet), which are then put on the disk.
double floor_seconds() {
    auto start = Clock::now();
    std::vector<char> buffer(64 * 1024);
    const std::array<const char*, 2> names = {"floor.msg", "floor.rep"};
    std::array<int, 2> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = open(names[i], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (const auto& area : fs::directory_iterator("areas")) {
        for (const auto& file : fs::directory_iterator(area.path() / "GTMSGS")) {
            int in = open(file.path().c_str(), O_RDONLY);
            ssize_t n;
            while ((n = read(in, buffer.data(), buffer.size())) > 0)
                for (int fd : out)
                    if (write(fd, buffer.data(), static_cast<std::size_t>(n)) != n) break;
            close(in);
        }
    }
    for (int fd : out) {
        fsync(fd);
        close(fd);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const char* name : names) fs::remove(name);
    return seconds;
}

double second_run_seconds() {
    fs::remove("rep/BENCH.REP");  // uploaded
    return run_export().seconds;
}


struct Options {
    int areas = 20;
    unsigned per_area = 5000;
    unsigned runs = 5;
    std::string prepare;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument("missing value after " + std::string(arg));
        const std::string value = argv[++i];
        if (arg == "--areas") o.areas = std::stoi(value);
        else if (arg == "--messages") o.per_area = static_cast<unsigned>(std::stoul(value));
        else if (arg == "--runs") o.runs = static_cast<unsigned>(std::max(1ul, std::stoul(value)));
        else if (arg == "--prepare") o.prepare = value;
        else if (arg == "--norve") Norve = fs::absolute(value).string();
        else throw std::invalid_argument("unknown option " + std::string(arg));
    }
    return o;
}

int bench(const Options& o) {
    if (!o.prepare.empty()) {
        fs::create_directories(o.prepare);
        fs::current_path(o.prepare);
        build_board(o.areas, o.per_area);
        return 0;
    }
    const unsigned total = static_cast<unsigned>(o.areas) * o.per_area;
    norve::test::TempDir dir;

    build_board(o.areas, o.per_area / 10);
    run_export();
    const double small_second = second_run_seconds();

    std::printf("export of %u messages (%d areas of %u) to one board\n\n", total, o.areas, o.per_area);
    std::printf("run  export s  (user  system)  messages/s  floor s  ratio  peak MiB  nothing new s\n");
    std::vector<double> export_s, user_s, system_s, rate, floor_s, ratio, peak, second_s;
    bool ok = true;
    std::uintmax_t packet_bytes = 0;
    for (unsigned r = 1; r <= o.runs; ++r) {
        build_board(o.areas, o.per_area);
        // Writes of the set-up settle first, so that neither figure pays for them.
        sync();
        const double floor = floor_seconds();
        sync();
        const RunFigures run = run_export();
        if (run.exit_code != 0) {
            std::printf("run %u: norve ended with %d\n", r, run.exit_code);
            ok = false;
        }
        packet_bytes = fs::file_size("rep/BENCH.REP");
        export_s.push_back(run.seconds);
        user_s.push_back(run.user);
        system_s.push_back(run.system);
        rate.push_back(total / run.seconds);
        floor_s.push_back(floor);
        ratio.push_back(run.seconds / floor);
        peak.push_back(run.peak_kib / 1024.0);
        second_s.push_back(second_run_seconds());
        std::printf("%3u  %8.3f  (%5.2f  %6.2f)  %10.0f  %7.3f  %5.2f  %8.2f  %13.3f\n", r, run.seconds, run.user,
                    run.system, rate.back(), floor, ratio.back(), peak.back(), second_s.back());
    }
    std::printf("med  %8.3f  (%5.2f  %6.2f)  %10.0f  %7.3f  %5.2f  %8.2f  %13.3f\n\n", median(export_s),
                median(user_s), median(system_s), median(rate), median(floor_s), median(ratio), median(peak),
                median(second_s));
    std::printf("Packet %ju bytes. Floor: reading the message files, writing as many bytes to two files, put on the disk.\n"
                "Nothing new: a second export after the packet was taken away; %.3f s with %u messages an area.\n"
                "Targets: export within 1.3 x the floor, peak under 16 MiB, nothing new not growing with the areas.\n",
                packet_bytes, small_second, o.per_area / 10);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    return bench_main("export_bench",
                      "usage: export_bench [--areas N] [--messages PER_AREA] [--runs R] [--norve PATH]\n"
                      "       export_bench --prepare DIR [--areas N] [--messages PER_AREA]\n",
                      [&] { return bench(parse(argc, argv)); });
}
