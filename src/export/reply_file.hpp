#pragma once
// The reply file <BBS id>.MSG of one remote board, built in the current directory and packed
// into <reply_dir><BBS id>.REP. It is a file of 128-byte blocks: the identification block, then
// per message a reply header block and its text blocks (0xE3 line ends, the tagline, blanks up
// to the next whole block). Each header is written first and fixed up in place once its
// message's length is known, so no message is ever held whole in memory.
//
// What is written gathers in memory and goes to the disk in large writes. A write the disk
// does not take cuts the file back to its last message on disk, so it never keeps part of one;
// the export marks a message exchanged only once on_disk has passed its end, which sync moves
// on: the disk holds those bytes then, so that no power cut can leave a mark whose message is
// in no reply.
//
// The board's reply packet is locked (the lock file <BBS id>.REP.LCK beside it) from its
// carrying to its packing, so that two exports of one board (from two working directories)
// never pack over a packet that the other carried.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config_file.hpp"
#include "config/fixed_text.hpp"
#include "host/file.hpp"
#include "host/lock.hpp"
#include "stores/bytes.hpp"
#include "stores/gt_record.hpp"
#include "stores/message_file.hpp"

namespace norve {

// The program's identification line, the maker's notice of every reply file.
constexpr std::string_view identification_text = "NOR-VE GT/QWK Mail Door, by the norve developers";

// A message's fingerprint: FNV-1a over its text blocks (fnv1a), mixed with that of its header
// block.
std::uint64_t fingerprint(const Block& header, std::uint64_t text_hash);

// The identification block: the first 8 characters of the board id, blank-filled, then
// "%s Version %5s" of the identification text and the version text, then zeros.
Block identification_block(std::string_view bbs_id);

// One board's reply, from its beginning to its packing: made, then write_first_block, any
// number of write_message and finish, in that order.
//
// What its operations keep true: up to whole_end_ the file holds the identification block and
// message_count_ whole messages (a message cut short, or one sent already, is cut back to
// whole_end_ again); the bytes before pending_at_ are in the file, those from it on in memory;
// the whole messages reach the file up to flushed_whole_end_ and the disk up to
// synced_whole_end_, each never past the one before; once a write fails, the file is cut back
// to flushed_whole_end_, nothing more is written and trouble_ keeps the first reason.
class ReplyFile {
public:
    // Begins the board's reply, its messages closed by tagline: shows "Opening %s.....\n" with
    // the reply file name. The file itself is made by write_first_block, so a run that stops
    // before it leaves an earlier unpacked reply file as it was.
    ReplyFile(std::string_view bbs_id, std::string_view reply_dir, const Tagline& tagline);

    std::string_view bbs_id() const { return bbs_id_.view(); }

    // Locks the board's reply packet and makes the reply file: the identification block, then
    // the messages carried from earlier replies. Built under a name of its own and renamed into
    // place once the disk holds it whole, so that a failure leaves the earlier reply file as it
    // was. False, with "Another norve run is using %s\n" and nothing done, when another run
    // holds the packet: the board is given up, and not finished.
    bool write_first_block();

    // Whether messages may be written (the reply file exists and takes what is written).
    bool writable() const;

    // Appends one message: its header, then its text read on from where the message file
    // stands (just behind the marker line) up to the next marker line or the end of the file.
    // Its end is then whole_end. A message whose every byte is that of a message carried from
    // an earlier export (one a cut-off run wrote but did not mark) is taken out again: it is
    // sent once.
    void write_message(const GtControlRecord& record, std::uint16_t conference, MessageFileReader& message_file);

    // Where the last whole message ends.
    std::int64_t whole_end() const { return whole_end_; }

    // The end of the last whole message that is on the disk: the messages before it can be
    // marked exchanged.
    std::int64_t on_disk() const { return synced_whole_end_; }

    // Puts every message written so far on the disk, and moves on_disk on: a run that stops
    // before the board is finished then leaves an unpacked reply file that holds them, for the
    // next export to carry. A sync that fails keeps on_disk where it was and the reply from
    // being packed.
    void sync();

    // Closes the reply file and packs it into <reply_dir><BBS id>.REP, then shows the count
    // line. After a good pack the reply file is removed (it lives in the packet). When it
    // cannot be packed, a line names the packet and the reply file is kept, holding only what
    // is in no packet, for the next export of the board. Returns whether the packet was
    // written.
    bool finish();

private:
    // The HEADERS.DAT section of a message whose fields are longer than a header block takes:
    // the offset of the message's header block (the section's name) and the section's lines.
    using HeaderSection = std::pair<std::int64_t, std::string>;
    // Copies the messages of an earlier reply in (reply_carry.cpp).
    class MessageCarrier;

    // The blocks as writing, carrying and packing handle them (reply_file.cpp).
    // Where the next byte written goes.
    std::int64_t end_offset() const;
    // Writes bytes behind what is written.
    void put(std::span<const std::uint8_t> bytes);
    // Text blocks of the message being written: they count towards its fingerprint.
    void put_message_text(std::span<const std::uint8_t> bytes);
    // Writes bytes over what was written at offset at, on disk or still pending.
    void overwrite(std::int64_t at, std::span<const std::uint8_t> bytes);
    // Drops everything from offset at on: what is still in memory without a write.
    void cut_back_to(std::int64_t at);
    // The disk did not take what was written: the file goes back to its last whole message on
    // disk, and nothing more is written to it.
    void cut_to_disk_whole(const std::string& why);
    // A message ends at end_offset: it counts, and it is whole.
    void count_whole_message();
    // Writes what is gathered to the file. With nothing to write, the messages taken out again
    // as sent already count as written all the same, so that they are marked.
    void flush_pending();
    // Keeps the first reason the reply cannot be packed.
    void note_trouble(const std::string& what);

    // Notes the HEADERS.DAT section of the message whose header block is at offset: its whole
    // To, Sender and Subject, and Utf8 = false (the fields are CP437). Line ends in a field are
    // written as blanks, so that no field can add lines to the file.
    void note_header_section(std::int64_t offset, std::string_view to, std::string_view from, std::string_view subject);
    // HEADERS.DAT as the reply packet carries it; empty when every field fits its header block.
    std::string headers_dat() const;
    // <BBS id>.HDR, beside a reply file that is kept unpacked: its messages' HEADERS.DAT
    // sections, so that the export that carries them on keeps their whole fields.
    std::string headers_name() const;
    // Puts the sections into headers_name, those of the first `dropped` bytes behind the
    // identification block left out and the others moved down by as many (the reply file kept
    // without them); removes the file when no section is left. False when it cannot be written.
    bool save_header_sections(std::int64_t dropped = 0) const;
    // <BBS id>.REP, the name of the board's reply packet.
    std::string packet_name() const;

    // Carrying (reply_carry.cpp).
    // Locks the board's reply packet; false when another run holds it.
    bool lock_packet();
    void carry_waiting_packet();
    void carry_unpacked_reply(File& earlier, const std::vector<std::uint64_t>& packet_prints);

    // Packing (reply_packing.cpp): a reply file kept unpacked holds only what is in no packet.
    std::int64_t keep_only_unpacked();

    FixedText<10> bbs_id_;
    std::string reply_dir_;  // ends in "/", or empty for the current directory
    Tagline tagline_;        // what closes every message
    std::string name_;       // <BBS id>.MSG in the current directory
    // Made under a name of its own and renamed to name_ once it holds the carried messages.
    std::optional<TempFile> file_;
    // The lock of the board's reply packet, held from the carrying to the packing, and the
    // packet as it was carried (none when there was none), the only one that the new packet
    // may replace.
    LockFile packet_lock_;
    std::optional<File> carried_packet_;
    std::uint64_t message_count_ = 0;         // messages in the file, carried ones included
    std::uint64_t packet_message_count_ = 0;  // of them, those carried from the waiting packet
    std::int64_t packet_part_end_ = 0;        // end of the messages carried from the waiting packet
    std::string trouble_;       // why the reply cannot be packed; empty while all is well
    std::string lock_trouble_;  // why the packet could not be locked: it is not packed
    // Written bytes not yet on disk, and the file offset at which they go.
    std::vector<std::uint8_t> pending_;
    std::int64_t pending_at_ = 0;
    // Where the last whole message ends, as written and as on disk, and how many messages the
    // file holds on disk.
    std::int64_t whole_end_ = 0;
    std::int64_t flushed_whole_end_ = 0;
    std::uint64_t flushed_message_count_ = 0;
    // The end of the last whole message that a sync put on the disk, and where the bytes end
    // that the disk was asked to begin taking.
    std::int64_t synced_whole_end_ = 0;
    std::int64_t writeback_from_ = 0;
    bool write_failed_ = false;  // the file was cut back; nothing more goes into it
    // The fingerprints of the messages carried from an earlier run's unpacked reply file,
    // sorted: a message written again that a run cut off before marking it is not sent a
    // second time.
    std::vector<std::uint64_t> carried_fingerprints_;
    std::uint64_t text_fingerprint_ = 0;  // of the text blocks of the message being written
    // In file order.
    std::vector<HeaderSection> header_sections_;
};

// "<what> <path> (<the system's reason>)".
std::string error_text(const char* what, const std::string& path);

}  // namespace norve
