/*
 * Builds a board's reply message by message with bounded memory use. write_message puts a
 * provisional header, streams the text behind it, then corrects the header in place and decides
 * whether the message counts. Bytes pass from pending_ to the file in flush_pending and to the
 * disk in sync, and whole_end_, flushed_whole_end_ and synced_whole_end_ follow them in that
 * order. A failed write or sync sets write_failed_, after which put and overwrite drop what they
 * are given. The header sections are cut together with the messages they belong to.
 */
#include "export/reply_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/config_file.hpp"
#include "config/status_log.hpp"
#include "host/fs.hpp"
#include "stores/qwk_header.hpp"

namespace norve {
namespace {

constexpr std::size_t pending_limit = 64 * 1024;
// How much is written before the disk is asked to begin taking it, so that a sync finds little
// left to wait for.
constexpr std::int64_t writeback_step = 1 << 20;
// The largest block count that reads back as one: QWK block readers take the count as a signed
// 16-bit number, so a larger one would be taken as a message without text.
constexpr std::uint32_t most_blocks = 32767;
constexpr std::uint8_t fill_byte = ' ';

// HEADERS.DAT of the sections: each under its name, the hex offset of its header block.
std::string headers_dat_of(const std::vector<std::pair<std::int64_t, std::string>>& sections) {
    std::string text;
    for (const auto& [offset, lines] : sections) {
        // Offset 1280 gives "[500]"; even 16 hex digits fit with room to spare.
        char name[32];
        std::snprintf(name, sizeof name, "[%llx]\r\n", static_cast<unsigned long long>(offset));
        text += name + lines;
    }
    return text;
}

// Writes bytes at offset at of the file; false when the disk did not take them all.
bool write_all_at(TempFile& file, std::span<const std::uint8_t> bytes, std::int64_t at) {
    // A short write counts as a failure too.
    return file.file().write_at(bytes, at) == bytes.size();
}

}  // namespace

// Reads errno, so call it directly after the failed operation, before another call can change it.
std::string error_text(const char* what, const std::string& path) {
    return std::string(what) + " " + path + " (" + std::strerror(errno) + ")";
}

std::uint64_t fingerprint(const Block& header, std::uint64_t text_hash) {
    std::uint64_t h = fnv1a(fnv1a_start, header) ^ (text_hash * 0x9E3779B97F4A7C15ULL);
    return h ^ (h >> 29);
}

Block identification_block(std::string_view bbs_id) {
    Block block{};
    put_padded_text(std::span(block).first(8), bbs_id.substr(0, 8));
    // With a version of up to five characters the text fills bytes 8 to 69 of the block; the rest
    // stays zero, as the terminating NUL is not copied and the block starts zeroed.
    char text[block_size - 8];
    std::snprintf(text, sizeof text, "%.*s Version %5s", static_cast<int>(identification_text.size()),
                  identification_text.data(), std::string(version_text).c_str());
    std::copy_n(text, std::strlen(text), block.begin() + 8);
    return block;
}

ReplyFile::ReplyFile(std::string_view bbs_id, std::string_view reply_dir, const Tagline& tagline)
    : reply_dir_(reply_dir), tagline_(tagline), name_(std::string(bbs_id) + ".MSG") {
    bbs_id_.assign(bbs_id);
    // What a run cut off left of its reply files (the working directory is this run's alone;
    // the reply directory's temporaries go once the packet is locked).
    remove_left_temporaries("");
    status_printf("Opening %s.....\n", name_.c_str());
}

void ReplyFile::note_trouble(const std::string& what) {
    if (trouble_.empty()) trouble_ = what;
}

// The message count goes back together with the offsets, so messages that were whole only in
// memory are no longer counted. synced_whole_end_ needs no change, being at or before the new end.
// The reason arrives as finished text because truncate may change errno.
void ReplyFile::cut_to_disk_whole(const std::string& why) {
    while (!header_sections_.empty() && header_sections_.back().first >= flushed_whole_end_) header_sections_.pop_back();
    note_trouble(why);
    write_failed_ = true;
    if (file_ && !file_->file().truncate(flushed_whole_end_)) note_trouble(error_text("cannot cut back", name_));
    pending_.clear();
    pending_at_ = whole_end_ = flushed_whole_end_;
    message_count_ = flushed_message_count_;
}

void ReplyFile::put_message_text(std::span<const std::uint8_t> bytes) {
    // Needed only when earlier replies were carried.
    if (!carried_fingerprints_.empty()) text_fingerprint_ = fnv1a(text_fingerprint_, bytes);
    put(bytes);
}

void ReplyFile::overwrite(std::int64_t at, std::span<const std::uint8_t> bytes) {
    if (write_failed_) return;
    std::size_t on_disk = 0;
    // Bytes before pending_at_ have left memory and must be rewritten in the file. With
    // pending_at_ at 66816, a header at 1280 has all 128 bytes there; one at or behind 66816 has
    // none.
    if (at < pending_at_) on_disk = std::min(bytes.size(), static_cast<std::size_t>(pending_at_ - at));
    if (on_disk > 0 && file_ && !write_all_at(*file_, bytes.first(on_disk), at)) {
        cut_to_disk_whole(error_text("cannot write", name_));
        return;
    }
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(on_disk), bytes.end(),
              pending_.begin() + (at + static_cast<std::int64_t>(on_disk) - pending_at_));
}

void ReplyFile::note_header_section(std::int64_t offset, std::string_view to, std::string_view from,
                                    std::string_view subject) {
    std::string lines;
    for (auto [key, value] : {std::pair{"To", to}, {"Sender", from}, {"Subject", subject}}) {
        std::string line(value);
        for (char& c : line)
            if (c == '\r' || c == '\n') c = ' ';
        lines += std::string(key) + " = " + line + "\r\n";
    }
    lines += "Utf8 = false\r\n\r\n";
    // Sections must be added in rising offset order, because cutting back removes them from the
    // end until one lies before the cut.
    header_sections_.emplace_back(offset, std::move(lines));
}

std::string ReplyFile::headers_dat() const { return headers_dat_of(header_sections_); }

std::string ReplyFile::headers_name() const { return std::string(bbs_id_.view()) + ".HDR"; }

bool ReplyFile::save_header_sections(std::int64_t dropped) const {
    std::vector<HeaderSection> kept;
    // With 1280 bytes dropped, the first section kept is at 1408 or later, and 1408 becomes 128,
    // directly behind the identification block.
    const auto first_kept = static_cast<std::int64_t>(block_size) + dropped;
    for (const auto& [offset, lines] : header_sections_)
        if (offset >= first_kept) kept.emplace_back(offset - dropped, lines);
    const std::string name = headers_name();
    const std::string text = headers_dat_of(kept);
    if (text.empty()) {
        remove_file(name);
        return true;
    }
    Result<TempFile> file = TempFile::create_in("");
    return file && file->file().write_at(bytes_of(text), 0) == text.size() && file->commit(name);
}

std::string ReplyFile::packet_name() const { return std::string(bbs_id_.view()) + ".REP"; }

// A successful flush leaves this unchanged: pending_at_ grows by just what pending_ loses.
std::int64_t ReplyFile::end_offset() const { return pending_at_ + static_cast<std::int64_t>(pending_.size()); }

void ReplyFile::flush_pending() {
    if (write_failed_) {
        pending_.clear();
        return;
    }
    if (!pending_.empty()) {
        if (file_ && !write_all_at(*file_, pending_, pending_at_)) {
            cut_to_disk_whole(error_text("cannot write", name_));
            return;
        }
        pending_at_ = end_offset();
        pending_.clear();
        // Flushes are around 64 KB, so this asks about once in sixteen of them.
        if (file_ && pending_at_ - writeback_from_ >= writeback_step) {
            file_->file().start_writeback(writeback_from_, pending_at_ - writeback_from_);
            writeback_from_ = pending_at_;
        }
    }
    // Everything gathered is in the file now. whole_end_ may lie before pending_at_ when a flush
    // falls inside a message; that part is not counted as whole.
    flushed_whole_end_ = whole_end_;
    flushed_message_count_ = message_count_;
}

void ReplyFile::sync() {
    flush_pending();
    // Part of a message alone is no reason to sync, as only whole messages can move the mark.
    if (!file_ || write_failed_ || flushed_whole_end_ == synced_whole_end_) return;
    if (!file_->file().sync()) {
        note_trouble(error_text("cannot write", name_));
        // Stops further writes and syncs: a later sync could succeed without the bytes this one
        // lost, and would then move synced_whole_end_ over them.
        write_failed_ = true;
        pending_.clear();
        return;
    }
    synced_whole_end_ = flushed_whole_end_;
}

void ReplyFile::put(std::span<const std::uint8_t> bytes) {
    if (pending_.size() + bytes.size() > pending_limit) flush_pending();
    // Tested after the flush, which may itself have just failed.
    if (write_failed_) return;
    // Grows as the replies need, up to the limit: a small reply takes no 64 KB.
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

void ReplyFile::cut_back_to(std::int64_t at) {
    while (!header_sections_.empty() && header_sections_.back().first >= at) header_sections_.pop_back();
    if (at >= pending_at_) {
        // With pending_at_ at 65536, a cut at 66048 keeps 512 bytes in memory. The flushed and
        // synced marks are at or before pending_at_ and stay valid.
        pending_.resize(static_cast<std::size_t>(at - pending_at_));
        whole_end_ = at;
        return;
    }
    flush_pending();
    if (file_ && !file_->file().truncate(at)) note_trouble(error_text("cannot cut back", name_));
    pending_at_ = whole_end_ = at;
    // No mark may stay beyond the cut, or the next message written there would count as flushed or
    // synced before it is.
    flushed_whole_end_ = std::min(flushed_whole_end_, at);
    synced_whole_end_ = std::min(synced_whole_end_, at);
    writeback_from_ = std::min(writeback_from_, at);
}

// Call only once the header is corrected: from here on a flush takes the message as whole and sync
// lets it be marked.
void ReplyFile::count_whole_message() {
    whole_end_ = end_offset();
    ++message_count_;
}

// Tests trouble_ instead of write_failed_, because a failed truncate in cut_back_to sets only
// trouble_.
bool ReplyFile::writable() const { return file_ && trouble_.empty(); }

void ReplyFile::write_message(const GtControlRecord& record, std::uint16_t conference, MessageFileReader& message_file) {
    QwkHeader header = build_reply_header(record, conference);
    // Taken before put, and still right if put flushes.
    const std::int64_t header_at = end_offset();
    put(header);
    text_fingerprint_ = fnv1a_start;

    const std::string_view tagline = tagline_.for_message();
    // Room for the text so that the message stays within most_blocks blocks.
    const std::uint64_t text_room = (most_blocks - 1) * block_size - tagline.size() - 2;
    std::uint64_t text_bytes = 0;
    const std::uint8_t line_end = qwk_line_end;
    while (auto piece = message_file.next_text_piece()) {
        std::string_view text = piece->substr(0, piece->find('\0'));
        // Skips a piece that is empty up to its NUL, whereas a blank line still holds its '\n'
        // here and is kept as a bare line end.
        if (text.empty()) continue;
        if (text.back() == '\n') text.remove_suffix(1);
        if (text_bytes + text.size() + 1 > text_room) {
            status_and_log("Message %u cut short: a reply message holds at most %u blocks\n",
                           static_cast<unsigned>(record.number()), static_cast<unsigned>(most_blocks));
            break;
        }
        put_message_text(bytes_of(text));
        put_message_text(std::span(&line_end, 1));
        text_bytes += text.size() + 1;
    }
    // The last text line has its own line end already, so this one leaves a blank line above the
    // tagline.
    put_message_text(std::span(&line_end, 1));
    put_message_text(bytes_of(tagline));
    put_message_text(std::span(&line_end, 1));
    const std::uint64_t t = text_bytes + tagline.size() + 2;
    // For t = 300 the remainder is 44 and the fill 84, making 384 bytes or three text blocks; with
    // the header block the count is 4.
    const std::uint64_t fill = t % block_size == 0 ? 0 : block_size - t % block_size;
    static constexpr auto blanks = [] {
        std::array<std::uint8_t, block_size> b{};
        b.fill(fill_byte);
        return b;
    }();
    put_message_text(std::span(blanks).first(fill));

    // Must come before the fingerprint, which covers the finished header.
    finish_reply_header(header, static_cast<std::uint16_t>((block_size + t + fill) / block_size));
    overwrite(header_at, header);
    // After a failure the file has been cut back already and header_at may lie beyond its end, so
    // the message must not be counted.
    if (write_failed_) return;
    // The hash covers the tagline and the blanks as well, so the same text under another tagline
    // goes out as a new message. The search relies on the fingerprints being sorted.
    if (!carried_fingerprints_.empty() &&
        std::binary_search(carried_fingerprints_.begin(), carried_fingerprints_.end(),
                           fingerprint(header, text_fingerprint_))) {
        cut_back_to(header_at);
        return;
    }
    count_whole_message();
    // One overlong field is enough to note all three. This comes after the duplicate check, so a
    // message taken out again leaves no section.
    if (std::max({record.to().size(), record.from().size(), record.subject().size()}) > qwk_field::to.size)
        note_header_section(header_at, record.to(), record.from(), record.subject());
}

}  // namespace norve
