#include "import/packet_index.hpp"

#include "stores/qwk_header.hpp"

namespace norve {

PacketIndex::PacketIndex(int fd, std::size_t limit) {
    std::size_t noted = 0;
    ConferenceSet all;
    all.set();
    rest_ = walk_messages(fd, 1, all, [&](std::uint32_t block, const Block& header, std::int16_t) {
        if (noted == limit) return false;
        blocks_[conference_of(header)].push_back(block);
        ++noted;
        return true;
    });
}

void PacketIndex::scan(int fd, std::uint8_t conference, const MessageVisitor& visit) const {
    Block header{};
    for (std::uint32_t block : blocks_[conference]) {
        if (!read_block(fd, block, header)) return;
        if (!visit(block, header, parse_block_count(header))) return;
    }
    if (!rest_.alive.test(conference)) return;
    ConferenceSet only;
    only.set(conference);
    walk_messages(fd, rest_.block, only, visit);
}

}  // namespace norve
