#include "host/lock.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace norve {

LockResult lock_exclusive(int fd, std::chrono::milliseconds wait) {
    constexpr std::chrono::milliseconds step{10};
    for (auto waited = std::chrono::milliseconds::zero();; waited += step) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::held;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return LockResult::failed;
        if (waited >= wait) return LockResult::busy;
        std::this_thread::sleep_for(step);
    }
}

LockFile::LockFile(LockFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
}

LockFile::~LockFile() {
    if (fd_ >= 0) ::close(fd_);
}

LockResult LockFile::take(const std::string& path, std::chrono::milliseconds wait) {
    if (fd_ >= 0) ::close(fd_);
    // A folder that cannot be written may still hold the file: reading is enough to lock it.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return LockResult::failed;
    LockResult result = lock_exclusive(fd_, wait);
    if (result != LockResult::held) {
        ::close(fd_);
        fd_ = -1;
    }
    return result;
}

}  // namespace norve
