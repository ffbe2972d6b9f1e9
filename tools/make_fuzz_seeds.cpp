// make_fuzz_seeds DIR: writes the big inputs that scripts/fuzz.sh replays into each fuzz
// target before fuzzing it, DIR/<target>/<name>: texts of 0.5 to 16 MB past the import
// writer's part and byte limits (all empty lines, 0xE3 runs, one long line, several huge
// messages), and files of megabytes for the targets that read no text. Made at each run
// rather than kept in the repository, where they would not compress.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "qwk_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace norve;

constexpr std::size_t mb = 1u << 20;

qwk::Message message(std::uint16_t conference, std::string text) {
    qwk::Message m;
    m.conference = conference;
    m.subject = "Big";
    m.text = std::move(text);
    return m;
}

// MESSAGES.DAT of the messages.
std::string messages_dat(const std::vector<qwk::Message>& messages) {
    std::string dat = qwk::packet_header_block();
    for (const qwk::Message& m : messages) dat += qwk::message_blocks(m);
    return dat;
}

// A message file holding one message, in slot `slot`, of the text (CR LF line ends), as the
// fuzz target of message files takes it: the slot byte first.
std::string message_file(unsigned slot, const std::string& text) {
    return std::string(1, static_cast<char>(slot)) + "\x18SOM" + std::to_string(slot) + "\r\n" + text + "\r\n tag\r\n";
}

// MESSAGE.CTL: the control header and records numbered 1 to count, new (status 0).
std::string message_ctl(unsigned count) {
    std::string ctl(128, '\0');
    ctl.replace(34, 7, "SYS CTL");
    for (unsigned n = 1; n <= count; ++n) {
        std::string record(128, '\0');
        record[1] = static_cast<char>(n & 0xFF);
        record[2] = static_cast<char>(n >> 8);
        record.replace(3, 5, "LOCAL");
        ctl += record;
    }
    return ctl;
}

std::string repeated(const std::string& piece, std::size_t size) {
    std::string out;
    out.reserve(size + piece.size());
    while (out.size() < size) out += piece;
    out.resize(size);
    return out;
}

void write(const fs::path& dir, const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir / target);
    qwk::write_bytes((dir / target / name).string(), bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_fuzz_seeds DIR\n";
        return 2;
    }
    try {
        const fs::path dir = argv[1];
        for (std::size_t size : {1 * mb, 4 * mb, 16 * mb})
            write(dir, "fuzz_messages_dat", "empty_lines_" + std::to_string(size / mb) + "mb",
                  messages_dat({message(0, std::string(size, qwk::line_end))}));
        write(dir, "fuzz_messages_dat", "empty_lines_half_mb_in_runs",
              messages_dat({message(0, repeated(std::string(1000, qwk::line_end) + "x", mb / 2))}));
        write(dir, "fuzz_messages_dat", "one_line_4mb", messages_dat({message(0, std::string(4 * mb, 'x'))}));
        write(dir, "fuzz_messages_dat", "three_huge_messages",
              messages_dat({message(0, std::string(3 * mb, qwk::line_end)), message(1, repeated("line\n", 3 * mb)),
                            message(200, std::string(3 * mb, 'y'))}));

        write(dir, "fuzz_message_file", "empty_lines_1mb", message_file(0, repeated("\r\n", 2 * mb)));
        write(dir, "fuzz_message_file", "one_line_4mb", message_file(9, std::string(4 * mb, 'x')));
        write(dir, "fuzz_message_file", "all_e3_2mb", std::string(1, '\3') + std::string(2 * mb, qwk::line_end));

        write(dir, "fuzz_message_ctl", "records_1mb", message_ctl(static_cast<unsigned>(mb / 128 - 1)));
        write(dir, "fuzz_message_ctl", "all_e3_4mb", std::string(4 * mb, qwk::line_end));
        // The first byte 0xFF: no mark file, and a second run; then a megabyte of new records.
        write(dir, "fuzz_norve_ctl", "records_1mb", "\xFF" + message_ctl(static_cast<unsigned>(mb / 128 - 1)).substr(128));
        write(dir, "fuzz_norve_rcv", "all_e3_1mb", std::string(mb, qwk::line_end));
        write(dir, "fuzz_norve_rcv", "zeros_16mb", std::string(16 * mb, '\0'));

        write(dir, "fuzz_config", "one_line_1mb", std::string(mb, 'x'));
        write(dir, "fuzz_config", "empty_lines_4mb", std::string(4 * mb, '\n'));
        write(dir, "fuzz_config", "all_e3_1mb", std::string(mb, qwk::line_end));

        // Packets: a deflated MESSAGES.DAT that unpacks to 16 MB, and a stored one of 2 MB.
        const qwk::ZipEntry index = qwk::bytes_entry("000.NDX", std::string(5, '\0'));
        fs::create_directories(dir / "fuzz_zip");
        qwk::write_zip((dir / "fuzz_zip" / "deflated_16mb").string(),
                       {qwk::bytes_entry("MESSAGES.DAT", messages_dat({message(0, std::string(16 * mb, qwk::line_end))})),
                        index});
        qwk::ZipEntry stored = qwk::bytes_entry("MESSAGES.DAT", messages_dat({message(0, repeated("line\n", 2 * mb))}));
        stored.stored = true;
        qwk::write_zip((dir / "fuzz_zip" / "stored_2mb").string(), {stored, index});
    } catch (const std::exception& e) {
        std::cerr << "make_fuzz_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
