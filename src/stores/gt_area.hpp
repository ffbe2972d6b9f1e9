#pragma once
// A GT message area: the directory with MESSAGE.CTL, a file of 128-byte GtControlRecords
// (record 0 the control header, then one record per message in the order appended), and
// GTMSGS, whose message files nnnnn.MES hold the texts, ten messages to a file. GT reads and
// writes the same files; the system appends records, rewrites a record in place to mark it
// exchanged, and never reorders anything.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/file_event.hpp"
#include "host/disk.hpp"
#include "host/file.hpp"
#include "stores/gt_record.hpp"
#include "stores/message_numbering.hpp"

namespace norve {

// append: every write goes to the end of the file (import); update: writes go where the
// position stands (export).
enum class ControlMode { append, update };

// What keeps an area from being used.
enum class AreaFailure {
    control_file,   // MESSAGE.CTL can be neither opened nor created
    gtmsgs,         // GTMSGS cannot be made for a new MESSAGE.CTL, or is there already
    control_short,  // MESSAGE.CTL is shorter than one record
    busy,           // another run holds the area
};

// What opening an area did, for the run to report: the events on the way, in order, and what
// keeps the area from being used, when something does.
struct AreaOpening {
    FileEvents events;
    std::optional<AreaFailure> failure;
};

// An open MESSAGE.CTL, raw bytes, read through a buffer; records are written straight to the
// disk.
//
// What its operations keep true: length is the file's length as appended to (once known), and
// records are appended and cut back only in whole records from it; the bytes of buffer are
// those of the file from buffer_at on; marked holds the records marked exchanged and not yet
// written, a run of neighbours from record marked_first, which reaches the file at the latest
// when the file is closed.
class ControlFile {
public:
    ControlFile() = default;
    // A MESSAGE.CTL opened already at path, length bytes long as appended to (-1: not known
    // until its last record is read).
    ControlFile(std::string path, File file, std::int64_t length = -1)
        : path_(std::move(path)), file_(std::move(file)), length_(length) {}

    // As opened, for the "Closing %s\n" line.
    const std::string& path() const { return path_; }
    File& file() { return file_; }
    const File& file() const { return file_; }
    // The file's length as appended to; -1 until known.
    std::int64_t length() const { return length_; }

    // The last record: the last 128 bytes of the file (the control header when there is no
    // other), whatever the length's remainder by 128; none for a file shorter than 128 bytes.
    // Afterwards the position is at the end of the file.
    std::optional<GtControlRecord> read_last_record();

    // The message numbers the area has used: those of its last record (as read_last_record
    // takes it) and of the records before it, read back from it 128 bytes at a time down to
    // byte 128, so that a file whose length is not a multiple of 128 is read in the records its
    // last one stands in line with. For a file of 128 bytes or more; afterwards the position is
    // at the end.
    void read_used_numbers(const GtControlRecord& last, UsedNumbers& used);

    // Writes whole records at the end of the file (append mode) and on to the disk, in one
    // write; gives how many of them the disk took whole (fewer when it is full, or over the
    // file-size limit). Behind those the file is cut back, so it stays whole records. file is
    // this file as a Disk has it.
    std::size_t append_records(DiskFile& file, std::span<const std::uint8_t> records);

    // Cuts records appended earlier off the end again, so that the file (this one as a Disk
    // has it) is length bytes long; nothing when it is not longer.
    void cut_records_back(DiskFile& file, std::int64_t length);

    // Positions the file at record index (byte offset 128 x index).
    void seek_record(std::uint32_t index);

    // Reads the next whole record; false at the end of the file, where a short remainder is not
    // taken as a record.
    bool read_record(GtControlRecord& record);

    // The record at index, read earlier: status 18, the whole record written back over itself.
    // Marks of neighbouring records are gathered and reach the file together, at the latest
    // when flush_marks or close is called.
    void mark_exchanged(std::uint32_t index, GtControlRecord& record);
    void flush_marks();

    void close();

private:
    friend AreaOpening open_control_file(std::string_view area_dir, ControlMode mode, ControlFile& control);

    std::string path_;
    File file_;
    std::int64_t length_ = -1;
    // Where the next record is read, and the bytes read ahead of it, from buffer_at_ on.
    std::int64_t position_ = 0;
    // Made at the first read, small, and larger while reads fill it; never filled but by the
    // reads, so a scan of a small file neither takes nor clears the whole read-ahead.
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t buffer_size_ = 0, buffered_ = 0;
    std::int64_t buffer_at_ = 0;
    // Records marked exchanged and not yet written: a run of neighbours, written as one.
    std::uint32_t marked_first_ = 0;
    std::vector<std::uint8_t> marked_;
};

// Opens <area_dir>/MESSAGE.CTL (any letter case) into control, opening first. When it cannot be
// opened (not_opened; a link is refused and never created over: link_refused, control_file),
// the file is created (never replacing anything; control_file when that fails), created, the
// fresh control header is written, GTMSGS is created (gtmsgs when that fails or it exists
// already) and folder_created. The area is the run's while control is open (a lock on
// MESSAGE.CTL, taken as soon as it is opened or made): one that another run holds is waited for
// a little, then busy with in_use of the area; a lock that cannot be taken at all, busy with
// lock_refused.
AreaOpening open_control_file(std::string_view area_dir, ControlMode mode, ControlFile& control);

struct MessageLocation {
    std::uint16_t file_number;  // 1 to 6554: GTMSGS/00001.MES ...
    std::uint8_t slot;          // 0 to 9, the digit of the marker line
};

// (n - 1) div 10 + 1 and (n - 1) mod 10, on the unsigned 16-bit number.
MessageLocation message_location(std::uint16_t number);

// The message file paths of an area, <area_dir>/GTMSGS/nnnnn.MES: an existing file or GTMSGS
// whose name differs only in letter case is found (the exact name first), else the name as the
// system writes it. GTMSGS is listed once per area, when the first name is asked for, so
// opening thousands of files asks the disk nothing more. Files created meanwhile get the names
// as written, so they are found without it.
class MessageFileNames {
public:
    std::string path_of(std::string_view area_dir, std::uint16_t file_number);

private:
    std::string area_dir_;
    std::string gtmsgs_;
    bool listed_ = false;
    std::set<std::string> as_written_;               // names in GTMSGS that are upper case
    std::map<std::string, std::string> other_case_;  // upper-case name -> path as on disk
};

}  // namespace norve
