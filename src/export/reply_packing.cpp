#include "export/reply_packing.hpp"

#include <array>

#include "config/outside_text.hpp"
#include "config/status_log.hpp"
#include "export/reply_carry.hpp"
#include "host/fs.hpp"
#include "host/zip.hpp"

namespace norve {
namespace {

// A reply file that is kept unpacked holds only what is in no packet: the messages carried
// from the waiting packet are taken out again, as that packet still holds them. The bytes
// taken out.
std::int64_t keep_only_unpacked(ReplyFile& reply) {
    if (reply.packet_part_end <= static_cast<std::int64_t>(block_size)) return 0;
    Result<File> in = File::open_beneath("", reply.name, Access::read);
    if (!in) return 0;
    Result<TempFile> out = TempFile::create_in("");
    const std::int64_t size = in->size().value_or(0);
    bool whole = out.has_value();
    std::array<std::uint8_t, 16 * 1024> chunk;
    std::int64_t from = 0, to = 0;
    while (whole && from < size) {
        if (from == static_cast<std::int64_t>(block_size)) from = reply.packet_part_end;
        const std::size_t want = from < static_cast<std::int64_t>(block_size) ? block_size : chunk.size();
        const std::size_t n = in->read_at(std::span(chunk).first(want), from);
        if (n == 0) break;
        whole = out->file().write_at(std::span(chunk).first(n), to) == n;
        from += static_cast<std::int64_t>(n);
        to += static_cast<std::int64_t>(n);
    }
    whole = whole && from >= size;
    // Kept whole rather than lost: the next export then sends those messages twice. The new
    // file is on the disk before it replaces the one whose messages are marked.
    if (!whole || !out->file().sync() || !out->file().close() || !out->commit(reply.name)) return 0;
    reply.message_count -= reply.packet_message_count;
    return reply.packet_part_end - static_cast<std::int64_t>(block_size);
}

}  // namespace

bool reply_finish(ReplyFile& reply) {
    if (!reply.first_block_written && !reply_write_first_block(reply)) return false;
    flush_pending(reply);
    const bool file_made = reply.file.has_value();
    if (file_made) {
        status_printf("Closing %s\n", reply.name.c_str());
        if (!reply.file->file().close()) note_trouble(reply, error_text("cannot write", reply.name));
        reply.file.reset();
    }
    reply.begun = false;
    const std::string packet = resolve_fixed_name(reply.reply_dir, reply_packet_name(reply));
    status_printf("Zipping %s\n", packet.c_str());
    // A packet that could not be locked is never packed over.
    if (!reply.lock_trouble.empty()) note_trouble(reply, reply.lock_trouble);
    bool packed = false;
    if (reply.trouble.empty()) {
        // HEADERS.DAT beside the reply file when a field is longer than its header block
        // takes; none, and none of an earlier packet, when every field fits.
        const std::string headers = headers_dat_of(reply);
        std::optional<TempFile> headers_file;
        if (!headers.empty()) {
            headers_file = TempFile::create_in("").as_optional();
            if (!headers_file || headers_file->file().write_at(bytes_of(headers), 0) != headers.size())
                note_trouble(reply, error_text("cannot write", "HEADERS.DAT"));
        }
        // Only over the packet that was carried, or where there was none.
        ArchiveResult result = reply.trouble.empty()
                                   ? pack_file_over(packet, reply.carried_packet ? &*reply.carried_packet : nullptr,
                                                    reply.name, reply.name,
                                                    {"HEADERS.DAT", headers_file ? headers_file->path() : ""})
                                   : ArchiveResult{ArchiveStatus::write_failed, reply.trouble};
        packed = result.ok();
        if (!packed) note_trouble(reply, result.reason);
        // The carried packet is gone from its place: what was carried from it stays in the
        // reply file too.
        if (result.status == ArchiveStatus::changed) {
            reply.packet_part_end = block_size;
            reply.packet_message_count = 0;
        }
    }
    // The packet is another run's to carry from here on.
    reply.carried_packet.reset();
    reply.packet_lock = LockFile{};
    if (packed) {
        // The packet is on the disk: the reply file can go. One that stays is carried by the
        // next export without sending its messages twice.
        remove_file(reply.name);
        remove_file(reply_headers_name(reply));
        if (reply.message_count > 0)
            status_and_log("%lu Messages written to Remote .REP File\n", static_cast<unsigned long>(reply.message_count));
        else
            status_and_log("\nAn Empty .REP File has been Produced for %s\n", reply.bbs_id.c_str());
        return true;
    }
    status_and_log("Reply packet %s NOT written: %s\n", packet.c_str(), outside_text(reply.trouble).c_str());
    if (file_made && reply.message_count > 0) {
        if (!save_header_sections(reply, keep_only_unpacked(reply)))
            status_and_log("Unable to write %s: the next export cuts its fields to 25 characters\n",
                           reply_headers_name(reply).c_str());
        status_and_log("%lu Messages kept in %s for the next export\n",
                       static_cast<unsigned long>(reply.message_count), reply.name.c_str());
    }
    return false;
}

}  // namespace norve
