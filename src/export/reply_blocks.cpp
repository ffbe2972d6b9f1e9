/*
 * Cuts a byte stream of arbitrary pieces into fixed blocks and hands them to the derived reader's
 * hooks, grouped into messages by each header's block count. The stream buffer feeds the same
 * reader from ordinary stream output.
 */
#include "export/reply_blocks.hpp"

#include <algorithm>

#include "stores/qwk_header.hpp"

namespace norve {

void ReplyBlockReader::feed(std::span<const std::uint8_t> bytes) {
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

void ReplyBlockReader::take_block() {
    if (!identification_seen_) {
        identification_seen_ = true;
        on_first_block(block_);
        return;
    }
    // The count includes the header block: with 3, the header and two text blocks are handed over,
    // then remaining_ reaches 0 and the next block is taken as a header.
    bool first = remaining_ == 0;
    if (first) {
        // Written as "%-6u" of a 16-bit unsigned count.
        remaining_ = static_cast<std::uint16_t>(parse_block_count(block_));
        if (remaining_ == 0) {
            stopped_ = true;
            return;
        }
    }
    on_message_block(block_, first);
    if (--remaining_ == 0) on_message_end();
}

ReplyBlockSink::int_type ReplyBlockSink::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        const std::uint8_t byte = static_cast<std::uint8_t>(traits_type::to_char_type(c));
        reader_.feed(std::span<const std::uint8_t>(&byte, 1));
    }
    return traits_type::not_eof(c);
}

std::streamsize ReplyBlockSink::xsputn(const char* s, std::streamsize n) {
    reader_.feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s),
                                               static_cast<std::size_t>(n)));
    // All n bytes count as written even after the reader has stopped, so the stream writing here
    // sees no failure.
    return n;
}

}  // namespace norve
