#pragma once
// The reply file <BBS id>.MSG of one remote board, built in the current directory and packed
// into <reply_dir><BBS id>.REP. It is a file of 128-byte blocks: the identification block, then
// per message a reply header block and its text blocks (0xE3 line ends, the tagline, blanks up
// to the next whole block). Each header is written first and fixed up in place once its
// message's length is known, so no message is ever held whole in memory.
//
// What is written gathers in memory and goes to the disk in large writes. A write the disk
// does not take cuts the file back to its last message on disk, so it never keeps part of one;
// the export marks a message exchanged only once reply_on_disk has passed its end, which
// reply_sync moves on: the disk holds those bytes then, so that no power cut can leave a mark
// whose message is in no reply.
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

struct ReplyFile {
    FixedText<10> bbs_id;
    std::string reply_dir;  // ends in "/", or empty for the current directory
    Tagline tagline;        // what closes every message
    std::string name;       // <BBS id>.MSG in the current directory
    // Made under a name of its own and renamed to name once it holds the carried messages.
    std::optional<TempFile> file;
    // The lock of the board's reply packet, held from the carrying to the packing, and the
    // packet as it was carried (none when there was none), the only one that the new packet
    // may replace.
    LockFile packet_lock;
    std::optional<File> carried_packet;
    bool begun = false;                 // between reply_begin and reply_finish
    bool first_block_written = false;
    std::uint64_t message_count = 0;    // messages in the file, carried ones included
    std::uint64_t packet_message_count = 0;  // of them, those carried from the waiting packet
    std::int64_t packet_part_end = 0;   // end of the messages carried from the waiting packet
    std::string trouble;                // why the reply cannot be packed; empty while all is well
    std::string lock_trouble;           // why the packet could not be locked: it is not packed
    // Written bytes not yet on disk, and the file offset at which they go.
    std::vector<std::uint8_t> pending;
    std::int64_t pending_at = 0;
    // Where the last whole message ends, as written and as on disk, and how many messages the
    // file holds on disk.
    std::int64_t whole_end = 0;
    std::int64_t flushed_whole_end = 0;
    std::uint64_t flushed_message_count = 0;
    // The end of the last whole message that a sync put on the disk, and where the bytes end
    // that the disk was asked to begin taking.
    std::int64_t synced_whole_end = 0;
    std::int64_t writeback_from = 0;
    bool write_failed = false;  // the file was cut back; nothing more goes into it
    // The fingerprints of the messages carried from an earlier run's unpacked reply file,
    // sorted: a message written again that a run cut off before marking it is not sent a
    // second time.
    std::vector<std::uint64_t> carried_fingerprints;
    std::uint64_t text_fingerprint = 0;  // of the text blocks of the message being written
    // The HEADERS.DAT sections of the messages whose fields are longer than a header block
    // takes, in file order: the offset of the message's header block (the section's name) and
    // the section's lines.
    std::vector<std::pair<std::int64_t, std::string>> header_sections;
};

// The identification block: the first 8 characters of the board id, blank-filled, then
// "%s Version %5s" of the identification text and the version text, then zeros.
Block identification_block(std::string_view bbs_id);

// Begins the board's reply, its messages closed by tagline: shows "Opening %s.....\n" with the
// reply file name. The file itself is made by reply_write_first_block, so a run that stops
// before it leaves an earlier unpacked reply file as it was.
void reply_begin(ReplyFile& reply, std::string_view bbs_id, std::string_view reply_dir, const Tagline& tagline);

// Whether messages may be written (the reply file exists and takes what is written).
bool reply_writable(const ReplyFile& reply);

// Appends one message: its header, then its text read on from where the message file stands
// (just behind the marker line) up to the next marker line or the end of the file. Its end is
// then reply.whole_end. A message whose every byte is that of a message carried from an earlier
// export (one a cut-off run wrote but did not mark) is taken out again: it is sent once.
void reply_write_message(ReplyFile& reply, const GtControlRecord& record, std::uint16_t conference,
                         MessageFileReader& message_file);

// The end of the last whole message that is on the disk: the messages before it can be marked
// exchanged.
inline std::int64_t reply_on_disk(const ReplyFile& reply) { return reply.synced_whole_end; }

// Puts every message written so far on the disk, and moves reply_on_disk on: a run that stops
// before the board is finished then leaves an unpacked reply file that holds them, for the
// next export to carry. A sync that fails keeps reply_on_disk where it was and the reply from
// being packed.
void reply_sync(ReplyFile& reply);

// <BBS id>.REP, the name of the board's reply packet.
std::string reply_packet_name(const ReplyFile& reply);

// The blocks as the carrying and the packing of a reply file handle them.
// Where the next byte written goes.
std::int64_t end_offset(const ReplyFile& reply);
// Writes bytes behind what is written.
void put(ReplyFile& reply, std::span<const std::uint8_t> bytes);
// Drops everything from offset at on: what is still in memory without a write.
void cut_back_to(ReplyFile& reply, std::int64_t at);
// Writes what is gathered to the file. With nothing to write, the messages taken out again as
// sent already count as written all the same, so that they are marked.
void flush_pending(ReplyFile& reply);
// Keeps the first reason the reply cannot be packed.
void note_trouble(ReplyFile& reply, const std::string& what);
// "<what> <path> (<the system's reason>)".
std::string error_text(const char* what, const std::string& path);

// Notes the HEADERS.DAT section of the message whose header block is at offset: its whole To,
// Sender and Subject, and Utf8 = false (the fields are CP437). Line ends in a field are written
// as blanks, so that no field can add lines to the file.
void note_header_section(ReplyFile& reply, std::int64_t offset, std::string_view to, std::string_view from,
                         std::string_view subject);
// HEADERS.DAT as the reply packet carries it; empty when every field fits its header block.
std::string headers_dat_of(const ReplyFile& reply);
// <BBS id>.HDR, beside a reply file that is kept unpacked: its messages' HEADERS.DAT sections,
// so that the export that carries them on keeps their whole fields.
std::string reply_headers_name(const ReplyFile& reply);
// Puts the sections into reply_headers_name, those of the first `dropped` bytes behind the
// identification block left out and the others moved down by as many (the reply file kept
// without them); removes the file when no section is left. False when it cannot be written.
bool save_header_sections(const ReplyFile& reply, std::int64_t dropped = 0);

// A message's fingerprint: FNV-1a over its text blocks (fnv1a), mixed with that of its header
// block.
std::uint64_t fingerprint(const Block& header, std::uint64_t text_hash);

}  // namespace norve
