/*
 * Takes flock locks by trying without blocking and sleeping 10 ms between tries until the wait is
 * used up. lock_exclusive and lock_shared work on a file the caller has open; LockFile::take opens
 * its own and keeps the descriptor only when the lock is held.
 */
#include "host/lock.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <thread>

namespace norve {
namespace {

LockResult lock_descriptor(int fd, std::chrono::milliseconds wait, int kind = LOCK_EX) {
    constexpr std::chrono::milliseconds step{10};
    for (auto waited = std::chrono::milliseconds::zero();; waited += step) {
        if (flock(fd, kind | LOCK_NB) == 0) return LockResult::held;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return LockResult::failed;
        // Tested after a try, so a wait of zero still makes one; 25 ms allows four, at 0, 10, 20
        // and 30.
        if (waited >= wait) return LockResult::busy;
        std::this_thread::sleep_for(step);
    }
}

}  // namespace

LockResult lock_exclusive(const File& file, std::chrono::milliseconds wait) {
    return lock_descriptor(file.descriptor(), wait);
}

LockResult lock_shared(const File& file, std::chrono::milliseconds wait) {
    return lock_descriptor(file.descriptor(), wait, LOCK_SH);
}

LockResult LockFile::take(const std::string& path, std::chrono::milliseconds wait) {
    // Releases a lock from an earlier take first: flock treats a second open of the same file as a
    // rival, even within one process.
    fd_.close();
    // A folder that cannot be written may still hold the file: reading is enough to lock it.
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!fd) fd = Descriptor(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    // O_NONBLOCK keeps the open from waiting on a FIFO, which is then refused here.
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return LockResult::failed;
    const LockResult result = lock_descriptor(fd.get(), wait);
    if (result == LockResult::held) fd_ = std::move(fd);
    return result;
}

}  // namespace norve
