#include "import/packet_index.hpp"

#include "stores/qwk_header.hpp"

namespace norve {
namespace {

constexpr std::size_t conferences = 65536;

}  // namespace

PacketIndex::PacketIndex(MessagesDat& dat, std::size_t limit) : starts_(conferences + 1, 0) {
    ConferenceSet all;
    all.set();
    // Both walks visit the same messages: the same file, the same rules, the same limit.
    std::size_t noted = 0;
    rest_ = walk_messages(dat, 1, all, [&](std::uint32_t, const Block& header, std::int16_t, auto) {
        if (noted == limit) return false;
        ++starts_[conference_of(header) + 1];
        ++noted;
        return true;
    });
    for (std::size_t c = 1; c <= conferences; ++c) starts_[c] += starts_[c - 1];
    blocks_.resize(noted);
    // Each conference's next free place, kept in starts_ itself: afterwards starts_[c] has moved
    // on to where conference c + 1 begins, and is set back by one place.
    noted = 0;
    walk_messages(dat, 1, all, [&](std::uint32_t block, const Block& header, std::int16_t, auto) {
        if (noted == limit) return false;
        blocks_[starts_[conference_of(header)]++] = block;
        ++noted;
        return true;
    });
    for (std::size_t c = conferences; c > 0; --c) starts_[c] = starts_[c - 1];
    starts_[0] = 0;
}

void PacketIndex::scan(MessagesDat& dat, std::uint16_t conference, const MessageVisitor& visit) const {
    Block header{};
    for (std::size_t i = starts_[conference]; i < starts_[conference + 1u]; ++i) {
        const std::uint32_t block = blocks_[i];
        if (!read_block(dat, block, header)) return;
        const std::int16_t count = parse_block_count(header);
        if (!visit(block, header, count, text_of(dat, block, count))) return;
    }
    if (!rest_.alive.test(conference)) return;
    ConferenceSet only;
    only.set(conference);
    walk_messages(dat, rest_.block, only, visit);
}

}  // namespace norve
