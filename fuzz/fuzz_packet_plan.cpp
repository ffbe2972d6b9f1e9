// norve-info against the import on one MESSAGES.DAT: the counts norve-info shows (the file read
// as a stream, in pieces of any size, as from the archive) and the messages a conference line's
// scan of the mapped file meets (through the packet's index, kept to a small limit at times so
// that scans go on through the file itself).
//
// Invariants: every conference has as many messages, votes and killed messages in both.
#include <map>

#include "fuzz_support.hpp"
#include "import/messages_dat.hpp"
#include "import/packet_index.hpp"
#include "import/packet_plan.hpp"
#include "host/file.hpp"
#include "qwk_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norve;
    using namespace norve::fuzz;
    WorkFolder::get().clear();
    const std::span<const std::uint8_t> bytes(data, size);

    PacketPlan plan;
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 200;
    for (std::size_t at = 0; at < size; at += piece) plan.feed(bytes.subspan(at, std::min(piece, size - at)));

    qwk::write_bytes("MESSAGES.DAT", std::string_view(reinterpret_cast<const char*>(data), size));
    Result<File> file = File::open_existing("MESSAGES.DAT", Access::read);
    check(file.has_value(), "MESSAGES.DAT opens");
    std::optional<MessagesDat> dat = MessagesDat::map(*file);
    if (!dat) return 0;  // an empty file cannot be mapped; the import then reads nothing
    const std::size_t limit = size > 1 && data[1] % 2 ? data[1] % 5 : PacketIndex::default_limit;
    PacketIndex index(*dat, limit);

    // Every conference that any block would name as a header: no other can hold a message.
    std::set<std::uint16_t> named;
    for (std::size_t at = block_size; at + block_size <= size; at += block_size)
        named.insert(conference_of(block_at(std::string_view(reinterpret_cast<const char*>(data), size), at)));
    std::map<std::uint16_t, ConferencePlan> scanned;
    for (std::uint16_t c : named) {
        ConferencePlan counts;
        index.scan(*dat, c, [&](std::uint32_t, const Block& header, std::int16_t, auto) {
            ++(is_vote(header) ? counts.votes : is_killed(header) ? counts.killed : counts.messages);
            return true;
        });
        if (counts.messages + counts.votes + counts.killed > 0) scanned[c] = counts;
    }
    check(scanned.size() == plan.conferences().size(), "the same conferences hold messages in both");
    for (const auto& [number, counts] : plan.conferences()) {
        auto found = scanned.find(number);
        check(found != scanned.end(), "a conference norve-info counts is scanned by the import");
        check(found->second.messages == counts.messages, "norve-info counts the messages the import takes");
        check(found->second.votes == counts.votes, "norve-info counts the votes the import passes over");
        check(found->second.killed == counts.killed, "norve-info counts the killed messages the import passes over");
    }
    return 0;
}
