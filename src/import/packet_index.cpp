/*
 * Keeps, for each conference, the header block numbers of its messages as a run of steps in one
 * shared array, and replays them on request. The constructor fills the tables, the array and
 * rest_; scan changes none of them. noted makes a table that is not there yet, which suits the
 * constructor, while find gives null instead, so that asking for a conference without messages
 * costs nothing.
 */
#include "import/packet_index.hpp"

#include "stores/qwk_header.hpp"

namespace norve {
namespace {

// Has to agree with the loop of the second walk that writes the bytes, or the conferences' runs
// would overlap: a step of 127 takes one byte, 128 two, 16384 three.
std::uint32_t step_size(std::uint32_t step) {
    std::uint32_t size = 1;
    for (; step >= 0x80; step >>= 7) ++size;
    return size;
}

}  // namespace

PacketIndex::Noted& PacketIndex::noted(std::uint16_t conference) {
    std::unique_ptr<Table>& table = tables_[conference >> 8];
    if (!table) table = std::make_unique<Table>();
    return (*table)[conference & 0xFF];
}

const PacketIndex::Noted* PacketIndex::find(std::uint16_t conference) const {
    const std::unique_ptr<Table>& table = tables_[conference >> 8];
    return table ? &(*table)[conference & 0xFF] : nullptr;
}

PacketIndex::PacketIndex(MessagesDat& dat, std::size_t limit) {
    ConferenceSet all;
    all.set();
    // Both walks visit the same messages: the same file, the same rules, the same limit. The
    // first counts each conference's bytes in end.
    std::size_t count = 0;
    rest_ = walk_messages(dat, 1, all, [&](std::uint32_t block, const Block& header, std::int16_t, auto) {
        // The message refused here is not noted; scan takes up the walk again from rest_.
        if (count == limit) return false;
        Noted& n = noted(conference_of(header));
        n.end += step_size(block - n.last);
        n.last = block;
        ++count;
        return true;
    });
    // Each conference's bytes follow those of the conferences below it; end becomes the next
    // free place.
    std::uint32_t total = 0;
    for (const std::unique_ptr<Table>& table : tables_) {
        if (!table) continue;
        for (Noted& n : *table) {
            n.begin = total;
            total += n.end;
            n.end = n.begin;
            // The second walk measures its first step from block 0 again, as the first one did;
            // otherwise its steps would not fit the bytes counted.
            n.last = 0;
        }
    }
    steps_.resize(total);
    count = 0;
    walk_messages(dat, 1, all, [&](std::uint32_t block, const Block& header, std::int16_t, auto) {
        if (count == limit) return false;
        Noted& n = noted(conference_of(header));
        std::uint32_t step = block - n.last;
        // A step of 300 is written as 0xAC (0x80 and the low bits 44), then 2; scan gets it back
        // as 44 + 2 * 128.
        for (; step >= 0x80; step >>= 7) steps_[n.end++] = static_cast<std::uint8_t>(0x80 | (step & 0x7F));
        steps_[n.end++] = static_cast<std::uint8_t>(step);
        n.last = block;
        ++count;
        return true;
    });
}

void PacketIndex::scan(MessagesDat& dat, std::uint16_t conference, const MessageVisitor& visit) const {
    if (const Noted* n = find(conference)) {
        Block header{};
        std::uint32_t block = 0;
        for (std::size_t i = n->begin; i < n->end;) {
            std::uint32_t step = 0;
            for (unsigned shift = 0;; shift += 7) {
                const std::uint8_t byte = steps_[i++];
                step |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
                if ((byte & 0x80) == 0) break;
            }
            block += step;
            // A failed read or a false from visit ends the whole scan: the walk of the rest below
            // is not started either.
            if (!read_block(dat, block, header)) return;
            const std::int16_t count = parse_block_count(header);
            if (!visit(block, header, count, text_of(dat, block, count))) return;
        }
    }
    if (!rest_.alive.test(conference)) return;
    ConferenceSet only;
    only.set(conference);
    walk_messages(dat, rest_.block, only, visit);
}

}  // namespace norve
