#pragma once
// Reading a QWK message file's blocks: block 0 (MESSAGES.DAT's packet header, a reply file's
// identification block), then message after message a header block and the text blocks that
// its block count claims. Every reader of such a file, the import's walk, norve-info and the
// export's carrying of earlier replies, reads the block count one way:
//   - 0 ends the messages of the file, whatever follows;
//   - below 0: a message without text blocks, the next header one block on, and only the scan
//     of that message's own conference goes on (a scan never moves backwards);
//   - past the file's end: the message has the text blocks that the file holds, and nothing
//     follows it.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <streambuf>

#include "stores/bytes.hpp"

namespace norve {

// The conferences whose scans are still under way, by their 16-bit numbers.
using ConferenceSet = std::bitset<65536>;

// The block count rule, applied header after header.
class QwkWalk {
public:
    explicit QwkWalk(const ConferenceSet& alive) : alive_(alive) {}

    struct Message {
        std::int16_t count;  // as parse_block_count reads it
        bool visit;          // of a conference still scanned
        std::uint32_t step;  // blocks from this header to the next, the header's own included
    };
    // The message whose header block this is. When the walk has ended with it (a count of 0,
    // or a count below 0 of a conference no longer scanned), it is not visited and nothing
    // behind it is read.
    Message take(const Block& header);

    bool ended() const { return alive_.none(); }
    const ConferenceSet& alive() const { return alive_; }

private:
    ConferenceSet alive_;
};

// A message file's blocks as they arrive, in pieces of any size, walked by the rule above with
// every conference scanned (a count below 0 then ends the scans of all other conferences).
// None of the readers ever holds a whole message.
class QwkBlockReader {
public:
    QwkBlockReader();
    virtual ~QwkBlockReader() = default;

    // Takes the next bytes of the file, in pieces of any size.
    void feed(std::span<const std::uint8_t> bytes);
    // Behind block 0 or a whole message (nothing of a message left open).
    bool at_message_boundary() const { return remaining_ == 0; }
    // Met a header that ends the walk (block count 0, as in a zero block): what follows is not
    // read.
    bool stopped() const { return stopped_; }
    // Bytes handed to feed, those behind a stop included.
    std::uint64_t bytes_fed() const { return fed_; }
    // Bytes of a block begun and not yet whole: at the end of a file, a cut-off block.
    std::size_t partial_bytes() const { return filled_; }
    // Blocks taken so far (block 0 included), those of messages passed over too.
    std::uint64_t blocks() const { return blocks_; }
    // The last header taken (visited or passed over, or the one the walk ended at): its block
    // number, its block count and the blocks its message takes.
    std::uint64_t header_block() const { return header_block_; }
    std::int16_t header_count() const { return header_count_; }
    std::uint32_t message_blocks() const { return message_blocks_; }

protected:
    // Block 0 of the file.
    virtual void on_first_block(const Block&) {}
    // Every block of a message visited; first tells the header block.
    virtual void on_message_block(const Block& block, bool first) = 0;
    // The last block of a message visited has been handed over.
    virtual void on_message_end() {}

private:
    void take_block();

    Block block_{};
    std::size_t filled_ = 0;
    bool first_seen_ = false;
    QwkWalk walk_;
    std::uint32_t remaining_ = 0;  // blocks of the current message still to come
    bool visiting_ = false;        // the current message is handed over
    bool stopped_ = false;
    std::uint64_t fed_ = 0;
    std::uint64_t blocks_ = 0;
    std::uint64_t header_block_ = 0;
    std::int16_t header_count_ = 0;
    std::uint32_t message_blocks_ = 0;
};

// A stream buffer that hands what is written into it to a reader of bytes (anything with
// feed(span)), so that an archive entry can be read straight into one.
template <typename Reader>
class FeedSink : public std::streambuf {
public:
    explicit FeedSink(Reader& reader) : reader_(reader) {}

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const std::uint8_t byte = static_cast<std::uint8_t>(traits_type::to_char_type(c));
            reader_.feed(std::span<const std::uint8_t>(&byte, 1));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        reader_.feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s), static_cast<std::size_t>(n)));
        return n;
    }

private:
    Reader& reader_;
};

using QwkBlockSink = FeedSink<QwkBlockReader>;

}  // namespace norve
