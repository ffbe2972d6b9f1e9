// The import of a MESSAGES.DAT: the input is the file, packed with index files for
// conferences 0, 1 and 200 into a packet, and imported by a whole import run into an area that
// already holds two messages (conference 0) and a fresh one (conferences 1 and 200).
//
// Invariants: each MESSAGE.CTL is what it held plus one whole record per message that a plain
// scan of the file finds for its conferences (bytes 123-124, votes and killed messages passed over); the new records are numbered on from the area's
// last number, each once; every message file holds one marker line per message and no byte that
// breaks it for a reader (NUL, 0x1A, a line that begins with 0x18 and is not a marker); nothing
// is written outside the work folder.
#include <map>

#include "fuzz_support.hpp"
#include "qwk_writer.hpp"

namespace norve::fuzz {
namespace {

const std::string config =
    "pkt\nrep\nx\nx\nFuzz Board\n"
    "ABC 0 x areaA\nABC 1 x areaB\nABC 0 x areaA\nABC 200 x areaB\n";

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
    const std::set<std::string> names = WorkFolder::get().take_contents();
    check(!names.count("pkt/ABC.QWK"), "the packet is archived and deleted");
    check(!names.count("000.NDX") && !names.count("001.NDX") && !names.count("200.NDX"),
          "index files of the imported conferences are deleted");
    for (const std::string& name : names) {
        bool expected = name == "norve.cnf" || name == "norve.log" || name == "NORVE.LCK" ||
                        name == "MESSAGES.DAT" || name == "pkt" || name == "pkt/ABC.Q01" || name == "rep" ||
                        name.rfind("areaA", 0) == 0 || name.rfind("areaB", 0) == 0;
        check(expected, "the run leaves only the files it owns");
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

    fs::create_directories("pkt");
    fs::create_directories("rep");
    fs::create_directories("areaA/GTMSGS");
    fs::create_directories("areaB");
    qwk::write_bytes("norve.cnf", config);
    const std::string area_a = control_header() + record_with_number(1) + record_with_number(2);
    qwk::write_bytes("areaA/MESSAGE.CTL", area_a);
    qwk::write_bytes("areaA/GTMSGS/00001.MES", "\x18SOM0\r\nOne\r\n\r\n tag\r\n\r\n\x18SOM1\r\nTwo\r\n\r\n tag\r\n");
    std::vector<qwk::ZipEntry> entries = {qwk::bytes_entry("MESSAGES.DAT", dat), qwk::bytes_entry("000.NDX", ""),
                                          qwk::bytes_entry("001.NDX", ""), qwk::bytes_entry("200.NDX", "")};
    for (auto& e : entries) e.stored = true;
    qwk::write_zip("pkt/ABC.QWK", entries);

    run_framed(import_with_frame);

    const unsigned in_a = plain_scan_count(dat, 0);
    const unsigned in_b1 = plain_scan_count(dat, 1);
    const unsigned in_b200 = plain_scan_count(dat, 200);
    check_area("areaA/MESSAGE.CTL", area_a, in_a, 3);
    check_area("areaB/MESSAGE.CTL", control_header(), in_b1 + in_b200, 1);
    std::map<unsigned, unsigned> files_a = files_of(1, 2 + in_a);
    check_message_files("areaA", files_a);
    check_message_files("areaB", files_of(1, in_b1 + in_b200));
    check_work_folder();
    return 0;
}
