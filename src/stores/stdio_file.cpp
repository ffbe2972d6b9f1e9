#include "stores/stdio_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace norve {

// O_NONBLOCK keeps the open from waiting on a pipe; on an ordinary file it changes nothing, so
// it stays set.
int open_regular_file(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

StdioFile::StdioFile(int fd, const char* mode) {
    file_ = fdopen(fd, mode);
    if (file_ == nullptr) {
        ::close(fd);
        return;
    }
    buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size);  // stdio fills it; no need to clear 64 KiB
    std::setvbuf(file_, buffer_.get(), _IOFBF, buffer_size);
}

StdioFile::StdioFile(StdioFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), buffer_(std::move(other.buffer_)) {}

StdioFile& StdioFile::operator=(StdioFile&& other) noexcept {
    if (this != &other) {
        close();
        file_ = std::exchange(other.file_, nullptr);
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

void StdioFile::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    buffer_.reset();
}

}  // namespace norve
