#include "console/headless_front_end.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "console/cp437.hpp"
#include "console/keys.hpp"
#include "host/file.hpp"

namespace norve {
namespace {

// How long a status text may wait before it is written: a batch file's log shows each text
// this soon after the run reached it, whatever the run does next, and a run that shows a line
// per message makes one write every so often rather than one per line.
constexpr auto echo_delay = std::chrono::milliseconds(20);
// More text than this waiting is written at once, so that a slow reader of standard output
// holds the run back rather than the text piling up.
constexpr std::size_t most_waiting = 1 << 20;

// Set in a child process that a fork made: the parent's waiting text and writer thread stay
// the parent's, and the child writes what it shows at once.
bool forked_child = false;

void note_fork_in_child() { forked_child = true; }

void write_out(std::string_view text) { write_all(STDOUT_FILENO, bytes_of(text)); }

// The status text on its way to standard output: gathered, and written by a thread of its own
// at most echo_delay after it was shown, in the order shown. Everything gathered is written
// before the terminal is handed over and at the end; after the end, text is written at once.
class StatusEcho {
public:
    StatusEcho() {
        static const bool registered = pthread_atfork(nullptr, nullptr, note_fork_in_child) == 0;
        (void)registered;
    }
    ~StatusEcho() {
        // The parent's thread is no thread of a child.
        if (forked_child && writer_.joinable()) writer_.detach();
        stop();
    }
    StatusEcho(const StatusEcho&) = delete;
    StatusEcho& operator=(const StatusEcho&) = delete;

    void add(std::string_view text) {
        bool gathered = false, full = false;
        if (!forked_child) {
            std::lock_guard lock(mutex_);
            if (!stopped_ && !writer_.joinable()) start_writer();
            if (!stopped_) {
                if (waiting_.empty()) wake_.notify_one();
                waiting_ += text;
                gathered = true;
                full = waiting_.size() >= most_waiting;
            }
        }
        if (!gathered) write_out(text);
        if (full) flush();
    }

    // Writes everything gathered, now.
    void flush() {
        if (forked_child) return;
        std::lock_guard writing(writing_);
        {
            std::lock_guard lock(mutex_);
            std::swap(waiting_, outgoing_);
        }
        if (outgoing_.empty()) return;
        write_out(outgoing_);
        outgoing_.clear();
    }

    // Writes everything gathered and ends the writer thread.
    void stop() {
        if (forked_child) return;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            wake_.notify_one();
        }
        if (writer_.joinable()) writer_.join();
        flush();
    }

private:
    // A process that can start no thread writes each text at once, as written.
    void start_writer() {
        try {
            writer_ = std::thread([this] { write_as_it_comes(); });
        } catch (const std::system_error&) {
            stopped_ = true;
        }
    }

    void write_as_it_comes() {
        std::unique_lock lock(mutex_);
        while (!stopped_) {
            wake_.wait(lock, [this] { return stopped_ || !waiting_.empty(); });
            // What follows within the delay goes out with it.
            wake_.wait_for(lock, echo_delay, [this] { return stopped_; });
            lock.unlock();
            flush();
            lock.lock();
        }
    }

    std::mutex mutex_;  // guards waiting_ and stopped_
    std::condition_variable wake_;
    std::string waiting_;
    bool stopped_ = false;
    std::mutex writing_;    // held from taking the waiting text to its end of writing, so that
    std::string outgoing_;  // writes keep the order of the texts
    std::thread writer_;
};

class HeadlessFrontEnd final : public FrontEnd {
public:
    void present(const Screen&) override {}
    std::optional<std::uint16_t> poll_key(int) override { return std::nullopt; }
    std::uint16_t wait_key() override { return keys::esc; }
    void echo_status(std::string_view text) override {
        // Plain ASCII, as most status lines are, needs no conversion.
        if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            echo_.add(text);
        else
            echo_.add(cp437_to_utf8(text));
    }
    bool pauses_wait() const override { return false; }
    void suspend() override {
        echo_.flush();
        std::fflush(stdout);
    }
    void resume() override {}
    void shutdown() override {
        echo_.stop();
        std::fflush(stdout);
    }

private:
    StatusEcho echo_;
};

}  // namespace

std::unique_ptr<FrontEnd> make_headless_front_end() { return std::make_unique<HeadlessFrontEnd>(); }

}  // namespace norve
