/*
 * Steps through the message headers of MESSAGES.DAT, with QwkWalk deciding which are visited and
 * how far each step goes. The visitor gets the text as a view into the mapping, while the header
 * is a copy.
 */
#include "import/message_walk.hpp"

#include <algorithm>


namespace norve {
namespace {

std::size_t offset_of(std::uint32_t block) { return static_cast<std::size_t>(block) * block_size; }

}  // namespace

bool read_block(MessagesDat& dat, std::uint32_t block, Block& out) {
    std::span<const std::uint8_t> bytes = dat.at(offset_of(block), out.size());
    if (bytes.size() < out.size()) return false;
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
}

std::size_t text_size(std::int16_t count) {
    // The count includes the header block: 3 means two text blocks, while 1, 0 or a negative count
    // means none.
    return count > 1 ? static_cast<std::size_t>(count - 1) * block_size : 0;
}

std::span<const std::uint8_t> text_of(MessagesDat& dat, std::uint32_t block, std::int16_t count) {
    if (count < 2) return {};
    return dat.at(offset_of(block) + block_size, text_size(count));
}

WalkStop walk_messages(MessagesDat& dat, std::uint32_t first_block, ConferenceSet alive, const MessageVisitor& visit) {
    QwkWalk walk(alive);
    std::uint32_t block = first_block;
    Block header{};
    while (!walk.ended() && read_block(dat, block, header)) {
        const QwkWalk::Message message = walk.take(header);
        if (message.visit && !visit(block, header, message.count, text_of(dat, block, message.count)))
            return {block, walk.alive()};
        // Tested before the addition, since a block number that wrapped round would send the walk
        // back towards the front.
        if (walk.ended() || block > UINT32_MAX - message.step) return {block, {}};
        block += message.step;
    }
    return {block, {}};
}

}  // namespace norve
