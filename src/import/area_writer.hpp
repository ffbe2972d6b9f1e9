#pragma once
// A conference's records and texts put on the disk beside the conversion, in the order they
// were converted. Two threads stand in a line behind the converting one, each over a bounded
// queue of parts: the first opens (mostly creates) each message file ahead and notes the
// part's messages (below), the second appends the records of each part to MESSAGE.CTL, then
// writes its texts. A conference of a few parts (most of a day's mail) needs no threads: its
// parts are held until the end and written there by the converting thread, the same steps in
// the same order; the threads start with the part that does not fit beside the held ones.
// Records go first, as a text
// never stands in a message file without its record (a later import would append a second
// message of the same slot). When the disk refuses something, what stays is what writing
// message after message would have left: the records up to the message that could not be
// stored whole, the texts before it; everything after is dropped.
//
// Each message is noted in the area's record of received messages, with where its bytes go in
// its message file, and the note is on the disk before its record is appended, so that the next
// import can tell what of a run cut off (killed, or by a power cut) stands whole, and that every
// record behind the notes is none of the import's. The notes go to the disk a batch of parts
// at a time, with one sync.
//
// The files go through a Disk: the host's in a run, one of a test's own to drive the writer
// with a disk that takes writes in part or refuses a call.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/disk.hpp"
#include "import/part_queue.hpp"
#include "stores/gt_area.hpp"
#include "stores/message_file.hpp"
#include "stores/received_file.hpp"

namespace norve {

class AreaWriter {
public:
    // Messages of one message file, or a part of them.
    struct Part {
        std::uint16_t file_number = 0;
        bool first_of_file = false;          // else it goes on with the part before, in its file
        std::vector<std::uint8_t> records;   // of the messages begun in text, in order
        std::vector<std::uint64_t> fingerprints;  // of the same messages
        MessageBytes text;
        bool ends_in_message = false;        // the last message goes on in the next part
        MessageFileAppender file;            // opened ahead for a first part
        bool noted = false;                  // its notes are on the disk
    };

    enum class Trouble { create, text, control };
    struct Failure {
        Trouble what;
        std::string path;  // the message file, or MESSAGE.CTL
        std::string link;  // a link on the way to the message file, which was not followed
    };

    // Appends to control, whose records so far end the file; messages are numbered from 0 as
    // their records are appended. Notes them in received, which stays open meanwhile. Writes
    // control and the message files through disk.
    AreaWriter(Disk& disk, ControlFile& control, std::string area_dir, ReceivedFile& received);
    AreaWriter(const AreaWriter&) = delete;
    AreaWriter& operator=(const AreaWriter&) = delete;
    ~AreaWriter() { finish(); }

    // Queues a part; waits while much is queued. Dropped once something has failed.
    void submit(Part part);
    // Whether something has failed already; what, finish tells.
    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    // How many messages, counted from the first, are written with their message file open:
    // the run shows their progress marks.
    std::uint64_t messages_written() const { return written_.load(std::memory_order_acquire); }
    // Waits until everything queued is on the disk or dropped, and closes the files.
    std::optional<Failure> finish();

private:
    // Parts on their way from one thread to the next: at most a few, and not many bytes. The
    // opening thread hands them on in batches, and the writing thread's queue holds two.
    using Queue = PartQueue<Part>;
    static constexpr std::size_t most_parts = 16;
    static constexpr std::size_t most_bytes = 1024 * 1024;
    static constexpr std::size_t first_batch_parts = 4;
    static constexpr std::size_t batch_parts = 64;
    static constexpr std::size_t batch_bytes_limit = 2 * 1024 * 1024;

    void start_threads();
    void open_ahead();
    void open_and_note(Part& part);
    void sync_notes_of(std::vector<Part>& batch);
    void write_in_order();
    void write_held();
    void write_part(Part& part);
    void note_messages(const Part& part, std::uint64_t base);
    void fail(Trouble what, const std::string& path, const std::string& link = {});

    Disk& disk_;
    ControlFile& control_;
    const std::unique_ptr<DiskFile> control_file_;  // control's file on disk_
    const std::string area_dir_;
    ReceivedFile& received_;
    // The message noted last, while the end of its bytes is not known yet (the opening thread's).
    std::optional<ReceivingMessage> open_message_;
    std::uint64_t open_length_ = 0;  // of the message file the next part goes on in (the opening thread's)
    const std::int64_t first_record_at_;
    std::uint64_t records_on_disk_ = 0;
    MessageFileNames names_;    // the opening thread's
    MessageFileAppender file_;  // the writing thread's, the file written now

    // Parts submitted before the threads start: at most a first batch, and not many bytes.
    std::vector<Part> held_;
    std::size_t held_bytes_ = 0;
    Queue to_open_{most_parts, most_bytes}, to_write_{2 * batch_parts, 2 * batch_bytes_limit};
    std::atomic<bool> failed_{false};
    std::atomic<std::uint64_t> written_{0};
    std::optional<Failure> failure_;  // set by the writing thread
    bool finished_ = false;
    std::thread opener_, writer_;
};

}  // namespace norve
