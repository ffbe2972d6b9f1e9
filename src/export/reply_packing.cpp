// The end of a board's reply: the reply file packed into <reply_dir><BBS id>.REP. Nothing
// already handed to a board is lost: a reply file is removed from the current directory only
// once it has been packed, so a reply file found there is one that never reached a packet.
#include "export/reply_file.hpp"

#include <array>

#include "config/outside_text.hpp"
#include "config/status_log.hpp"
#include "host/fs.hpp"
#include "host/zip.hpp"

namespace norve {

// A reply file that is kept unpacked holds only what is in no packet: the messages carried
// from the waiting packet are taken out again, as that packet still holds them. The bytes
// taken out.
std::int64_t ReplyFile::keep_only_unpacked() {
    if (packet_part_end_ <= static_cast<std::int64_t>(block_size)) return 0;
    Result<File> in = File::open_beneath("", name_, Access::read);
    if (!in) return 0;
    Result<TempFile> out = TempFile::create_in("");
    const std::int64_t size = in->size().value_or(0);
    bool whole = out.has_value();
    std::array<std::uint8_t, 16 * 1024> chunk;
    std::int64_t from = 0, to = 0;
    while (whole && from < size) {
        if (from == static_cast<std::int64_t>(block_size)) from = packet_part_end_;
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
    if (!whole || !out->file().sync() || !out->file().close() || !out->commit(name_)) return 0;
    message_count_ -= packet_message_count_;
    return packet_part_end_ - static_cast<std::int64_t>(block_size);
}

bool ReplyFile::finish() {
    flush_pending();
    const bool file_made = file_.has_value();
    if (file_made) {
        status_printf("Closing %s\n", name_.c_str());
        if (!file_->file().close()) note_trouble(error_text("cannot write", name_));
        file_.reset();
    }
    const std::string packet = resolve_fixed_name(reply_dir_, packet_name());
    status_printf("Zipping %s\n", packet.c_str());
    // A packet that could not be locked is never packed over.
    if (!lock_trouble_.empty()) note_trouble(lock_trouble_);
    bool packed = false;
    if (trouble_.empty()) {
        // HEADERS.DAT beside the reply file when a field is longer than its header block
        // takes; none, and none of an earlier packet, when every field fits.
        const std::string headers = headers_dat();
        std::optional<TempFile> headers_file;
        if (!headers.empty()) {
            headers_file = TempFile::create_in("").as_optional();
            if (!headers_file || headers_file->file().write_at(bytes_of(headers), 0) != headers.size())
                note_trouble(error_text("cannot write", "HEADERS.DAT"));
        }
        // Only over the packet that was carried, or where there was none.
        ArchiveResult result = trouble_.empty()
                                   ? pack_file_over(packet, carried_packet_ ? &*carried_packet_ : nullptr,
                                                    name_, name_,
                                                    {"HEADERS.DAT", headers_file ? headers_file->path() : ""})
                                   : ArchiveResult{ArchiveStatus::write_failed, trouble_};
        packed = result.ok();
        if (!packed) note_trouble(result.reason);
        // The carried packet is gone from its place: what was carried from it stays in the
        // reply file too.
        if (result.status == ArchiveStatus::changed) {
            packet_part_end_ = block_size;
            packet_message_count_ = 0;
        }
    }
    // The packet is another run's to carry from here on.
    carried_packet_.reset();
    packet_lock_ = LockFile{};
    if (packed) {
        // The packet is on the disk: the reply file can go. One that stays is carried by the
        // next export without sending its messages twice.
        remove_file(name_);
        remove_file(headers_name());
        if (message_count_ > 0)
            status_and_log("%lu Messages written to Remote .REP File\n", static_cast<unsigned long>(message_count_));
        else
            status_and_log("\nAn Empty .REP File has been Produced for %s\n", bbs_id_.c_str());
        return true;
    }
    status_and_log("Reply packet %s NOT written: %s\n", packet.c_str(), outside_text(trouble_).c_str());
    if (file_made && message_count_ > 0) {
        if (!save_header_sections(keep_only_unpacked()))
            status_and_log("Unable to write %s: the next export cuts its fields to 25 characters\n",
                           headers_name().c_str());
        status_and_log("%lu Messages kept in %s for the next export\n",
                       static_cast<unsigned long>(message_count_), name_.c_str());
    }
    return false;
}

}  // namespace norve
