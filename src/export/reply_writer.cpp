#include "export/reply_writer.hpp"

#include <array>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "config/channels.hpp"
#include "config/config_file.hpp"
#include "config/outside_text.hpp"
#include "export/reply_blocks.hpp"
#include "host/fs.hpp"
#include "host/open_beneath.hpp"
#include "host/zip.hpp"
#include "stores/qwk_header.hpp"

namespace norve {
namespace {

constexpr std::size_t pending_limit = 64 * 1024;
constexpr std::uint32_t most_blocks = 65535;  // block_count is "%-6u" of a 16-bit number
constexpr std::uint8_t fill_byte = ' ';

// A message's fingerprint: FNV-1a over its text blocks, mixed with that of its header block.
constexpr std::uint64_t fnv_offset = 0xcbf29ce484222325ULL;
std::uint64_t fnv(std::uint64_t hash, std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ULL;
    return hash;
}
std::uint64_t fingerprint(const Block& header, std::uint64_t text_hash) {
    std::uint64_t h = fnv(fnv_offset, header) ^ (text_hash * 0x9E3779B97F4A7C15ULL);
    return h ^ (h >> 29);
}

void note_trouble(ReplyFile& reply, const std::string& what) {
    if (reply.trouble.empty()) reply.trouble = what;
}

std::string error_text(const char* what, const std::string& path) {
    return std::string(what) + " " + path + " (" + std::strerror(errno) + ")";
}

bool write_all_at(int fd, std::span<const std::uint8_t> bytes, off_t at) {
    while (!bytes.empty()) {
        ssize_t n = pwrite(fd, bytes.data(), bytes.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        at += n;
    }
    return true;
}

off_t end_offset(const ReplyFile& reply) {
    return reply.pending_at + static_cast<off_t>(reply.pending.size());
}

// The disk did not take what was written: the file goes back to its last whole message on
// disk, and nothing more is written to it.
void cut_to_disk_whole(ReplyFile& reply, const std::string& why) {
    note_trouble(reply, why);
    reply.write_failed = true;
    if (reply.fd >= 0 && ftruncate(reply.fd, reply.flushed_whole_end) != 0)
        note_trouble(reply, error_text("cannot cut back", reply.name));
    reply.pending.clear();
    reply.pending_at = reply.whole_end = reply.flushed_whole_end;
    reply.message_count = reply.flushed_message_count;
}

void flush_pending(ReplyFile& reply) {
    if (reply.write_failed) {
        reply.pending.clear();
        return;
    }
    if (reply.pending.empty()) return;
    if (reply.fd >= 0 && !write_all_at(reply.fd, reply.pending, reply.pending_at)) {
        cut_to_disk_whole(reply, error_text("cannot write", reply.name));
        return;
    }
    reply.pending_at = end_offset(reply);
    reply.pending.clear();
    reply.flushed_whole_end = reply.whole_end;
    reply.flushed_message_count = reply.message_count;
    if (reply.after_flush) reply.after_flush(reply.flushed_whole_end);
}

void put(ReplyFile& reply, std::span<const std::uint8_t> bytes) {
    if (reply.pending.size() + bytes.size() > pending_limit) flush_pending(reply);
    if (reply.write_failed) return;
    if (reply.pending.capacity() < pending_limit) reply.pending.reserve(pending_limit);
    reply.pending.insert(reply.pending.end(), bytes.begin(), bytes.end());
}

// Text blocks of the message being written: they count towards its fingerprint, which is
// needed only when earlier replies were carried.
void put_message_text(ReplyFile& reply, std::span<const std::uint8_t> bytes) {
    if (!reply.carried_fingerprints.empty()) reply.text_fingerprint = fnv(reply.text_fingerprint, bytes);
    put(reply, bytes);
}

void put_text(ReplyFile& reply, std::string_view text) {
    put_message_text(reply, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                          text.size()));
}

void put_byte(ReplyFile& reply, std::uint8_t byte) { put_message_text(reply, std::span(&byte, 1)); }

// Writes bytes over what was written at offset at, on disk or still pending.
void overwrite(ReplyFile& reply, off_t at, std::span<const std::uint8_t> bytes) {
    if (reply.write_failed) return;
    std::size_t on_disk = 0;
    if (at < reply.pending_at)
        on_disk = std::min(bytes.size(), static_cast<std::size_t>(reply.pending_at - at));
    if (on_disk > 0 && reply.fd >= 0 && !write_all_at(reply.fd, bytes.first(on_disk), at)) {
        cut_to_disk_whole(reply, error_text("cannot write", reply.name));
        return;
    }
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(on_disk), bytes.end(),
              reply.pending.begin() + (at + static_cast<off_t>(on_disk) - reply.pending_at));
}

// Drops everything from offset at on.
void cut_back_to(ReplyFile& reply, off_t at) {
    flush_pending(reply);
    if (reply.fd >= 0 && ftruncate(reply.fd, at) != 0)
        note_trouble(reply, error_text("cannot cut back", reply.name));
    reply.pending_at = reply.whole_end = at;
    reply.flushed_whole_end = std::min(reply.flushed_whole_end, at);
}

// Copies the whole messages of an earlier reply file behind what is written; a message cut
// short at the end of what is fed is dropped again.
class MessageCarrier : public ReplyBlockReader {
public:
    explicit MessageCarrier(ReplyFile& reply) : reply_(reply), whole_end_(end_offset(reply)) {}

    std::uint64_t carried() const { return carried_; }
    void drop_cut_message() {
        if (!at_message_boundary()) cut_back_to(reply_, whole_end_);
    }

protected:
    void on_message_block(const Block& block, bool first) override {
        put(reply_, block);
        if (first) {
            header_ = block;
            text_hash_ = fnv_offset;
        } else {
            text_hash_ = fnv(text_hash_, block);
        }
    }
    void on_message_end() override {
        ++carried_;
        ++reply_.message_count;
        whole_end_ = reply_.whole_end = end_offset(reply_);
        reply_.carried_fingerprints.push_back(fingerprint(header_, text_hash_));
    }

private:
    ReplyFile& reply_;
    off_t whole_end_;
    std::uint64_t carried_ = 0;
    Block header_{};
    std::uint64_t text_hash_ = fnv_offset;
};

std::string packet_name(const ReplyFile& reply) {
    return std::string(reply.bbs_id.view()) + ".REP";
}

// The messages of the board's packet that still waits in reply_dir for its upload.
void carry_waiting_packet(ReplyFile& reply) {
    std::optional<std::string> packet = find_entry(reply.reply_dir, packet_name(reply));
    if (!packet) return;
    MessageCarrier carrier(reply);
    ReplyBlockSink sink(carrier);
    std::ostream out(&sink);
    ArchiveResult result = read_entry(*packet, reply.name, out);
    if (result.status == ArchiveStatus::link) status_printf("%s is a link: not opened\n", packet->c_str());
    carrier.drop_cut_message();
    if (!result.ok() && result.status != ArchiveStatus::no_entry) {
        // Packing over a packet that cannot be read could lose what it holds: it stays as it is.
        cut_back_to(reply, block_size);
        reply.message_count = 0;
        note_trouble(reply, "cannot read " + *packet + ": " + result.reason);
        return;
    }
    reply.packet_message_count = carrier.carried();
}

// The messages of a reply file that an earlier run could not pack.
void carry_unpacked_reply(ReplyFile& reply, int fd) {
    MessageCarrier carrier(reply);
    std::array<std::uint8_t, 16 * 1024> chunk;
    for (;;) {
        ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        carrier.feed(std::span(chunk.data(), static_cast<std::size_t>(n)));
    }
    carrier.drop_cut_message();
}

// A new file in the current directory, named after base, for reading and writing.
int create_temporary(const std::string& base, std::string& path) {
    path = base + ".XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) return -1;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
}

// A reply file that is kept unpacked holds only what is in no packet: the messages carried
// from the waiting packet are taken out again, as that packet still holds them.
void keep_only_unpacked(ReplyFile& reply) {
    if (reply.packet_part_end <= static_cast<off_t>(block_size)) return;
    int in = open_beneath("", reply.name, O_RDONLY).fd;
    if (in < 0) return;
    std::string temp;
    int out = create_temporary(reply.name, temp);
    bool whole = out >= 0;
    std::array<std::uint8_t, 16 * 1024> chunk;
    off_t from = 0, to = 0;
    while (whole) {
        if (from == static_cast<off_t>(block_size)) from = reply.packet_part_end;
        std::size_t want = from < static_cast<off_t>(block_size) ? block_size : chunk.size();
        ssize_t n = pread(in, chunk.data(), want, from);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) whole = false;
        if (n <= 0) break;
        whole = write_all_at(out, std::span(chunk.data(), static_cast<std::size_t>(n)), to);
        from += n;
        to += n;
    }
    close(in);
    if (out >= 0) close(out);
    if (whole && std::rename(temp.c_str(), reply.name.c_str()) == 0) {
        reply.message_count -= reply.packet_message_count;
        return;
    }
    // Kept whole rather than lost: the next export then sends those messages twice.
    if (out >= 0) unlink(temp.c_str());
}

}  // namespace

Block identification_block(std::string_view bbs_id) {
    Block block{};
    put_padded_text(std::span(block).first(8), bbs_id.substr(0, 8));
    char text[block_size - 8];
    std::snprintf(text, sizeof text, "%.*s Version %5s", static_cast<int>(identification_text.size()),
                  identification_text.data(), std::string(version_text).c_str());
    std::copy_n(text, std::strlen(text), block.begin() + 8);
    return block;
}

void reply_begin(ReplyFile& reply, std::string_view bbs_id, std::string_view reply_dir) {
    reply.bbs_id.assign(bbs_id);
    reply.reply_dir = reply_dir;
    reply.name = std::string(bbs_id) + ".MSG";
    reply.fd = -1;
    reply.begun = true;
    reply.first_block_written = false;
    reply.message_count = 0;
    reply.packet_message_count = 0;
    reply.packet_part_end = 0;
    reply.trouble.clear();
    reply.pending.clear();
    reply.pending.reserve(pending_limit);
    reply.pending_at = reply.whole_end = reply.flushed_whole_end = 0;
    reply.flushed_message_count = 0;
    reply.write_failed = false;
    reply.carried_fingerprints.clear();
    status_printf("Opening %s.....\n", reply.name.c_str());
}

void reply_write_first_block(ReplyFile& reply) {
    reply.first_block_written = true;
    std::optional<std::string> earlier = find_entry("", reply.name);
    int earlier_fd = -1;
    if (earlier) {
        // A link there is no reply file of an earlier export: it is replaced, never read.
        const Beneath opened = open_beneath("", *earlier, O_RDONLY);
        if (!opened.link.empty()) status_printf("%s is a link: not opened\n", opened.link.c_str());
        earlier_fd = opened.fd;
    }
    // Built under a name of its own and put in place whole, so that a run that ends on the way
    // leaves the earlier reply file as it was.
    std::string temp;
    reply.fd = create_temporary(reply.name, temp);
    if (reply.fd < 0) {
        note_trouble(reply, error_text("cannot create", reply.name));
        if (earlier_fd >= 0) close(earlier_fd);
        return;
    }
    put(reply, identification_block(reply.bbs_id.view()));
    reply.whole_end = end_offset(reply);
    carry_waiting_packet(reply);
    reply.packet_part_end = end_offset(reply);
    if (earlier_fd >= 0) {
        carry_unpacked_reply(reply, earlier_fd);
        close(earlier_fd);
    }
    std::sort(reply.carried_fingerprints.begin(), reply.carried_fingerprints.end());
    flush_pending(reply);
    // A new file that the disk did not take whole never replaces the earlier reply file.
    if (reply.write_failed || std::rename(temp.c_str(), reply.name.c_str()) != 0) {
        note_trouble(reply, error_text("cannot create", reply.name));
        close(reply.fd);
        reply.fd = -1;
        unlink(temp.c_str());
        return;
    }
    if (earlier && *earlier != reply.name) unlink(earlier->c_str());
    if (reply.message_count > 0)
        status_and_log("%lu Messages of Earlier Exports Carried into %s\n",
                       static_cast<unsigned long>(reply.message_count), reply.name.c_str());
}

bool reply_writable(const ReplyFile& reply) { return reply.fd >= 0 && reply.trouble.empty(); }

void reply_write_message(ReplyFile& reply, const GtControlRecord& record, std::uint16_t conference,
                         MessageFileReader& message_file) {
    QwkHeader header = build_reply_header(record, conference);
    const off_t header_at = end_offset(reply);
    put(reply, header);
    reply.text_fingerprint = fnv_offset;

    const std::string_view tagline = tagline_for_message();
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
}

void reply_flush(ReplyFile& reply) { flush_pending(reply); }

bool reply_finish(ReplyFile& reply) {
    if (!reply.first_block_written) reply_write_first_block(reply);
    flush_pending(reply);
    const bool file_made = reply.fd >= 0;
    if (file_made) {
        status_printf("Closing %s\n", reply.name.c_str());
        if (close(reply.fd) != 0) note_trouble(reply, error_text("cannot write", reply.name));
        reply.fd = -1;
    }
    reply.begun = false;
    const std::string packet = resolve_fixed_name(reply.reply_dir, packet_name(reply));
    status_printf("Zipping %s\n", packet.c_str());
    if (reply.trouble.empty()) {
        ArchiveResult result = pack_file(packet, reply.name, reply.name);
        if (result.ok()) {
            unlink(reply.name.c_str());
            if (reply.message_count > 0)
                status_and_log("%lu Messages written to Remote .REP File\n",
                               static_cast<unsigned long>(reply.message_count));
            else
                status_and_log("\nAn Empty .REP File has been Produced for %s\n", reply.bbs_id.c_str());
            return true;
        }
        note_trouble(reply, result.reason);
    }
    status_and_log("Reply packet %s NOT written: %s\n", packet.c_str(), outside_text(reply.trouble).c_str());
    if (file_made && reply.message_count > 0) {
        keep_only_unpacked(reply);
        status_and_log("%lu Messages kept in %s for the next export\n",
                       static_cast<unsigned long>(reply.message_count), reply.name.c_str());
    }
    return false;
}

}  // namespace norve
