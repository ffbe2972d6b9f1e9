#pragma once
// A C stream over a descriptor, with a large buffer of its own, so that many small records and
// lines cost few system calls. Open C streams are flushed by std::exit, so what is buffered
// reaches the disk on a fatal ending too.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <sys/types.h>

namespace norve {

class StdioFile {
public:
    static constexpr std::size_t buffer_size = 64 * 1024;

    StdioFile() = default;
    // Takes over the descriptor; mode as for fdopen.
    StdioFile(int fd, const char* mode);
    StdioFile(StdioFile&& other) noexcept;
    StdioFile& operator=(StdioFile&& other) noexcept;
    ~StdioFile() { close(); }

    std::FILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }
    void close();

private:
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
};

}  // namespace norve
