#pragma once
// The walk over MESSAGES.DAT that a conference's scan makes: header after header from the
// block behind the packet header, each message taking its block count of blocks. A block count
// of 0 ends every scan; a negative one means no text blocks for a message of the conference
// being scanned, and ends the scan of every other conference (a scan never moves backwards).
// A short read ends the walk.
#include <bitset>
#include <cstdint>
#include <functional>
#include <span>

#include "stores/bytes.hpp"

namespace norve {

// The conferences whose scans are still under way.
using ConferenceSet = std::bitset<256>;

struct WalkStop {
    std::uint32_t block = 0;  // where the walk would go on
    ConferenceSet alive;      // the scans that would go on there; none when it ended
};

// Called for every message of a conference still scanned, with those of its text bytes that
// were read with its header (perhaps none; never more than its block count gives); returning
// false stops the walk there (the stop then names this message's block).
using MessageVisitor = std::function<bool(std::uint32_t block, const Block& header, std::int16_t count,
                                          std::span<const std::uint8_t> text_ahead)>;

WalkStop walk_messages(int fd, std::uint32_t first_block, ConferenceSet alive, const MessageVisitor& visit);

// Reads block number `block` (128 bytes at 128 x block); false when fewer than 128 were there.
bool read_block(int fd, std::uint32_t block, Block& out);

}  // namespace norve
