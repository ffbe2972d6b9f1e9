#include "import/area_writer.hpp"

#include <utility>

namespace norve {
namespace {

std::size_t size_of(const AreaWriter::Part& part) { return part.records.size() + part.text.bytes.size(); }

}  // namespace

AreaWriter::AreaWriter(ControlFile& control, std::string area_dir)
    : control_(control), area_dir_(std::move(area_dir)), first_record_at_(control.length),
      writer_([this] { write_in_order(); }) {}

void AreaWriter::submit(Part part) {
    if (failed()) return;
    std::unique_lock lock(mutex_);
    submitter_waits_ = true;
    room_.wait(lock, [&] { return queue_.empty() || (queue_.size() < most_queued && queued_bytes_ < most_queued_bytes); });
    submitter_waits_ = false;
    queued_bytes_ += size_of(part);
    queue_.push_back(std::move(part));
    if (writer_waits_ && queue_.size() >= wake_after) work_.notify_one();
}

std::optional<AreaWriter::Failure> AreaWriter::finish() {
    if (!writer_.joinable()) return failure_;
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    work_.notify_one();
    writer_.join();
    file_.close();
    return failure_;
}

// Parts stay where they are in the queue until written, so a reference to one stays good.
void AreaWriter::write_in_order() {
    for (;;) {
        std::unique_lock lock(mutex_);
        if (queue_.empty()) {
            writer_waits_ = true;
            work_.wait(lock, [&] { return queue_.size() >= wake_after || finishing_; });
            writer_waits_ = false;
        }
        if (queue_.empty()) return;
        Part& part = queue_.front();
        lock.unlock();
        if (!failed()) write_part(part);
        lock.lock();
        queued_bytes_ -= size_of(part);
        queue_.pop_front();
        if (submitter_waits_) room_.notify_one();
    }
}

void AreaWriter::write_part(Part& part) {
    const std::size_t asked = part.records.size() / block_size;
    const std::uint64_t first = part.text.first_message;
    const std::size_t taken = append_records(control_, part.records);
    records_on_disk_ += taken;
    // Keeps the records of the messages before `message` and its own.
    auto keep_records_through = [&](std::uint64_t message) {
        cut_records_back(control_, first_record_at_ + static_cast<std::int64_t>((message + 1) * block_size));
    };
    if (part.first_of_file && !file_.open(names_, area_dir_, part.file_number)) {
        // The file's first record stays, as its message was on the way when the file failed.
        if (taken == 0) return fail(Trouble::control, control_.path);
        keep_records_through(first);
        return fail(Trouble::create, file_.path());
    }
    opened_.store(first + part.text.starts.size(), std::memory_order_release);
    if (std::optional<std::uint64_t> cut_off = file_.write(part.text, taken < asked ? records_on_disk_ : MessageFileAppender::all)) {
        keep_records_through(*cut_off);
        return fail(Trouble::text, file_.path());
    }
    if (taken < asked) fail(Trouble::control, control_.path);
}

void AreaWriter::fail(Trouble what, const std::string& path) {
    failure_ = Failure{what, path};
    failed_.store(true, std::memory_order_relaxed);
}

}  // namespace norve
