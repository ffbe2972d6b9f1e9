/*
 * Collects records, fingerprints and text in part_ and text_ until submit moves them to the writer
 * as one part. add starts a new part when the message number leads to another message file, and
 * write_text can hand one over in the middle of a text.
 */
#include "import/message_parts.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "host/file.hpp"
#include "stores/gt_area.hpp"
#include "stores/utf8_text.hpp"

namespace norve {

void MessageParts::add(const GtControlRecord& record, std::uint64_t fingerprint, const StoredText& stored) {
    const MessageLocation where = message_location(record.number());
    // Without added_, a first message whose file number equals the fresh part's would not be
    // marked as first of its file.
    if (!added_ || where.file_number != part_.file_number) {
        submit(false);
        part_.file_number = where.file_number;
        part_.first_of_file = true;
    }
    added_ = true;
    part_.records.insert(part_.records.end(), record.bytes.begin(), record.bytes.end());
    part_.fingerprints.push_back(fingerprint);

    text_.begin_message(where.slot);
    if (stored.utf8) {
        const std::string converted = utf8_to_cp437(stored.text, Utf8Source::text);
        write_text(bytes_of(converted), true);
    } else {
        write_text(stored.text, false);
    }
    text_.end_message(tagline_.for_message());
}

void MessageParts::write_text(std::span<const std::uint8_t> text, bool converted) {
    for (std::size_t at = 0; at < text.size(); at += text_chunk) {
        const std::span<const std::uint8_t> chunk = text.subspan(at, std::min(text_chunk, text.size() - at));
        if (converted)
            text_.write_converted_text(chunk);
        else
            text_.write_qwk_text(chunk);
        // Checked after each chunk, so a long text leaves in several parts while its message stays
        // open.
        if (text_.size() >= most_in_part) submit(true);
    }
}

void MessageParts::submit(bool in_message) {
    if (part_.records.empty() && text_.size() == 0) return;
    part_.text = text_.take();
    part_.ends_in_message = in_message;
    // Kept across the move, because the next part may go on in the same message file.
    const std::uint16_t file_number = part_.file_number;
    writer_.submit(std::move(part_));
    part_ = AreaWriter::Part{};
    part_.file_number = file_number;
    part_.records.reserve(10 * block_size);
}

}  // namespace norve
