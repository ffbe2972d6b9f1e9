#pragma once
// An area's record of the messages it received from packets, NORVE.RCV beside NORVE.CTL, so
// that an import run again (after a kill, a full disk, or the same packet put back by the
// sysop) passes over what the area holds already. It keeps the fingerprints of the last 65,536
// messages imported into the area, and the messages of an import under way, each noted before
// its record is appended. Only the system reads it; GT does not know it.
//
// Layout (little-endian):
//   0  8  "NORVERCV"
//   8  2  layout version, 2
//  10  2  zero
//  12  4  held: how many fingerprints follow the header (at most 65,536)
//  16  8  1 while an import is under way, else 0
//  24  8  MESSAGE.CTL's length when that import began
//  32  8  the device of the area's MESSAGE.CTL when the file was written
//  40  8  its inode
//  48  8  its length then
//  56  8  the hash of its last record then, its status byte (which the export sets) aside
//         (FNV-1a, 64 bits)
//  64  8  checksum of bytes 0-63 and of the fingerprints (FNV-1a, 64 bits)
//  72  8  zero
//  80     held fingerprints of 8 bytes, the oldest first
//  then   the messages of the import under way, 32 bytes each, in the order of their records:
//           0  8  fingerprint
//           8  8  where the message's bytes begin in its message file
//          16  8  where they end; 0 when they go on in the next entry
//          24  2  the message file's number
//          26  1  1: a message begins; 2: the end of the message begun last
//          27  1  zero
//          28  4  checksum of bytes 0-27 (FNV-1a, 32 bits)
//         and behind them zero bytes, room for more, which end the entries as one that is torn
// The file belongs to the MESSAGE.CTL bytes 32-63 name: one beside another MESSAGE.CTL (copied
// from another area, restored from a backup, on another file system) is taken as damaged. A
// file of the first layout, which named none, is taken as damaged too.
// Header and fingerprints are written whole, under a temporary name put in place by rename;
// entries are appended while the import runs, and a torn last one is not read.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace norve {

constexpr std::string_view received_file_name = "NORVE.RCV";
constexpr std::size_t received_capacity = 65536;
constexpr std::size_t received_header_size = 80;
constexpr std::size_t received_entry_size = 32;

// What tells the area's MESSAGE.CTL that a record belongs to.
struct ControlMark {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t length = 0;       // when the record was written
    std::uint64_t last_record = 0;  // record_hash of the last record then; 0 for a shorter file
    bool operator==(const ControlMark&) const = default;
};

// The hash of a MESSAGE.CTL record as a mark holds it: every byte but the status byte.
std::uint64_t record_hash(std::span<const std::uint8_t> record);

// A message of the import under way, as its entries note it.
struct ReceivingMessage {
    std::uint64_t fingerprint = 0;
    std::uint16_t file_number = 0;
    std::uint64_t start = 0;  // in its message file
    std::uint64_t end = 0;    // 0 while not known
};

// What the next import finds of an import that did not finish: the messages that stand in
// the area whole, and how the area is to be cut back behind them.
struct ReceivedRepair {
    std::size_t whole = 0;                         // messages kept, from the first on
    std::optional<std::uint64_t> control_length;   // MESSAGE.CTL cut back to this
    std::optional<std::uint16_t> file_number;      // and this message file
    std::uint64_t file_length = 0;                 // cut back to this
    // The message files of the messages noted behind the first that is cut off, each cut back
    // to where the first of them begins in it (by file number).
    std::map<std::uint16_t, std::uint64_t> later_files;
};

// Whether the bytes of a noted message, whose record is at record_at in MESSAGE.CTL, stand on
// the disk as they were written: its record and its text.
using OnDisk = std::function<bool(const ReceivingMessage&, std::uint64_t record_at)>;

class ReceivedLog {
public:
    // The header and fingerprints a file begins with; the entries behind them are read piece by
    // piece (read_receiving), so that memory stays small however many were noted. One that is
    // empty, of another layout or damaged gives an empty record (damaged tells which):
    // messages are then let in again rather than kept out.
    static ReceivedLog parse(std::span<const std::uint8_t> bytes, bool* damaged = nullptr);

    bool contains(std::uint64_t fingerprint) const;
    std::size_t size() const { return held_.size(); }
    // Adds a fingerprint; the oldest goes once 65,536 are held.
    void add(std::uint64_t fingerprint);
    // Lets the sorted copy for lookups go while none come (it is made again for the next): an
    // area waiting to be settled holds just the fingerprints it will write.
    void pause_lookups();

    // The import under way: MESSAGE.CTL's length when it began. Its messages are in the
    // entries behind the fingerprints.
    bool importing() const { return importing_; }
    std::uint64_t start_length() const { return start_length_; }

    // Begins an import at the control file's length: the file written next notes it.
    void begin_import(std::uint64_t control_length);
    // Ends the import under way, once its whole messages are added.
    void end_import();

    // The MESSAGE.CTL the record belongs to, as read, and as the file written next names it.
    const ControlMark& mark() const { return mark_; }
    void set_mark(const ControlMark& mark) { mark_ = mark; }

    // The whole file: header, fingerprints, no entries.
    std::vector<std::uint8_t> file_bytes() const;

private:
    std::deque<std::uint64_t> held_;  // the oldest first
    // The same sorted, to look fingerprints up in; made again once fingerprints were added.
    mutable std::vector<std::uint64_t> sorted_;
    mutable bool sorted_is_current_ = true;
    bool importing_ = false;
    std::uint64_t start_length_ = 0;
    ControlMark mark_;
};

// The entries that note a message beginning (end 0 when its bytes go on in a later entry), and
// the end of the message begun last.
std::array<std::uint8_t, received_entry_size> begin_entry(const ReceivingMessage& message);
std::array<std::uint8_t, received_entry_size> end_entry(const ReceivingMessage& message);

// The entries behind the fingerprints, a piece at a time: each call gives the next piece, an
// empty one when there are no more. Pieces hold whole entries but for a torn last one.
using EntryPieces = std::function<std::span<const std::uint8_t>()>;

// Hands on each message the entries note, in order, once it is complete (its end read, or no
// entry left for it), up to the first entry that is torn or does not fit, or until message
// returns false.
void read_receiving(const EntryPieces& pieces, const std::function<bool(const ReceivingMessage&)>& message);

// Settles the import under way in log from its entries: which of its messages stand whole in
// the area, message i's record at start_length + 128 i within control_length, and its bytes
// within its message file's length (file_length gives it, none when the file is not there),
// and, when on_disk is given, with their bytes as written (an import cut off by a power cut
// can leave files whose lengths went to the disk before their contents). Their fingerprints
// are added, and the import ended. The first that does not stand whole, and everything behind
// it, is to be cut off: it has to be imported again. Records behind the last message noted are
// left alone: they are none of that import's, as a message is noted before its record is
// appended.
ReceivedRepair settle_import(ReceivedLog& log, const EntryPieces& pieces, std::uint64_t control_length,
                             const std::function<std::optional<std::uint64_t>(std::uint16_t)>& file_length,
                             const OnDisk& on_disk = {});

}  // namespace norve
