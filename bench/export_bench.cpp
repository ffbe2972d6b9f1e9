// export_bench [areas] [messages per area]: builds GT areas in a temporary directory (20 areas
// of 5,000 new messages by default), exports them to one board with the built norve, and
// prints messages per second, the floor (reading every message file and writing as many bytes
// to one file), the ratio of the export's time to the floor, and the export's peak memory.
// A second export with nothing new (after the packet was taken away, as by an upload) is timed
// on these areas and on areas of a tenth of their size: it reads only the tails of the
// MESSAGE.CTL files that the mark files point to, so its time does not grow with the areas.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// norve -e in the current directory, its report sent to /dev/null.
RunFigures run_export() {
    RunFigures figures;
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execl(NORVE_BINARY, NORVE_BINARY, "-e", static_cast<char*>(nullptr));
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

// Reading every message file of the areas and writing as many bytes to one file.
double floor_seconds() {
    auto start = Clock::now();
    std::vector<char> buffer(64 * 1024);
    int out = open("floor.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (const auto& area : fs::directory_iterator("areas")) {
        for (const auto& file : fs::directory_iterator(area.path() / "GTMSGS")) {
            int in = open(file.path().c_str(), O_RDONLY);
            ssize_t n;
            while ((n = read(in, buffer.data(), buffer.size())) > 0)
                if (write(out, buffer.data(), static_cast<std::size_t>(n)) != n) break;
            close(in);
        }
    }
    close(out);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove("floor.out");
    return seconds;
}

double second_run_seconds() {
    fs::remove("rep/BENCH.REP");  // uploaded
    return run_export().seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int areas = argc > 1 ? std::stoi(argv[1]) : 20;
    const unsigned per_area = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : 5000;
    const unsigned total = static_cast<unsigned>(areas) * per_area;
    norve::test::TempDir dir;

    build_board(areas, per_area / 10);
    run_export();
    const double small_second = second_run_seconds();

    build_board(areas, per_area);
    // Writes of the set-up settle first, so that neither figure pays for them.
    sync();
    const double floor = floor_seconds();
    sync();
    const RunFigures first = run_export();
    const std::uintmax_t packet_bytes = fs::file_size("rep/BENCH.REP");
    const double large_second = second_run_seconds();

    std::printf("export of %u messages (%d areas of %u) to one board: exit code %d\n", total, areas,
                per_area, first.exit_code);
    std::printf("  export        %8.3f s   %10.0f messages/s   packet %ju bytes\n", first.seconds,
                total / first.seconds, packet_bytes);
    std::printf("  of which cpu  %8.3f s user, %.3f s system\n", first.user, first.system);
    std::printf("  floor         %8.3f s   (reading the message files, writing as many bytes)\n", floor);
    std::printf("  ratio         %8.2f     (target: at most 3)\n", first.seconds / floor);
    std::printf("  peak memory   %8.2f MiB (target: under 16 MiB)\n", first.peak_kib / 1024.0);
    std::printf("  nothing new   %8.3f s   with %u messages an area, %8.3f s with %u\n", large_second,
                per_area, small_second, per_area / 10);
    return first.exit_code == 0 ? 0 : 1;
}
