// An area's record of received messages NORVE.RCV as the import reads it, and the repair it
// plans from it for an area of any length. The input is the file; its last 16 bytes, when it has
// them, also give MESSAGE.CTL's length and the message files' lengths.
//
// Invariants: a record never holds more than 65,536 fingerprints; what it writes back reads as
// the same record, undamaged, with no import under way once settled; a repair keeps no more
// messages than were noted, cuts MESSAGE.CTL back only behind where the import began and to a
// record boundary of it, and cuts a message file back only to where a noted message began.
#include "fuzz_support.hpp"
#include "stores/received_log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norve;
    using norve::fuzz::check;
    const std::span<const std::uint8_t> bytes(data, size);
    bool damaged = false;
    ReceivedLog log = ReceivedLog::parse(bytes, &damaged);
    check(log.size() <= received_capacity, "at most 65,536 fingerprints");
    check(!damaged || (log.size() == 0 && !log.importing()), "a damaged record is empty");

    const std::vector<std::uint8_t> written = log.file_bytes();
    bool again_damaged = true;
    ReceivedLog again = ReceivedLog::parse(written, &again_damaged);
    check(!again_damaged, "what is written reads back undamaged");
    check(again.size() == log.size() && again.importing() == log.importing() &&
              again.start_length() == log.start_length(),
          "what is written reads back as the same record");
    check(again.receiving().empty(), "no entries are written with the record");

    const std::uint64_t control_length = size >= 8 ? get_u64(bytes, size - 8) % (std::uint64_t{1} << 40) : 0;
    const std::uint64_t file_length = size >= 16 ? get_u64(bytes, size - 16) % (std::uint64_t{1} << 40) : 0;
    const ReceivedRepair repair = plan_repair(log, control_length, [&](std::uint16_t file) {
        return file % 3 == 0 ? std::nullopt : std::optional<std::uint64_t>(file_length);
    });
    check(repair.whole <= log.receiving().size(), "a repair keeps only noted messages");
    if (repair.control_length) {
        check(*repair.control_length >= log.start_length() && *repair.control_length < control_length &&
                  (*repair.control_length - log.start_length()) % 128 == 0,
              "MESSAGE.CTL is cut back to a record of the import, behind where it began");
    }
    if (repair.file_number) {
        check(repair.whole < log.receiving().size() && log.receiving()[repair.whole].start == repair.file_length,
              "a message file is cut back to where the first message not whole began");
    }

    log.settle(repair.whole);
    check(!log.importing() && log.receiving().empty(), "a settled record has no import under way");
    check(log.size() <= received_capacity, "at most 65,536 fingerprints once settled");
    return 0;
}
