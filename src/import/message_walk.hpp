#pragma once
// The walk over MESSAGES.DAT that a conference's scan makes: header after header from the
// block behind the packet header, by the block count rule of every QWK block reader
// (stores/qwk_blocks.hpp). A header cut off by the end of the file ends the walk.
#include <cstdint>
#include <functional>
#include <span>

#include "import/messages_dat.hpp"
#include "stores/bytes.hpp"
#include "stores/qwk_blocks.hpp"

namespace norve {

struct WalkStop {
    std::uint32_t block = 0;  // where the walk would go on
    ConferenceSet alive;      // the scans that would go on there; none when it ended
};

// Called for every message of a conference still scanned, with its text blocks as far as the
// file holds them (none for a block count below 2); returning false stops the walk there (the
// stop then names this message's block).
using MessageVisitor =
    std::function<bool(std::uint32_t block, const Block& header, std::int16_t count, std::span<const std::uint8_t> text)>;

WalkStop walk_messages(MessagesDat& dat, std::uint32_t first_block, ConferenceSet alive, const MessageVisitor& visit);

// Block number `block` into out; false when the file holds less than the whole block.
bool read_block(MessagesDat& dat, std::uint32_t block, Block& out);

// The bytes of a message's text blocks when the file holds all of them: none for a block
// count below 2.
std::size_t text_size(std::int16_t count);

// The text blocks of the message whose header is block number `block`, as far as the file
// holds them.
std::span<const std::uint8_t> text_of(MessagesDat& dat, std::uint32_t block, std::int16_t count);

}  // namespace norve
