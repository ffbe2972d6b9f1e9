#pragma once
// Reads a QWK message file's blocks as they arrive: block 0 (a reply file's identification
// block, MESSAGES.DAT's packet header), then each message's header block and the text blocks
// that its block count claims. Used to carry the messages of an earlier reply into a new one
// and to look into reply packets and packets; none ever holds a whole message.
#include <cstddef>
#include <cstdint>
#include <span>
#include <streambuf>

#include "stores/bytes.hpp"

namespace norve {

class ReplyBlockReader {
public:
    virtual ~ReplyBlockReader() = default;

    // Takes the next bytes of the file, in pieces of any size.
    void feed(std::span<const std::uint8_t> bytes);
    // Behind the identification block or a whole message (nothing of a message left open).
    bool at_message_boundary() const { return remaining_ == 0; }
    // Met a block that cannot begin a message (block count 0, as in a zero block): what follows
    // is not read.
    bool stopped() const { return stopped_; }
    // Bytes handed to feed, those behind a stop included.
    std::uint64_t bytes_fed() const { return fed_; }
    // Bytes of a block begun and not yet whole: at the end of a file, a cut-off block.
    std::size_t partial_bytes() const { return filled_; }

protected:
    // Block 0 of the file.
    virtual void on_first_block(const Block&) {}
    // Every block of a message; first tells the header block.
    virtual void on_message_block(const Block& block, bool first) = 0;
    // The last block of a message has been handed over.
    virtual void on_message_end() = 0;

private:
    void take_block();

    Block block_{};
    std::size_t filled_ = 0;
    bool identification_seen_ = false;
    std::uint32_t remaining_ = 0;  // blocks of the current message still to come
    bool stopped_ = false;
    std::uint64_t fed_ = 0;
};

// A stream buffer that hands what is written into it to a ReplyBlockReader, so that an archive
// entry can be read straight into one.
class ReplyBlockSink : public std::streambuf {
public:
    explicit ReplyBlockSink(ReplyBlockReader& reader) : reader_(reader) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    ReplyBlockReader& reader_;
};

}  // namespace norve
