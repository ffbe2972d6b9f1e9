#include "import/message_walk.hpp"

#include <algorithm>

#include "stores/qwk_header.hpp"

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
    return count > 1 ? static_cast<std::size_t>(count - 1) * block_size : 0;
}

std::span<const std::uint8_t> text_of(MessagesDat& dat, std::uint32_t block, std::int16_t count) {
    if (count < 2) return {};
    return dat.at(offset_of(block) + block_size, text_size(count));
}

WalkStop walk_messages(MessagesDat& dat, std::uint32_t first_block, ConferenceSet alive, const MessageVisitor& visit) {
    std::uint32_t block = first_block;
    Block header{};
    while (alive.any() && read_block(dat, block, header)) {
        std::int16_t count = parse_block_count(header);
        if (count == 0) return {block, {}};
        std::uint16_t conference = conference_of(header);
        if (count < 0) {
            // Only the scan of this message's own conference goes on, one block further.
            bool own = alive.test(conference);
            alive.reset();
            if (own) alive.set(conference);
        }
        if (alive.test(conference) && !visit(block, header, count, text_of(dat, block, count))) return {block, alive};
        std::uint32_t step = count > 0 ? static_cast<std::uint32_t>(count) : 1;
        if (block > UINT32_MAX - step) return {block, {}};
        block += step;
    }
    return {block, {}};
}

}  // namespace norve
