// The import of a MESSAGES.DAT into an area, by the import's own conference import (what a
// conference line runs: the area opened, the messages converted and written, the area
// settled): the input is the file, and the conference imported is the one of its first header
// (0 when it has none), into an area that already holds two messages. The run around it
// (norve.cnf, the packet, the log, the settling of many areas) is fuzzed by fuzz_message_ctl
// over a packet of its own.
//
// Invariants: MESSAGE.CTL is what it held plus one whole record per message that a plain scan
// of the file finds for the conference (bytes 123-124, votes and killed messages passed over);
// the new records are numbered on from the area's last number, each once; every message file
// holds one marker line per message and no byte that breaks it for a reader (NUL, 0x1A, a line
// that begins with 0x18 and is not a marker); nothing is written outside the work folder.
#include <map>

#include "fuzz_support.hpp"
#include "qwk_writer.hpp"

namespace norve::fuzz {
namespace {

std::string record_with_number(unsigned number) {
    std::string record(block_size, '\0');
    record[1] = static_cast<char>(number & 0xFF);
    record[2] = static_cast<char>(number >> 8);
    record.replace(3, 5, "LOCAL");
    record[119] = static_cast<char>(status_exchanged);
    return record;
}

std::string control_header() {
    std::string header(block_size, '\0');
    header.replace(34, 7, "SYS CTL");
    return header;
}

// How many messages of the conference a scan of the whole file meets; a vote is no message,
// nor is one killed where it came from.
unsigned plain_scan_count(std::string_view dat, std::uint16_t conference) {
    const std::size_t blocks = dat.size() / block_size;
    unsigned found = 0;
    for (std::size_t block = 1; block < blocks;) {
        QwkHeader header = block_at(dat, block * block_size);
        std::int16_t count = parse_block_count(header);
        if (count == 0) break;
        bool own = conference_of(header) == conference;
        if (!own && count < 0) break;
        std::size_t step = count > 0 ? static_cast<std::size_t>(count) : 1;
        if (own) {
            if (is_message(header)) ++found;
            // A message cut short by the end of the file ends the scan.
            if (count > 1 && (block + step) * block_size > dat.size()) break;
        }
        block += step;
    }
    return found;
}

// The records appended behind what the file held, numbered on from first_number.
void check_area(const fs::path& ctl, std::string_view before, unsigned messages, unsigned first_number) {
    std::string after = qwk::read_bytes(ctl.string());
    check(after.size() == before.size() + messages * block_size,
          "MESSAGE.CTL is what it held plus one record per message");
    check(after.compare(0, before.size(), before) == 0, "what MESSAGE.CTL held stays as it was");
    for (unsigned i = 0; i < messages; ++i) {
        std::string_view record = std::string_view(after).substr(before.size() + i * block_size, block_size);
        check(record_number(record) == first_number + i, "new records are numbered on, each once");
        check(static_cast<std::uint8_t>(record[119]) == status_exchanged, "imported records have status 18");
    }
}

// Counts the marker lines of every message file, checking that nothing else could be taken for
// one and that no byte hides text from a reader.
void check_message_files(const fs::path& area, std::map<unsigned, unsigned> expected) {
    fs::path gtmsgs = area / "GTMSGS";
    for (const auto& entry : fs::directory_iterator(gtmsgs)) {
        std::string bytes = qwk::read_bytes(entry.path().string());
        check(bytes.find('\0') == std::string::npos, "no NUL byte in a message file");
        check(bytes.find('\x1A') == std::string::npos, "no 0x1A byte in a message file");
        unsigned markers = 0;
        for (std::size_t at = 0; at < bytes.size(); at = bytes.find('\n', at) + 1) {
            if (bytes[at] == '\x18') {
                check(bytes.size() >= at + 7 && bytes.compare(at + 1, 3, "SOM") == 0 &&
                          bytes[at + 4] >= '0' && bytes[at + 4] <= '9' && bytes.compare(at + 5, 2, "\r\n") == 0,
                      "a line that begins with 0x18 is a marker line");
                ++markers;
            }
            if (bytes.find('\n', at) == std::string::npos) break;
        }
        unsigned file_number = static_cast<unsigned>(std::stoul(entry.path().stem().string()));
        check(markers == expected[file_number], "one marker line per message in its message file");
        expected.erase(file_number);
    }
    for (const auto& [file, count] : expected) check(count == 0, "every message has its message file");
}

std::map<unsigned, unsigned> files_of(unsigned first_number, unsigned messages) {
    std::map<unsigned, unsigned> files;
    for (unsigned n = first_number; n < first_number + messages; ++n) ++files[(n - 1) / 10 + 1];
    return files;
}

// The input's last look: the work folder is emptied on the way.
void check_work_folder() {
    for (const std::string& name : WorkFolder::get().take_contents()) {
        bool expected = name == "MESSAGES.DAT" || name.rfind("areaA", 0) == 0;
        check(expected, "the import leaves only the files it owns");
    }
    WorkFolder::get().check_fence();
}

}  // namespace
}  // namespace norve::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norve;
    using namespace norve::fuzz;
    WorkFolder::get().clear();
    std::string dat(reinterpret_cast<const char*>(data), size);

    fs::create_directories("areaA/GTMSGS");
    const std::string area_a = control_header() + record_with_number(1) + record_with_number(2);
    qwk::write_bytes("areaA/MESSAGE.CTL", area_a);
    qwk::write_bytes("areaA/GTMSGS/00001.MES", "\x18SOM0\r\nOne\r\n\r\n tag\r\n\r\n\x18SOM1\r\nTwo\r\n\r\n tag\r\n");
    const std::uint16_t conference = size >= 2 * block_size ? conference_of(block_at(dat, block_size)) : 0;
    check(import_conference(dat, conference, "areaA"), "the conference is imported without a fatal ending");

    const unsigned imported = plain_scan_count(dat, conference);
    check_area("areaA/MESSAGE.CTL", area_a, imported, 3);
    check_message_files("areaA", files_of(1, 2 + imported));
    check_work_folder();
    return 0;
}
