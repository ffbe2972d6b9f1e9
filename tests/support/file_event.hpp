#pragma once
// Does something to a file the moment a run touches it: watches a folder (inotify) for an event
// on the file of that name, and runs the action each time one is seen, until the action says
// it is done or the watch ends with the object.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace norve::test {

class OnFileEvent {
public:
    // action returns true once nothing more is to be done.
    OnFileEvent(const std::string& folder, const std::string& name, std::uint32_t event, std::function<bool()> action)
        : fd_(inotify_init1(IN_CLOEXEC)) {
        inotify_add_watch(fd_, folder.c_str(), event);
        thread_ = std::thread([this, name, action = std::move(action)] {
            alignas(inotify_event) char buffer[4096];
            pollfd watch{fd_, POLLIN, 0};
            bool done = false;
            while (!stop_ && !done) {
                if (poll(&watch, 1, 10) <= 0) continue;
                ssize_t n = read(fd_, buffer, sizeof buffer);
                for (char* p = buffer; n > 0 && p < buffer + n && !done;) {
                    auto* e = reinterpret_cast<inotify_event*>(p);
                    if (e->len > 0 && name == e->name) done = action();
                    p += sizeof(inotify_event) + e->len;
                }
            }
        });
    }
    OnFileEvent(const OnFileEvent&) = delete;
    OnFileEvent& operator=(const OnFileEvent&) = delete;
    ~OnFileEvent() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }

private:
    int fd_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

}  // namespace norve::test
