#include "import/packet_index.hpp"

#include <algorithm>

#include "stores/qwk_header.hpp"

namespace norve {
namespace {

constexpr std::size_t conferences = 65536;

std::uint32_t step_size(std::uint32_t step) {
    std::uint32_t size = 1;
    for (; step >= 0x80; step >>= 7) ++size;
    return size;
}

}  // namespace

PacketIndex::PacketIndex(MessagesDat& dat, std::size_t limit) : starts_(conferences + 1, 0) {
    ConferenceSet all;
    all.set();
    // Both walks visit the same messages: the same file, the same rules, the same limit.
    std::vector<std::uint32_t> last(conferences, 0);  // each conference's header block noted last
    std::size_t noted = 0;
    rest_ = walk_messages(dat, 1, all, [&](std::uint32_t block, const Block& header, std::int16_t, auto) {
        if (noted == limit) return false;
        const std::uint16_t c = conference_of(header);
        starts_[c + 1u] += step_size(block - last[c]);
        last[c] = block;
        ++noted;
        return true;
    });
    for (std::size_t c = 1; c <= conferences; ++c) starts_[c] += starts_[c - 1];
    steps_.resize(starts_[conferences]);
    // Each conference's next free place, kept in starts_ itself: afterwards starts_[c] has moved
    // on to where conference c + 1 begins, and is set back by one place.
    std::fill(last.begin(), last.end(), 0);
    noted = 0;
    walk_messages(dat, 1, all, [&](std::uint32_t block, const Block& header, std::int16_t, auto) {
        if (noted == limit) return false;
        const std::uint16_t c = conference_of(header);
        std::uint32_t step = block - last[c];
        for (; step >= 0x80; step >>= 7) steps_[starts_[c]++] = static_cast<std::uint8_t>(0x80 | (step & 0x7F));
        steps_[starts_[c]++] = static_cast<std::uint8_t>(step);
        last[c] = block;
        ++noted;
        return true;
    });
    for (std::size_t c = conferences; c > 0; --c) starts_[c] = starts_[c - 1];
    starts_[0] = 0;
}

void PacketIndex::scan(MessagesDat& dat, std::uint16_t conference, const MessageVisitor& visit) const {
    Block header{};
    std::uint32_t block = 0;
    for (std::size_t i = starts_[conference]; i < starts_[conference + 1u];) {
        std::uint32_t step = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t byte = steps_[i++];
            step |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) break;
        }
        block += step;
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
