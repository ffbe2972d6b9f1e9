#pragma once
// A conference's records and texts put on the disk beside the conversion, in the order they
// were converted: one thread opens (mostly creates) the message files ahead, another appends
// the records of each part to MESSAGE.CTL, then writes its texts. Records go first, as a text
// never stands in a message file without its record (a later import would append a second
// message of the same slot). When the disk refuses something, what stays is what writing
// message after message would have left: the records up to the message that could not be
// stored whole, the texts before it; everything after is dropped.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "stores/gt_area.hpp"
#include "stores/message_file.hpp"

namespace norve {

class AreaWriter {
public:
    // Messages of one message file, or a part of them.
    struct Part {
        std::uint16_t file_number = 0;
        bool first_of_file = false;          // else it goes on with the part before, in its file
        std::vector<std::uint8_t> records;   // of the messages begun in text, in order
        MessageBytes text;
    };

    enum class Trouble { create, text, control };
    struct Failure {
        Trouble what;
        std::string path;  // the message file, or MESSAGE.CTL
        std::string link;  // a link on the way to the message file, which was not followed
    };

    // Appends to control, whose records so far end the file; messages are numbered from 0 as
    // their records are appended.
    AreaWriter(ControlFile& control, std::string area_dir);
    AreaWriter(const AreaWriter&) = delete;
    AreaWriter& operator=(const AreaWriter&) = delete;
    ~AreaWriter() { finish(); }

    // Queues a part; waits while much is queued. Dropped once something has failed.
    void submit(Part part);
    // Whether something has failed already; what, finish tells.
    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    // Waits until everything queued is on the disk or dropped, and closes the files.
    std::optional<Failure> finish();

private:
    struct Queued {
        Part part;
        bool opened = false;
        MessageFileAppender file;  // opened ahead for a first part
    };
    static constexpr std::size_t most_queued = 32;
    static constexpr std::size_t most_queued_bytes = 2 * 1024 * 1024;
    // A thread that waits is woken once this many parts are there for it, or at the finish:
    // fewer wake-ups than one for every part.
    static constexpr std::size_t wake_after = 4;

    void open_ahead();
    void write_in_order();
    void write_part(Queued& q, MessageFileAppender& file);
    void fail(Trouble what, const std::string& path, const std::string& link = {});

    ControlFile& control_;
    const std::string area_dir_;
    const off_t first_record_at_;
    std::uint64_t records_on_disk_ = 0;
    MessageFileNames names_;  // the opening thread's

    std::mutex mutex_;
    std::condition_variable to_open_, to_write_, room_;
    bool opener_waits_ = false, writer_waits_ = false, submitter_waits_ = false;
    std::deque<Queued> queue_;
    std::size_t queued_bytes_ = 0;
    std::size_t opened_ = 0;  // queued parts the opening thread is through with
    bool finishing_ = false;
    std::atomic<bool> failed_{false};
    std::optional<Failure> failure_;
    std::thread opener_;
    std::thread writer_;
};

}  // namespace norve
