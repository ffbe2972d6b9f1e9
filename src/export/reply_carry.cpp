// Carrying earlier replies into a board's new reply file: the messages of the board's packet
// that still waits in reply_dir for its upload, then those of an unpacked reply file of an
// earlier run, each copied whole (a message cut short at the end is dropped); those of the
// reply file are fingerprinted, so that a message a cut-off run wrote but did not mark is not
// sent twice.
#include "export/reply_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/file_report.hpp"
#include "config/status_log.hpp"
#include "stores/qwk_blocks.hpp"
#include "host/fs.hpp"
#include "host/lock.hpp"
#include "host/zip.hpp"
#include "stores/headers_dat.hpp"
#include "stores/qwk_header.hpp"

namespace norve {

// Copies the whole messages of an earlier reply file behind what is written; a message cut
// short at the end of what is fed is dropped again, and so is one of those to pass over.
class ReplyFile::MessageCarrier : public QwkBlockReader {
public:
    // The fingerprints to pass over, each as often as it is counted there.
    using Counts = std::unordered_map<std::uint64_t, unsigned>;

    // headers: the HEADERS.DAT that came with the messages, or null.
    explicit MessageCarrier(ReplyFile& reply, Counts* pass_over = nullptr, const HeadersDat* headers = nullptr)
        : reply_(reply), whole_end_(reply.end_offset()), pass_over_(pass_over), headers_(headers) {}

    std::uint64_t carried() const { return carried_; }
    void drop_cut_message() {
        if (ended_ || !at_message_boundary()) reply_.cut_back_to(whole_end_);
    }

protected:
    void on_message_block(const Block& block, bool first) override {
        if (ended_) return;
        // No reply file holds a block of NUL bytes: these are bytes that never reached the
        // disk (a power cut after the file had grown). The message is dropped and nothing from
        // there on is carried; what of it was not marked is exported anew.
        if (std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; })) {
            ended_ = true;
            reply_.cut_back_to(whole_end_);
            return;
        }
        if (first) header_at_ = reply_.end_offset();
        reply_.put(block);
        if (first) {
            header_ = block;
            text_hash_ = fnv1a_start;
        } else {
            text_hash_ = fnv1a(text_hash_, block);
        }
    }
    void on_message_end() override {
        if (ended_) return;
        const std::uint64_t print = fingerprint(header_, text_hash_);
        if (pass_over_ != nullptr) {
            if (auto found = pass_over_->find(print); found != pass_over_->end() && found->second > 0) {
                --found->second;
                reply_.cut_back_to(whole_end_);
                return;
            }
        }
        ++carried_;
        reply_.count_whole_message();
        whole_end_ = reply_.whole_end_;
        reply_.carried_fingerprints_.push_back(print);
        carry_header_section();
    }

private:
    // The message's HEADERS.DAT section goes with it, named by its new place; only one whose
    // fields begin as the header block's do, so that a section never names another message.
    void carry_header_section() {
        const HeaderFields* section =
            headers_ != nullptr ? headers_->find(header_block() * block_size) : nullptr;
        if (section == nullptr) return;
        const auto in_header = [&](Field field) {
            std::string_view text = text_field(field_bytes(header_, field));
            while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
            return text;
        };
        const auto fits = [&](const std::optional<std::string>& whole, Field field) {
            if (!whole) return true;
            std::string_view head = std::string_view(*whole).substr(0, field.size);
            while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
            return head == in_header(field);
        };
        if (!fits(section->to, qwk_field::to) || !fits(section->sender, qwk_field::from) ||
            !fits(section->subject, qwk_field::subject))
            return;
        const auto field = [&](const std::optional<std::string>& whole, Field in) {
            return whole ? *whole : std::string(in_header(in));
        };
        reply_.note_header_section(header_at_, field(section->to, qwk_field::to),
                            field(section->sender, qwk_field::from), field(section->subject, qwk_field::subject));
    }

    ReplyFile& reply_;
    std::int64_t whole_end_;
    Counts* pass_over_;
    const HeadersDat* headers_;
    std::int64_t header_at_ = 0;
    std::uint64_t carried_ = 0;
    bool ended_ = false;  // met bytes that never reached the disk
    Block header_{};
    std::uint64_t text_hash_ = fnv1a_start;
};

// The messages of the board's packet that still waits in reply_dir for its upload. The packet
// stays open: only it may be replaced by the new one.
void ReplyFile::carry_waiting_packet() {
    std::optional<std::string> packet = find_entry(reply_dir_, packet_name());
    if (!packet) return;
    HeadersDat headers;
    MessageCarrier carrier(*this, nullptr, &headers);
    QwkBlockSink sink(carrier);
    std::ostream out(&sink);
    Result<File> opened = File::open_beneath(reply_dir_, *packet, Access::read);
    ArchiveResult result;
    if (!opened) {
        const HostError& failed = opened.error();
        if (failed.is_link() || failed.error == EINVAL) result = source_failure(failed);
        else result = {ArchiveStatus::missing, "cannot open " + *packet + " (" + std::strerror(failed.error) + ")"};
    }
    carried_packet_ = std::move(opened).as_optional();
    if (carried_packet_) {
        // Opened once for both of its entries.
        const ZipReader archive(*carried_packet_);
        result = archive.opened();
        if (result.ok()) {
            // Its HEADERS.DAT, when it has one, names the messages by their places in it.
            FeedSink<HeadersDat> headers_sink(headers);
            std::ostream headers_out(&headers_sink);
            ArchiveEntry entry;
            if (archive.find("HEADERS.DAT", entry).ok() && archive.read(entry, headers_out).ok()) headers.finish();
            result = archive.find(name_, entry);
            if (result.ok()) result = archive.read(entry, out);
        }
    }
    if (result.status == ArchiveStatus::link) report({Happened::link_refused, *packet});
    carrier.drop_cut_message();
    if (!result.ok() && result.status != ArchiveStatus::no_entry) {
        // Packing over a packet that cannot be read could lose what it holds: it stays as it is.
        cut_back_to(block_size);
        message_count_ = 0;
        note_trouble("cannot read " + *packet + ": " + result.reason);
        return;
    }
    packet_message_count_ = carrier.carried();
}

// The messages of a reply file that an earlier run could not pack. Those that the waiting
// packet holds already (packet_prints) are passed over: a run cut off before it had removed its
// reply file (after the packet was written, or while the reply file held the packet's messages
// too) left them in both.
void ReplyFile::carry_unpacked_reply(File& earlier, const std::vector<std::uint64_t>& packet_prints) {
    MessageCarrier::Counts in_packet;
    for (std::uint64_t print : packet_prints) ++in_packet[print];
    // The sections its export kept beside it.
    HeadersDat headers;
    if (Result<File> kept = File::open_beneath("", headers_name(), Access::read)) {
        std::array<std::uint8_t, 16 * 1024> chunk;
        while (const std::size_t n = kept->read(chunk)) headers.feed(std::span(chunk).first(n));
        headers.finish();
    }
    MessageCarrier carrier(*this, &in_packet, &headers);
    std::array<std::uint8_t, 16 * 1024> chunk;
    while (const std::size_t n = earlier.read(chunk)) carrier.feed(std::span(chunk).first(n));
    carrier.drop_cut_message();
}

// Locks the board's reply packet for the reply under way. Another run that holds it is waited
// for a little; then the board is given up (false). A lock that cannot be taken for another
// reason lets the reply be built, and keeps it from being packed.
bool ReplyFile::lock_packet() {
    const std::string lock = join_path(reply_dir_, packet_name() + ".LCK");
    const LockResult locked = packet_lock_.take(lock);
    if (locked == LockResult::busy) {
        const std::string packet = resolve_fixed_name(reply_dir_, packet_name());
        report({Happened::in_use, packet});
        return false;
    }
    if (locked != LockResult::held) {
        lock_trouble_ = error_text("cannot lock", lock);
        report({Happened::lock_refused, lock});
    }
    return true;
}

bool ReplyFile::write_first_block() {
    if (!lock_packet()) return false;
    // What a run cut off left there of its packets.
    if (lock_trouble_.empty()) remove_left_temporaries(reply_dir_);
    std::optional<std::string> earlier = find_entry("", name_);
    std::optional<File> earlier_file;
    if (earlier) {
        // A link there is no reply file of an earlier export: it is replaced, never read.
        Result<File> opened = File::open_beneath("", *earlier, Access::read);
        if (!opened && opened.error().is_link()) report({Happened::link_refused, opened.error().link});
        earlier_file = std::move(opened).as_optional();
    }
    // Built under a name of its own and put in place whole, so that a run that ends on the way
    // leaves the earlier reply file as it was.
    file_ = TempFile::create_in("").as_optional();
    if (!file_) {
        note_trouble(error_text("cannot create", name_));
        return true;
    }
    put(identification_block(bbs_id_.view()));
    whole_end_ = end_offset();
    // An unlocked packet is not this run's to read: it is not packed over either.
    if (lock_trouble_.empty()) carry_waiting_packet();
    packet_part_end_ = end_offset();
    // Only a message of an unpacked reply can be one whose record was never marked: the marks of
    // the waiting packet's messages were on the disk before it was packed. A new message alike
    // to one of those is another record's, and is sent.
    const std::vector<std::uint64_t> packet_prints = std::exchange(carried_fingerprints_, {});
    if (earlier_file) carry_unpacked_reply(*earlier_file, packet_prints);
    std::sort(carried_fingerprints_.begin(), carried_fingerprints_.end());
    // A new file that the disk did not take whole never replaces the earlier reply file, and
    // every mark to come depends on its name being on the disk. The sections kept beside the
    // earlier one name its places: they go before it is replaced, and those of the new one
    // follow it.
    flush_pending();
    if (write_failed_ || !file_->file().sync()) {
        note_trouble(error_text("cannot create", name_));
        file_.reset();
        return true;
    }
    remove_file(headers_name());
    if (!file_->commit(name_) || !sync_directory_of(name_)) {
        note_trouble(error_text("cannot create", name_));
        file_.reset();
        return true;
    }
    save_header_sections();
    synced_whole_end_ = flushed_whole_end_;
    writeback_from_ = end_offset();
    if (earlier && *earlier != name_) remove_file(*earlier);
    if (message_count_ > 0)
        status_and_log("%lu Messages of Earlier Exports Carried into %s\n",
                       static_cast<unsigned long>(message_count_), name_.c_str());
    return true;
}

}  // namespace norve
