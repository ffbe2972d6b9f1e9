// An area's mark file NORVE.CTL and its MESSAGE.CTL records as the export meets them. The
// input's first byte gives the mark file's length in its low seven bits (0x7F: no mark file)
// and, in its high bit, whether a second export run follows; the mark file follows, and the
// rest are the records behind the control header. Every candidate's message file is
// there, so the export's run of norve.cnf's lines exports them all; then a second export run
// follows, which carries the first's reply packet.
//
// Invariants: MESSAGE.CTL keeps its length, and the only bytes that change are the status
// bytes of the candidates from the mark on, which become 18; the reply file in the packet is
// whole 128-byte blocks, holds one message per record marked, in file order, and every
// header's block count matches; the mark file's record is
// written over its first 122 bytes and carries what it held; the second
// run marks only what is still a candidate and its packet holds the first's messages, none twice.
#include <set>
#include <sstream>
#include <utility>

#include "config/config_file.hpp"
#include "export/export_run.hpp"
#include "fuzz_support.hpp"
#include "host/fs.hpp"
#include "host/zip.hpp"
#include "stores/gt_record.hpp"

namespace norve::fuzz {
namespace {

constexpr std::size_t mark_size = 122;

std::string control_header() {
    std::string header(block_size, '\0');
    header.replace(34, 7, "SYS CTL");
    return header;
}

constexpr std::size_t status_offset = 119;

bool is_candidate(std::string_view record) {
    return record[0] == 0 && static_cast<std::uint8_t>(record[status_offset]) < status_exchanged && record_number(record) != 0;
}

// Record index of a MESSAGE.CTL's bytes (shorter at the end of a file that is not whole records),
// and a whole record's bytes but its status, compared a record at a time rather than byte by byte.
std::string_view record_at(std::string_view bytes, std::size_t index) { return bytes.substr(index * block_size, block_size); }

std::pair<std::string_view, std::string_view> beside_status(std::string_view record) {
    return {record.substr(0, status_offset), record.substr(status_offset + 1)};
}

// The export of norve.cnf's lines, as `norve -e` runs it within its frame (the window, the
// log, the working directory's lock: the whole program's tests cover those).
void export_lines() {
    ConfigFile config;
    check(config.open(), "norve.cnf opens");
    const GlobalSettings settings = config.read_global_settings();
    ExportRun run;
    check(run.run(settings, config) == RunEnding::finished, "the export ends without a fatal ending");
    config.close();
}

// The input's last look: the work folder is emptied on the way.
void check_work_folder() {
    for (const std::string& name : WorkFolder::get().take_contents())
        check(name == "norve.cnf" || name == "rep" || name == "rep/ABC.REP" || name == "rep/ABC.REP.LCK" ||
                  name.rfind("area", 0) == 0,
              "the export leaves only the files it owns");
    WorkFolder::get().check_fence();
}

// A message file with a message in every slot.
void write_message_file(unsigned file_number) {
    std::string bytes;
    for (unsigned slot = 0; slot < 10; ++slot) {
        unsigned number = (file_number - 1) * 10 + slot + 1;
        if (slot != 0) bytes += "\r\n";
        bytes += "\x18SOM" + std::to_string(slot) + "\r\nText of message " + std::to_string(number) + "\r\n\r\n tag\r\n";
    }
    char name[32];
    std::snprintf(name, sizeof name, "area/GTMSGS/%05u.MES", file_number);
    write_new_file(name, bytes);
}

std::string packed_reply() {
    std::ostringstream packed;
    check(read_entry("rep/ABC.REP", "ABC.MSG", packed).ok(), "the reply packet holds the reply file");
    return packed.str();
}

}  // namespace
}  // namespace norve::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norve;
    using namespace norve::fuzz;
    if (size == 0) return 0;
    WorkFolder::get().clear();
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool second_run = (data[0] & 0x80) != 0;
    const unsigned mark_length = data[0] & 0x7F;
    const bool has_mark = mark_length != 0x7F;
    const std::string mark(input.substr(0, has_mark ? mark_length : 0));
    const std::string before = control_header() + std::string(input.substr(mark.size()));

    check(make_directory("rep") && make_directory("area") && make_directory("area/GTMSGS"), "the input's folders are made");
    write_new_file("norve.cnf", "pkt\nrep\nx\nx\nFuzz Board\nABC 0 x area\n");
    write_new_file("area/MESSAGE.CTL", before);
    if (has_mark) write_new_file("area/NORVE.CTL", mark);
    std::set<unsigned> files;
    for (std::size_t at = block_size; at + block_size <= before.size(); at += block_size) {
        std::string_view record = std::string_view(before).substr(at, block_size);
        if (is_candidate(record)) files.insert((record_number(record) - 1u) / 10u + 1u);
    }
    for (unsigned file : files) write_message_file(file);

    export_lines();

    // The scan starts at the mark's record, never before record 1; a mark too short to name one
    // counts as new.
    unsigned resume = mark.size() >= 2 ? u16_at(mark, 0) : 1;
    const std::size_t start = std::max(resume, 1u);
    const std::string after = file_bytes("area/MESSAGE.CTL");
    check(after.size() == before.size(), "MESSAGE.CTL keeps its length");
    std::vector<std::size_t> marked;
    for (std::size_t index = 0; index * block_size < after.size(); ++index) {
        const std::string_view was = record_at(before, index), now = record_at(after, index);
        if (was.size() == block_size && index >= start && is_candidate(was)) {
            check(static_cast<std::uint8_t>(now[status_offset]) == status_exchanged, "every candidate from the mark on is marked");
            check(beside_status(now) == beside_status(was), "nothing but a candidate's status changes");
            marked.push_back(index);
        } else {
            check(now == was, "nothing but a candidate's status changes");
        }
    }

    const std::string reply = packed_reply();
    const std::vector<std::size_t> headers = reply_messages(reply);
    check(headers.size() == marked.size(), "one reply message per record marked");
    for (std::size_t k = 0; k < marked.size(); ++k) {
        std::string_view record = std::string_view(after).substr(marked[k] * block_size, block_size);
        check(reply.compare(headers[k] + 8, 8, record.substr(96, 8)) == 0, "reply messages follow the records' order");
        unsigned number = record_number(record);
        const std::string text = "Text of message " + std::to_string(number) + "\xE3";
        check(reply.compare(headers[k] + block_size, text.size(), text) == 0, "each reply message carries its own text");
    }

    const std::string mark_after = file_bytes("area/NORVE.CTL");
    // The record is written over the file's first 122 bytes; a longer file keeps its tail.
    check(mark_after.size() == std::max(mark_size, mark.size()), "the mark file holds its 122-byte record");
    if (mark.size() >= 2) {
        std::string carried = mark.substr(2);
        carried.resize(std::max(mark_size, mark.size()) - 2, '\0');
        check(mark_after.substr(2) == carried, "the mark file carries what it held");
    }
    if (!marked.empty()) {
        // The last exported message's number less one, and never past its record.
        unsigned last = record_number(std::string_view(after).substr(marked.back() * block_size, block_size));
        check(u16_at(mark_after, 0) == std::min<std::size_t>(last, marked.back()) - 1,
              "the mark names the last message exported");
    }

    if (!second_run) {
        check_work_folder();
        return 0;
    }

    // The second run starts where the mark now stands, which may lie before the first run's
    // start (a mark follows message numbers, not record indexes): it may take candidates that
    // were passed over, but never a record already marked.
    export_lines();
    const std::string again = file_bytes("area/MESSAGE.CTL");
    check(again.size() == after.size(), "MESSAGE.CTL keeps its length");
    std::size_t newly = 0;
    for (std::size_t index = 0; index * block_size < again.size(); ++index) {
        const std::string_view was = record_at(after, index), now = record_at(again, index);
        if (now == was) continue;
        check(was.size() == block_size && is_candidate(was) && beside_status(now) == beside_status(was),
              "a second run marks only records that are still candidates");
        ++newly;
    }
    const std::string second = packed_reply();
    check(reply_messages(second).size() == marked.size() + newly, "no message is exported twice");
    check(second.compare(block_size, reply.size() - block_size, reply, block_size) == 0,
          "the waiting packet's messages are kept as they were");
    check_work_folder();
    return 0;
}
