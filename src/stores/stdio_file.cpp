/*
 * Ties a C stream to a heap buffer that must outlive it, and moves or closes the two together.
 */
#include "stores/stdio_file.hpp"

#include <unistd.h>

#include <utility>

namespace norve {

StdioFile::StdioFile(int fd, const char* mode) {
    file_ = fdopen(fd, mode);
    // The descriptor already belongs to this object, so a failure closes it here; file_ stays null
    // and the object tests false.
    if (file_ == nullptr) {
        ::close(fd);
        return;
    }
    buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size);  // stdio fills it; no need to clear 64 KiB
    std::setvbuf(file_, buffer_.get(), _IOFBF, buffer_size);
}

// The array keeps its heap address in the move, so the stream's own pointer to it stays valid.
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
    // fclose still writes out what is in buffer_, so the buffer is freed only afterwards.
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    buffer_.reset();
}

}  // namespace norve
