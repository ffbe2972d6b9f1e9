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

// Writes bytes at offset at of the reply file; false when the disk did not take them all.
bool write_all_at(ReplyFile& reply, std::span<const std::uint8_t> bytes, std::int64_t at) {
    return reply.file->file().write_at(bytes, at) == bytes.size();
}

// The header sections of the messages from offset at on go with them.
void drop_sections_from(ReplyFile& reply, std::int64_t at) {
    while (!reply.header_sections.empty() && reply.header_sections.back().first >= at) reply.header_sections.pop_back();
}

// The disk did not take what was written: the file goes back to its last whole message on
// disk, and nothing more is written to it.
void cut_to_disk_whole(ReplyFile& reply, const std::string& why) {
    drop_sections_from(reply, reply.flushed_whole_end);
    note_trouble(reply, why);
    reply.write_failed = true;
    if (reply.file && !reply.file->file().truncate(reply.flushed_whole_end))
        note_trouble(reply, error_text("cannot cut back", reply.name));
    reply.pending.clear();
    reply.pending_at = reply.whole_end = reply.flushed_whole_end;
    reply.message_count = reply.flushed_message_count;
}

// Text blocks of the message being written: they count towards its fingerprint, which is
// needed only when earlier replies were carried.
void put_message_text(ReplyFile& reply, std::span<const std::uint8_t> bytes) {
    if (!reply.carried_fingerprints.empty()) reply.text_fingerprint = fnv1a(reply.text_fingerprint, bytes);
    put(reply, bytes);
}

void put_text(ReplyFile& reply, std::string_view text) {
    put_message_text(reply, bytes_of(text));
}

void put_byte(ReplyFile& reply, std::uint8_t byte) { put_message_text(reply, std::span(&byte, 1)); }

// Writes bytes over what was written at offset at, on disk or still pending.
void overwrite(ReplyFile& reply, std::int64_t at, std::span<const std::uint8_t> bytes) {
    if (reply.write_failed) return;
    std::size_t on_disk = 0;
    if (at < reply.pending_at)
        on_disk = std::min(bytes.size(), static_cast<std::size_t>(reply.pending_at - at));
    if (on_disk > 0 && reply.file && !write_all_at(reply, bytes.first(on_disk), at)) {
        cut_to_disk_whole(reply, error_text("cannot write", reply.name));
        return;
    }
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(on_disk), bytes.end(),
              reply.pending.begin() + (at + static_cast<std::int64_t>(on_disk) - reply.pending_at));
}

}  // namespace

void note_trouble(ReplyFile& reply, const std::string& what) {
    if (reply.trouble.empty()) reply.trouble = what;
}

std::string error_text(const char* what, const std::string& path) {
    return std::string(what) + " " + path + " (" + std::strerror(errno) + ")";
}

std::uint64_t fingerprint(const Block& header, std::uint64_t text_hash) {
    std::uint64_t h = fnv1a(fnv1a_start, header) ^ (text_hash * 0x9E3779B97F4A7C15ULL);
    return h ^ (h >> 29);
}

void note_header_section(ReplyFile& reply, std::int64_t offset, std::string_view to, std::string_view from,
                         std::string_view subject) {
    std::string lines;
    for (auto [key, value] : {std::pair{"To", to}, {"Sender", from}, {"Subject", subject}}) {
        std::string line(value);
        for (char& c : line)
            if (c == '\r' || c == '\n') c = ' ';
        lines += std::string(key) + " = " + line + "\r\n";
    }
    lines += "Utf8 = false\r\n\r\n";
    reply.header_sections.emplace_back(offset, std::move(lines));
}

std::string headers_dat_of(const ReplyFile& reply) {
    std::string text;
    for (const auto& [offset, lines] : reply.header_sections) {
        char name[32];
        std::snprintf(name, sizeof name, "[%llx]\r\n", static_cast<unsigned long long>(offset));
        text += name + lines;
    }
    return text;
}

std::string reply_headers_name(const ReplyFile& reply) { return std::string(reply.bbs_id.view()) + ".HDR"; }

bool save_header_sections(const ReplyFile& reply, std::int64_t dropped) {
    ReplyFile kept;
    const auto first_kept = static_cast<std::int64_t>(block_size) + dropped;
    for (const auto& [offset, lines] : reply.header_sections)
        if (offset >= first_kept) kept.header_sections.emplace_back(offset - dropped, lines);
    const std::string name = reply_headers_name(reply);
    const std::string text = headers_dat_of(kept);
    if (text.empty()) {
        remove_file(name);
        return true;
    }
    Result<TempFile> file = TempFile::create_in("");
    return file && file->file().write_at(bytes_of(text), 0) == text.size() && file->commit(name);
}

std::string reply_packet_name(const ReplyFile& reply) { return std::string(reply.bbs_id.view()) + ".REP"; }

std::int64_t end_offset(const ReplyFile& reply) {
    return reply.pending_at + static_cast<std::int64_t>(reply.pending.size());
}

void flush_pending(ReplyFile& reply) {
    if (reply.write_failed) {
        reply.pending.clear();
        return;
    }
    if (!reply.pending.empty()) {
        if (reply.file && !write_all_at(reply, reply.pending, reply.pending_at)) {
            cut_to_disk_whole(reply, error_text("cannot write", reply.name));
            return;
        }
        reply.pending_at = end_offset(reply);
        reply.pending.clear();
        if (reply.file && reply.pending_at - reply.writeback_from >= writeback_step) {
            reply.file->file().start_writeback(reply.writeback_from, reply.pending_at - reply.writeback_from);
            reply.writeback_from = reply.pending_at;
        }
    }
    reply.flushed_whole_end = reply.whole_end;
    reply.flushed_message_count = reply.message_count;
}

void reply_sync(ReplyFile& reply) {
    flush_pending(reply);
    if (!reply.file || reply.write_failed || reply.flushed_whole_end == reply.synced_whole_end) return;
    if (!reply.file->file().sync()) {
        note_trouble(reply, error_text("cannot write", reply.name));
        reply.write_failed = true;
        reply.pending.clear();
        return;
    }
    reply.synced_whole_end = reply.flushed_whole_end;
}

void put(ReplyFile& reply, std::span<const std::uint8_t> bytes) {
    if (reply.pending.size() + bytes.size() > pending_limit) flush_pending(reply);
    if (reply.write_failed) return;
    if (reply.pending.capacity() < pending_limit) reply.pending.reserve(pending_limit);
    reply.pending.insert(reply.pending.end(), bytes.begin(), bytes.end());
}

void cut_back_to(ReplyFile& reply, std::int64_t at) {
    drop_sections_from(reply, at);
    if (at >= reply.pending_at) {
        reply.pending.resize(static_cast<std::size_t>(at - reply.pending_at));
        reply.whole_end = at;
        return;
    }
    flush_pending(reply);
    if (reply.file && !reply.file->file().truncate(at))
        note_trouble(reply, error_text("cannot cut back", reply.name));
    reply.pending_at = reply.whole_end = at;
    reply.flushed_whole_end = std::min(reply.flushed_whole_end, at);
    reply.synced_whole_end = std::min(reply.synced_whole_end, at);
    reply.writeback_from = std::min(reply.writeback_from, at);
}

Block identification_block(std::string_view bbs_id) {
    Block block{};
    put_padded_text(std::span(block).first(8), bbs_id.substr(0, 8));
    char text[block_size - 8];
    std::snprintf(text, sizeof text, "%.*s Version %5s", static_cast<int>(identification_text.size()),
                  identification_text.data(), std::string(version_text).c_str());
    std::copy_n(text, std::strlen(text), block.begin() + 8);
    return block;
}

void reply_begin(ReplyFile& reply, std::string_view bbs_id, std::string_view reply_dir, const Tagline& tagline) {
    reply.bbs_id.assign(bbs_id);
    reply.reply_dir = reply_dir;
    reply.tagline = tagline;
    reply.name = std::string(bbs_id) + ".MSG";
    reply.file.reset();
    reply.begun = true;
    reply.first_block_written = false;
    reply.message_count = 0;
    reply.packet_message_count = 0;
    reply.packet_part_end = 0;
    reply.trouble.clear();
    reply.lock_trouble.clear();
    reply.pending.clear();
    reply.pending.reserve(pending_limit);
    reply.pending_at = reply.whole_end = reply.flushed_whole_end = reply.synced_whole_end = 0;
    reply.writeback_from = 0;
    reply.flushed_message_count = 0;
    reply.packet_lock = LockFile{};
    reply.carried_packet.reset();
    reply.write_failed = false;
    reply.carried_fingerprints.clear();
    // What a run cut off left of its reply files (the working directory is this run's alone;
    // the reply directory's temporaries go once the packet is locked).
    remove_left_temporaries("");
    status_printf("Opening %s.....\n", reply.name.c_str());
}

bool reply_writable(const ReplyFile& reply) { return reply.file && reply.trouble.empty(); }

void reply_write_message(ReplyFile& reply, const GtControlRecord& record, std::uint16_t conference,
                         MessageFileReader& message_file) {
    QwkHeader header = build_reply_header(record, conference);
    const std::int64_t header_at = end_offset(reply);
    put(reply, header);
    reply.text_fingerprint = fnv1a_start;

    const std::string_view tagline = reply.tagline.for_message();
    // Room for the text so that the message stays within most_blocks blocks.
    const std::uint64_t text_room = (most_blocks - 1) * block_size - tagline.size() - 2;
    std::uint64_t text_bytes = 0;
    while (auto piece = message_file.next_text_piece()) {
        std::string_view text = piece->substr(0, piece->find('\0'));
        if (text.empty()) continue;
        if (text.back() == '\n') text.remove_suffix(1);
        if (text_bytes + text.size() + 1 > text_room) {
            status_and_log("Message %u cut short: a reply message holds at most %u blocks\n",
                           static_cast<unsigned>(record.number()), static_cast<unsigned>(most_blocks));
            break;
        }
        put_text(reply, text);
        put_byte(reply, qwk_line_end);
        text_bytes += text.size() + 1;
    }
    put_byte(reply, qwk_line_end);
    put_text(reply, tagline);
    put_byte(reply, qwk_line_end);
    const std::uint64_t t = text_bytes + tagline.size() + 2;
    const std::uint64_t fill = t % block_size == 0 ? 0 : block_size - t % block_size;
    static constexpr auto blanks = [] {
        std::array<std::uint8_t, block_size> b{};
        b.fill(fill_byte);
        return b;
    }();
    put_message_text(reply, std::span(blanks).first(fill));

    finish_reply_header(header, static_cast<std::uint16_t>((block_size + t + fill) / block_size));
    overwrite(reply, header_at, header);
    if (reply.write_failed) return;
    if (!reply.carried_fingerprints.empty() &&
        std::binary_search(reply.carried_fingerprints.begin(), reply.carried_fingerprints.end(),
                           fingerprint(header, reply.text_fingerprint))) {
        cut_back_to(reply, header_at);
        return;
    }
    reply.whole_end = end_offset(reply);
    ++reply.message_count;
    if (std::max({record.to().size(), record.from().size(), record.subject().size()}) > qwk_field::to.size)
        note_header_section(reply, header_at, record.to(), record.from(), record.subject());
}

}  // namespace norve
