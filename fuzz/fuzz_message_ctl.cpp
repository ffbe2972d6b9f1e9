// An area's MESSAGE.CTL as the import meets it: the input is the file (at least one record,
// as a shorter one ends the run with code 99 by design), and the import's own conference
// import (what a conference line runs: the area opened, the messages converted and written,
// the area settled) appends a MESSAGES.DAT's three messages of conference 0 to it.
//
// Invariants: the file is what it held plus three whole records; each new record has a number
// that no record of the area had used: one more than the last record's (for the first) or the
// one before, unless that one is used, and then one more than the highest used; it carries the bytes of
// the area's last record that the conversion does not set; each new message can be found by
// its marker line in its message file; nothing is written outside the work folder.
#include <set>

#include "fuzz_support.hpp"
#include "qwk_writer.hpp"
#include "stores/message_file.hpp"

namespace norve::fuzz {
namespace {

constexpr unsigned packet_messages = 3;

const std::string& messages_dat() {
    static const std::string bytes = [] {
        std::string dat = qwk::packet_header_block();
        for (unsigned i = 0; i < packet_messages; ++i) {
            qwk::Message m;
            m.from = "REMOTE USER";
            m.subject = "Message " + std::to_string(i);
            m.text = "Line one\nLine two of message " + std::to_string(i) + "\n";
            dat += qwk::message_blocks(m);
        }
        return dat;
    }();
    return bytes;
}

// Every number the area has used: its last record (the last 128 bytes, as the import takes it)
// and the records in line with it, back to the control header.
std::set<unsigned> used_numbers(std::string_view ctl) {
    std::set<unsigned> used;
    for (std::size_t at = ctl.size() - block_size; at >= block_size; at -= block_size)
        used.insert(record_number(ctl.substr(at, block_size)));
    used.insert(record_number(ctl.substr(ctl.size() - block_size)));
    used.erase(0);
    return used;
}

}  // namespace
}  // namespace norve::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norve;
    using namespace norve::fuzz;
    if (size < block_size) return 0;
    const std::string before(reinterpret_cast<const char*>(data), size);
    const std::set<unsigned> used = used_numbers(before);
    // An area whose numbers would run past 65535 ends the run with code 24 by design.
    if (!used.empty() && *used.rbegin() + packet_messages > 0xFFFF) return 0;
    WorkFolder::get().clear();

    fs::create_directories("area/GTMSGS");
    qwk::write_bytes("area/MESSAGE.CTL", before);

    check(import_conference(messages_dat(), 0, "area"), "the conference is imported without a fatal ending");

    const std::string after = qwk::read_bytes("area/MESSAGE.CTL");
    check(after.size() == before.size() + packet_messages * block_size,
          "MESSAGE.CTL is what it held plus one whole record per message");
    check(after.compare(0, before.size(), before) == 0, "what MESSAGE.CTL held stays as it was");
    const std::string_view last = std::string_view(before).substr(before.size() - block_size);
    const unsigned above_used = used.empty() ? 1 : *used.rbegin() + 1;
    unsigned previous = record_number(last);
    for (unsigned i = 0; i < packet_messages; ++i) {
        std::string_view record = std::string_view(after).substr(before.size() + i * block_size, block_size);
        unsigned number = record_number(record);
        check(number != 0 && !used.count(number), "every new record has a number its area had not used");
        check(number == (used.count(previous + 1) ? above_used : previous + 1),
              "new records are numbered on one by one, past a number used only to the highest");
        previous = number;
        check(record[0] == last[0] && record.substr(120) == last.substr(120),
              "bytes the conversion does not set come from the area's last record");
        MessageLocation where = message_location(static_cast<std::uint16_t>(number));
        char name[32];
        std::snprintf(name, sizeof name, "area/GTMSGS/%05u.MES", static_cast<unsigned>(where.file_number));
        MessageFileReader reader;
        check(reader.open(name) && reader.find_marker(where.slot), "every new message has its marker line");
        auto text = reader.next_text_piece();
        check(text && text->rfind("Line one", 0) == 0, "the marker line is followed by the message's text");
    }
    WorkFolder::get().check_fence();
    return 0;
}
