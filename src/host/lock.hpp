#pragma once
// Locks that the kernel keeps for an open file (flock), so that two runs never work in
// one place at once. A lock goes with its descriptor: a run that is killed leaves none behind,
// and no lock file ever has to be removed.
#include <chrono>
#include <string>

#include "host/file.hpp"

namespace norve {

enum class LockResult { held, busy, failed };

// How long a run waits for another to let go of a lock before it gives up.
constexpr std::chrono::milliseconds lock_wait{1000};

// Locks the open file until it is closed, trying again for up to `wait` while another holds
// it.
LockResult lock_exclusive(const File& file, std::chrono::milliseconds wait = lock_wait);
// The same for a lock that others reading may share, and no run writing may.
LockResult lock_shared(const File& file, std::chrono::milliseconds wait = lock_wait);

// A lock file, opened (made when there is none) and locked for the object's lifetime.
class LockFile {
public:
    // Locks path. A file that can be neither opened nor made, or that is no ordinary file (a
    // directory, a link, a FIFO), gives failed and holds nothing.
    LockResult take(const std::string& path, std::chrono::milliseconds wait = lock_wait);

private:
    Descriptor fd_;
};

}  // namespace norve
