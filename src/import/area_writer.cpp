#include "import/area_writer.hpp"

#include <utility>

namespace norve {
namespace {

std::size_t size_of(const AreaWriter::Part& part) { return part.records.size() + part.text.bytes.size(); }

}  // namespace

AreaWriter::AreaWriter(ControlFile& control, std::string area_dir)
    : control_(control), area_dir_(std::move(area_dir)), first_record_at_(control.length) {
    opener_ = std::thread([this] { open_ahead(); });
    writer_ = std::thread([this] { write_in_order(); });
}

void AreaWriter::submit(Part part) {
    if (failed()) return;
    std::unique_lock lock(mutex_);
    submitter_waits_ = true;
    room_.wait(lock, [&] { return queue_.empty() || (queue_.size() < most_queued && queued_bytes_ < most_queued_bytes); });
    submitter_waits_ = false;
    queued_bytes_ += size_of(part);
    queue_.push_back(Queued{std::move(part), false, {}});
    if (opener_waits_ && queue_.size() - opened_ >= wake_after) to_open_.notify_one();
}

std::optional<AreaWriter::Failure> AreaWriter::finish() {
    if (!writer_.joinable()) return failure_;
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    to_open_.notify_one();
    to_write_.notify_one();
    opener_.join();
    writer_.join();
    return failure_;
}

// Parts stay where they are in the queue until written, so a reference to one stays good.
void AreaWriter::open_ahead() {
    for (;;) {
        std::unique_lock lock(mutex_);
        opener_waits_ = true;
        to_open_.wait(lock, [&] { return opened_ < queue_.size() || finishing_; });
        opener_waits_ = false;
        if (opened_ == queue_.size()) {
            to_write_.notify_one();
            return;
        }
        Queued& q = queue_[opened_];
        lock.unlock();
        if (q.part.first_of_file && !failed()) q.file.open(names_, area_dir_, q.part.file_number);
        lock.lock();
        q.opened = true;
        ++opened_;
        if (writer_waits_ && (opened_ >= wake_after || opened_ == queue_.size())) to_write_.notify_one();
    }
}

void AreaWriter::write_in_order() {
    MessageFileAppender file;
    for (;;) {
        std::unique_lock lock(mutex_);
        writer_waits_ = true;
        to_write_.wait(lock, [&] { return (!queue_.empty() && queue_.front().opened) || (finishing_ && queue_.empty()); });
        writer_waits_ = false;
        if (queue_.empty()) break;
        Queued& q = queue_.front();
        lock.unlock();
        if (failed()) q.file.close_unused();
        else write_part(q, file);
        lock.lock();
        queued_bytes_ -= size_of(q.part);
        queue_.pop_front();
        --opened_;
        if (submitter_waits_) room_.notify_one();
    }
}

void AreaWriter::write_part(Queued& q, MessageFileAppender& file) {
    const Part& part = q.part;
    const std::uint64_t first = part.text.first_message;
    const std::size_t asked = part.records.size() / block_size;
    const std::size_t taken = append_records(control_, part.records);
    records_on_disk_ += taken;
    // Keeps the records of the messages before `message` and its own.
    auto keep_records_through = [&](std::uint64_t message) {
        cut_records_back(control_, first_record_at_ + static_cast<off_t>((message + 1) * block_size));
    };
    if (part.first_of_file) file = std::move(q.file);
    if (!file.is_open()) {
        // The file's first record stays, as its message was on the way when the file failed.
        if (taken == 0) return fail(Trouble::control, control_.path);
        keep_records_through(first);
        return fail(Trouble::create, file.path(), file.link());
    }
    if (std::optional<std::uint64_t> cut_off = file.write(part.text, taken < asked ? records_on_disk_ : MessageFileAppender::all)) {
        keep_records_through(*cut_off);
        return fail(Trouble::text, file.path());
    }
    if (taken < asked) fail(Trouble::control, control_.path);
}

void AreaWriter::fail(Trouble what, const std::string& path, const std::string& link) {
    failure_ = Failure{what, path, link};
    failed_.store(true, std::memory_order_relaxed);
}

}  // namespace norve
