#include "console/headless_front_end.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "console/cp437.hpp"
#include "console/keys.hpp"
#include "host/fs.hpp"

namespace norve {
namespace {

// The status text on its way to standard output. A thread of its own writes it: text that
// arrives while the thread is idle goes out at once; text that follows closely is written with
// what else arrives within the next millisecond, so a batch file's log shows each text as the
// run reaches it, whatever the run does next, while a run that shows many lines a second does
// not wait for a write after each of them.
class StatusEcho {
public:
    // Never destroyed: its thread waits on it until the process ends.
    static StatusEcho& instance() {
        static StatusEcho* const echo = [] {
            auto* e = new StatusEcho;
            pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                           [] { instance().after_fork_in_child(); });
            return e;
        }();
        return *echo;
    }

    void add(std::string_view text) {
        std::unique_lock lock(mutex_);
        if (!writer_) writer_ = new std::thread([this] { write_out(); });
        // A reader that takes standard output slowly holds the run back, not its memory.
        drained_->wait(lock, [&] { return pending_.size() < most_pending; });
        pending_.append(text);
        if (writer_waits_) arrived_->notify_one();
    }

    // Waits until everything added has been written.
    void drain() {
        std::unique_lock lock(mutex_);
        hurry_ = true;
        arrived_->notify_one();
        drained_->wait(lock, [&] { return pending_.empty() && !writing_; });
        hurry_ = false;
        std::fflush(stdout);
    }

private:
    static constexpr std::size_t most_pending = 1 << 20;
    static constexpr std::chrono::milliseconds gather{1};

    void write_out() {
        std::string& out = writing_text_;
        std::unique_lock lock(mutex_);
        for (;;) {
            if (pending_.empty()) {
                writer_waits_ = true;
                arrived_->wait(lock, [&] { return !pending_.empty(); });
                writer_waits_ = false;
            }
            out.swap(pending_);
            writing_ = true;
            lock.unlock();
            // Straight to the descriptor: a child forked meanwhile finds nothing of this in its
            // copy of stdout's buffer.
            write_all(STDOUT_FILENO, std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
            out.clear();
            lock.lock();
            writing_ = false;
            drained_->notify_all();
            // Text that follows closely waits for the rest of the millisecond.
            arrived_->wait_for(lock, gather, [&] { return hurry_; });
        }
    }

    // The child of a fork has no writing thread, and what waits is the parent's to write. The
    // condition variables may count the parent's thread as waiting: the child gets new ones
    // (the old ones are kept as they are, as destroying them could wait for that thread).
    void after_fork_in_child() {
        left_by_parent_.push_back({writer_, std::move(arrived_), std::move(drained_)});
        writer_ = nullptr;
        arrived_ = std::make_unique<std::condition_variable>();
        drained_ = std::make_unique<std::condition_variable>();
        pending_.clear();
        writing_text_.clear();
        writing_ = writer_waits_ = hurry_ = false;
        mutex_.unlock();
    }

    std::mutex mutex_;
    std::unique_ptr<std::condition_variable> arrived_ = std::make_unique<std::condition_variable>();
    std::unique_ptr<std::condition_variable> drained_ = std::make_unique<std::condition_variable>();
    std::string pending_;
    bool writing_ = false;
    bool writer_waits_ = false;  // idle: the next text wakes it
    bool hurry_ = false;         // someone waits for everything to be written
    std::thread* writer_ = nullptr;  // runs until the process ends
    std::string writing_text_;       // what the writer writes now
    struct ParentsWriter {
        std::thread* thread;
        std::unique_ptr<std::condition_variable> arrived, drained;
    };
    std::vector<ParentsWriter> left_by_parent_;
};

class HeadlessFrontEnd final : public FrontEnd {
public:
    void present(const Screen&) override {}
    std::optional<std::uint16_t> poll_key(int) override { return std::nullopt; }
    std::uint16_t wait_key() override { return keys::esc; }
    void echo_status(std::string_view text) override {
        // Plain ASCII, as most status lines are, needs no conversion.
        if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            StatusEcho::instance().add(text);
        else
            StatusEcho::instance().add(cp437_to_utf8(text));
    }
    bool pauses_wait() const override { return false; }
    void suspend() override { StatusEcho::instance().drain(); }
    void resume() override {}
    void shutdown() override { StatusEcho::instance().drain(); }
};

}  // namespace

std::unique_ptr<FrontEnd> make_headless_front_end() { return std::make_unique<HeadlessFrontEnd>(); }

}  // namespace norve
