#include "import/packet_index.hpp"

#include "stores/qwk_header.hpp"

namespace norve {

PacketIndex::PacketIndex(MessagesDat& dat, std::size_t limit) {
    std::size_t noted = 0;
    ConferenceSet all;
    all.set();
    rest_ = walk_messages(dat, 1, all, [&](std::uint32_t block, const Block& header, std::int16_t count, auto) {
        if (noted == limit) return false;
        messages_[conference_of(header)].push_back({block, count});
        ++noted;
        return true;
    });
}

void PacketIndex::scan(MessagesDat& dat, std::uint16_t conference, const MessageVisitor& visit) const {
    Block header{};
    if (auto noted = messages_.find(conference); noted != messages_.end()) {
        for (const Noted& m : noted->second) {
            if (!read_block(dat, m.block, header)) return;
            if (!visit(m.block, header, m.count, text_of(dat, m.block, m.count))) return;
        }
    }
    if (!rest_.alive.test(conference)) return;
    ConferenceSet only;
    only.set(conference);
    walk_messages(dat, rest_.block, only, visit);
}

}  // namespace norve
