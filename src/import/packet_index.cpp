#include "import/packet_index.hpp"

#include <unistd.h>

#include <algorithm>

#include "stores/qwk_header.hpp"

namespace norve {

PacketIndex::PacketIndex(int fd, std::size_t limit) {
    std::size_t noted = 0;
    ConferenceSet all;
    all.set();
    rest_ = walk_messages(fd, 1, all, [&](std::uint32_t block, const Block& header, std::int16_t count, auto) {
        if (noted == limit) return false;
        messages_[conference_of(header)].push_back({block, count});
        ++noted;
        return true;
    });
}

void PacketIndex::scan(int fd, std::uint8_t conference, const MessageVisitor& visit) const {
    // A message's header is read together with its text, up to the chunk's size.
    std::array<std::uint8_t, 64 * block_size> chunk;
    Block header{};
    for (const Noted& m : messages_[conference]) {
        const std::size_t blocks = std::clamp<std::size_t>(m.count > 0 ? static_cast<std::size_t>(m.count) : 1, 1,
                                                           chunk.size() / block_size);
        ssize_t got = pread(fd, chunk.data(), blocks * block_size, static_cast<off_t>(m.block) * static_cast<off_t>(block_size));
        if (got < static_cast<ssize_t>(block_size)) return;
        std::copy_n(chunk.begin(), block_size, header.begin());
        std::span<const std::uint8_t> ahead(chunk.data() + block_size, static_cast<std::size_t>(got) - block_size);
        if (!visit(m.block, header, m.count, ahead)) return;
    }
    if (!rest_.alive.test(conference)) return;
    ConferenceSet only;
    only.set(conference);
    walk_messages(fd, rest_.block, only, visit);
}

}  // namespace norve
