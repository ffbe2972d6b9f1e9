/*
 * Cuts a byte stream, fed in pieces of any size, into blocks and passes on those of messages whose
 * conference is still alive. The first block goes to a hook of its own; after it, each message's
 * header goes to the walk, which tells how many blocks to step over and whether to visit them.
 * Blocks of other messages are only counted.
 */
#include "stores/qwk_blocks.hpp"

#include <algorithm>

#include "stores/qwk_header.hpp"

namespace norve {
namespace {

ConferenceSet every_conference() {
    ConferenceSet all;
    all.set();
    return all;
}

}  // namespace

QwkWalk::Message QwkWalk::take(const Block& header) {
    const std::int16_t count = parse_block_count(header);
    if (count == 0) {
        alive_.reset();
        return {count, false, 0};
    }
    const std::uint16_t conference = conference_of(header);
    // A negative count leaves at most the header's own conference alive: with 3 and 7 alive, -1
    // for 3 leaves 3, for 9 leaves none.
    if (count < 0) {
        const bool own = alive_.test(conference);
        alive_.reset();
        if (own) alive_.set(conference);
    }
    const auto step = count > 0 ? static_cast<std::uint32_t>(count) : 1u;
    return {count, alive_.test(conference), step};
}

QwkBlockReader::QwkBlockReader() : walk_(every_conference()) {}

void QwkBlockReader::feed(std::span<const std::uint8_t> bytes) {
    fed_ += bytes.size();
    while (!bytes.empty() && !stopped_) {
        std::size_t n = std::min(bytes.size(), block_.size() - filled_);
        std::copy_n(bytes.begin(), n, block_.begin() + static_cast<std::ptrdiff_t>(filled_));
        filled_ += n;
        bytes = bytes.subspan(n);
        if (filled_ == block_.size()) {
            filled_ = 0;
            take_block();
        }
    }
}

void QwkBlockReader::take_block() {
    if (!first_seen_) {
        first_seen_ = true;
        ++blocks_;
        on_first_block(block_);
        return;
    }
    const bool first = remaining_ == 0;
    if (first) {
        const QwkWalk::Message message = walk_.take(block_);
        header_block_ = blocks_;
        header_count_ = message.count;
        message_blocks_ = message.step;
        // A count of 0 gives a step of 0, which must not get past here: the countdown below would
        // miss zero.
        if (walk_.ended()) {
            stopped_ = true;
            return;
        }
        remaining_ = message.step;
        visiting_ = message.visit;
    }
    ++blocks_;
    if (visiting_) on_message_block(block_, first);
    if (--remaining_ == 0 && visiting_) on_message_end();
}

}  // namespace norve
