#include "host/open_beneath.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/fs.hpp"

namespace norve {
namespace {

bool is_link_at(int dir_fd, const std::string& name) {
    struct stat st {};
    return fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// A descriptor that is closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

Beneath refused(int error, std::string link = {}) {
    Beneath result;
    result.error = error;
    result.link = std::move(link);
    return result;
}

}  // namespace

Beneath open_beneath(std::string_view dir, std::string_view path, int flags, mode_t mode) {
    const std::string base = join_path(dir, "");
    std::string_view inner = path;
    if (path.substr(0, base.size()) == base) inner.remove_prefix(base.size());
    Descriptor at(::open(base.empty() ? "." : base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0) return refused(errno);
    // Every folder on the way is opened from the one before it, so nothing can be swapped in
    // between the look and the open.
    std::size_t done = base.size();
    for (std::size_t slash; (slash = inner.find('/')) != std::string_view::npos;) {
        const std::string name(inner.substr(0, slash));
        inner.remove_prefix(slash + 1);
        const int next = ::openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int error = errno;
            if (is_link_at(at.get(), name)) return refused(ELOOP, std::string(path.substr(0, done + name.size())));
            return refused(error);
        }
        at.reset(next);
        done += name.size() + 1;
    }
    const std::string name(inner);
    const int fd = ::openat(at.get(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP || (error != EEXIST && is_link_at(at.get(), name))) return refused(ELOOP, std::string(path));
        return refused(error);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refused(EINVAL);
    }
    // On an ordinary file O_NONBLOCK changes nothing; it only kept a FIFO from holding the open.
    Beneath result;
    result.fd = fd;
    return result;
}

}  // namespace norve
