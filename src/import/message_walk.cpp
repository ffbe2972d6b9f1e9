#include "import/message_walk.hpp"

#include <unistd.h>

#include "stores/qwk_header.hpp"

namespace norve {

bool read_block(int fd, std::uint32_t block, Block& out) {
    off_t offset = static_cast<off_t>(block) * static_cast<off_t>(out.size());
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t n = pread(fd, out.data() + got, out.size() - got, offset + static_cast<off_t>(got));
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

WalkStop walk_messages(int fd, std::uint32_t first_block, ConferenceSet alive, const MessageVisitor& visit) {
    std::uint32_t block = first_block;
    Block header{};
    while (alive.any() && read_block(fd, block, header)) {
        std::int16_t count = parse_block_count(header);
        if (count == 0) return {block, {}};
        std::uint8_t conference = conference_of(header);
        if (count < 0) {
            // Only the scan of this message's own conference goes on, one block further.
            bool own = alive.test(conference);
            alive.reset();
            if (own) alive.set(conference);
        }
        if (alive.test(conference) && !visit(block, header, count, {})) return {block, alive};
        std::uint32_t step = count > 0 ? static_cast<std::uint32_t>(count) : 1;
        if (block > UINT32_MAX - step) return {block, {}};
        block += step;
    }
    return {block, {}};
}

}  // namespace norve
