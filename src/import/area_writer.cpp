#include "import/area_writer.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <utility>

namespace norve {
namespace {

std::size_t size_of(const AreaWriter::Part& part) { return part.records.size() + part.text.bytes.size(); }

}  // namespace

AreaWriter::AreaWriter(Disk& disk, ControlFile& control, std::string area_dir, ReceivedFile& received)
    : disk_(disk), control_(control), control_file_(disk.opened(control.file(), control.path())),
      area_dir_(std::move(area_dir)), received_(received), first_record_at_(control.length()) {}

// Holds the part while it fits beside the held ones as in the opening thread's first batch;
// else starts the threads, which take the held parts first.
void AreaWriter::submit(Part part) {
    if (failed()) return;
    const std::size_t bytes = size_of(part);
    if (!opener_.joinable()) {
        if (held_.empty() || (held_.size() < first_batch_parts && held_bytes_ + bytes <= most_bytes)) {
            held_bytes_ += bytes;
            held_.push_back(std::move(part));
            return;
        }
        start_threads();
    }
    to_open_.put(part, bytes);
}

std::optional<AreaWriter::Failure> AreaWriter::finish() {
    if (finished_) return failure_;
    finished_ = true;
    if (opener_.joinable()) {
        to_open_.close();
        opener_.join();
        writer_.join();
    } else {
        write_held();
    }
    file_.close();
    return failure_;
}

void AreaWriter::start_threads() {
    opener_ = std::thread([this] { open_ahead(); });
    writer_ = std::thread([this] { write_in_order(); });
    for (Part& part : held_) to_open_.put(part, size_of(part));
    held_.clear();
}

// Parts go on to the writing thread in batches, once their messages are noted and the notes
// are on the disk: after a power cut, every record the import appended has its note, and a
// record behind the notes is none of the import's. One sync serves a batch, and the writing
// thread's queue holds two, so that it writes one while the next is noted. The first batches
// are small, so that the writing thread begins soon. Once the writing thread has stopped,
// nothing more is opened: what is queued goes unopened.
void AreaWriter::open_ahead() {
    std::vector<Part> batch;
    std::size_t batch_bytes = 0;
    std::size_t most_in_batch = first_batch_parts;
    bool writing = true;
    for (;;) {
        std::optional<Part> part = to_open_.take();
        if (part) {
            open_and_note(*part);
            batch_bytes += size_of(*part);
            batch.push_back(std::move(*part));
        }
        if (!batch.empty() && (!part || batch.size() >= most_in_batch || batch_bytes >= batch_bytes_limit)) {
            sync_notes_of(batch);
            most_in_batch = std::min(2 * most_in_batch, batch_parts);
            for (Part& noted : batch) {
                writing = writing && to_write_.put(noted, size_of(noted));
                if (!writing) noted.file.close_unused();
            }
            batch.clear();
            batch_bytes = 0;
            if (!writing) to_open_.stop();
        }
        if (!part) break;
    }
    to_write_.close();
}

// Opens the part's message file when the part begins it, and notes the part's messages.
void AreaWriter::open_and_note(Part& part) {
    if (part.first_of_file) {
        if (!failed()) part.file.open(disk_, names_, area_dir_, part.file_number);
        open_length_ = part.file.length();
    }
    note_messages(part, open_length_);
    open_length_ += part.text.bytes.size();
}

// Puts the notes of the batch's parts on the disk with one sync; a part whose notes did not
// reach it is not written.
void AreaWriter::sync_notes_of(std::vector<Part>& batch) {
    received_.sync_notes();
    const bool noted_on_disk = !received_.notes_lost();
    for (Part& part : batch) part.noted = noted_on_disk;
}

// Stops at the first failure; a file opened for a part that is not written goes again.
void AreaWriter::write_in_order() {
    while (std::optional<Part> part = to_write_.take()) {
        write_part(*part);
        if (failed()) {
            for (Part& left : to_write_.stop()) left.file.close_unused();
            return;
        }
    }
}

// The parts held, as the two threads would have written them as one batch.
void AreaWriter::write_held() {
    if (held_.empty()) return;
    for (Part& part : held_) open_and_note(part);
    sync_notes_of(held_);
    for (Part& part : held_) {
        if (failed())
            part.file.close_unused();
        else
            write_part(part);
    }
    held_.clear();
}

// The messages begun in the part, and the end of one that goes on from the part before, with
// where their bytes go in their message file, whose length before the part is base.
void AreaWriter::note_messages(const Part& part, std::uint64_t base) {
    const std::vector<std::size_t>& starts = part.text.starts;
    const std::uint64_t part_end = part.ends_in_message ? 0 : base + part.text.bytes.size();
    std::vector<std::uint8_t> entries;
    auto add = [&entries](const std::array<std::uint8_t, received_entry_size>& entry) {
        entries.insert(entries.end(), entry.begin(), entry.end());
    };
    if (open_message_) {
        open_message_->end = starts.empty() ? part_end : base + starts.front();
        if (open_message_->end != 0) {
            add(end_entry(*open_message_));
            open_message_.reset();
        }
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        ReceivingMessage m{part.fingerprints[i], part.file_number, base + starts[i],
                           i + 1 < starts.size() ? base + starts[i + 1] : part_end};
        add(begin_entry(m));
        if (m.end == 0) open_message_ = m;
    }
    if (!entries.empty()) received_.note(entries);
}

void AreaWriter::write_part(Part& part) {
    const std::uint64_t first = part.text.first_message;
    const std::size_t asked = part.records.size() / block_size;
    if (part.first_of_file) file_ = std::move(part.file);
    // Records without their notes could be taken for local messages after a power cut.
    if (!part.noted) {
        file_.close_unused();
        return fail(Trouble::control, received_.path());
    }
    const std::size_t taken = control_.append_records(*control_file_, part.records);
    records_on_disk_ += taken;
    // Keeps the records of the messages before `message` and its own.
    auto keep_records_through = [&](std::uint64_t message) {
        control_.cut_records_back(*control_file_, first_record_at_ + static_cast<std::int64_t>((message + 1) * block_size));
    };
    if (!file_.is_open()) {
        // The file's first record stays, as its message was on the way when the file failed.
        if (taken == 0) return fail(Trouble::control, control_.path());
        keep_records_through(first);
        return fail(Trouble::create, file_.path(), file_.link());
    }
    if (std::optional<std::uint64_t> cut_off = file_.write(part.text, taken < asked ? records_on_disk_ : MessageFileAppender::all)) {
        keep_records_through(*cut_off);
        written_.store(*cut_off, std::memory_order_release);
        return fail(Trouble::text, file_.path());
    }
    if (taken < asked) {
        written_.store(records_on_disk_, std::memory_order_release);
        return fail(Trouble::control, control_.path());
    }
    written_.store(first + part.text.starts.size(), std::memory_order_release);
}

void AreaWriter::fail(Trouble what, const std::string& path, const std::string& link) {
    failure_ = Failure{what, path, link};
    failed_.store(true, std::memory_order_relaxed);
}

}  // namespace norve
