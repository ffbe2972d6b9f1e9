#pragma once
// The file operations of the import's area writer, as an interface: the host's files behind
// it in a run, a disk of a test's own in their place (one that takes writes in part, or
// refuses the next call), so that what the writer leaves on a full disk can be driven call by
// call. An open or a create gives a Result, as File's do; the other failures are reported to
// the caller.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/file.hpp"

namespace norve {

// An open file of a Disk.
class DiskFile {
public:
    virtual ~DiskFile() = default;

    // Writes at the end of the file; gives how many bytes went, which may be fewer than asked
    // with more to go (write_all goes on until the disk takes none).
    virtual std::size_t write(std::span<const std::uint8_t> bytes) = 0;
    // Reads up to bytes.size() bytes at offset; gives how many came.
    virtual std::size_t read_at(std::span<std::uint8_t> bytes, std::int64_t offset) const = 0;
    virtual bool truncate(std::int64_t length) = 0;
    virtual std::optional<std::int64_t> size() const = 0;
};

// Writes until all went or the disk takes nothing more; gives how many went.
std::size_t write_all(DiskFile& file, std::span<const std::uint8_t> bytes);

class Disk {
public:
    virtual ~Disk() = default;

    // As File::create_beneath and File::open_beneath, for appending.
    virtual Result<std::unique_ptr<DiskFile>> create_beneath(std::string_view dir, std::string_view path) = 0;
    virtual Result<std::unique_ptr<DiskFile>> open_beneath(std::string_view dir, std::string_view path) = 0;
    // A file the caller opened on the host for appending, path naming it: the host's disk
    // writes that file; a disk of a test stands its own file of that path in.
    virtual std::unique_ptr<DiskFile> opened(File& file, const std::string& path) = 0;
    virtual bool remove(const std::string& path) = 0;
};

// A host file as a DiskFile: one it owns, or one its caller keeps open.
class HostFile final : public DiskFile {
public:
    explicit HostFile(File&& file) : owned_(std::move(file)), file_(&owned_) {}
    explicit HostFile(File& file) : file_(&file) {}
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    std::size_t write(std::span<const std::uint8_t> bytes) override { return file_->write(bytes); }
    std::size_t read_at(std::span<std::uint8_t> bytes, std::int64_t offset) const override {
        return file_->read_at(bytes, offset);
    }
    bool truncate(std::int64_t length) override { return file_->truncate(length); }
    std::optional<std::int64_t> size() const override { return file_->size(); }

private:
    File owned_;
    File* file_;
};

// The host's files.
Disk& host_disk();

}  // namespace norve
