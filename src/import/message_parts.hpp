#pragma once
// A conference's converted messages on their way to the area writer: each message's record and
// text, gathered into parts of one message file each and handed over when the message file
// changes, or before a long text makes a part large (the message goes on in the next part), so
// memory stays small whatever a text's length.
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/config_file.hpp"
#include "import/area_writer.hpp"
#include "import/message_fields.hpp"
#include "stores/gt_record.hpp"
#include "stores/message_file.hpp"

namespace norve {

class MessageParts {
public:
    // writer takes the parts; tagline closes every message.
    MessageParts(AreaWriter& writer, const Tagline& tagline) : writer_(writer), tagline_(tagline) {}

    // Adds a message: its record, numbered, its fingerprint and its text as it is stored.
    void add(const GtControlRecord& record, std::uint64_t fingerprint, const StoredText& stored);

    // Hands what is gathered to the writer.
    void hand_over() { submit(false); }

private:
    // A long text goes to the disk in parts.
    static constexpr std::size_t text_chunk = 64 * 1024;
    static constexpr std::size_t most_in_part = 256 * 1024;

    void write_text(std::span<const std::uint8_t> text, bool converted);
    // in_message: the message being added goes on in the next part.
    void submit(bool in_message);

    AreaWriter& writer_;
    const Tagline& tagline_;
    MessageText text_;
    AreaWriter::Part part_;  // not yet handed over
    bool added_ = false;     // a message was added
};

}  // namespace norve
