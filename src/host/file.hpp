#pragma once
// Files on the host. Every open file is a File, which owns its descriptor and closes it when it
// goes; its reads and writes retry what the system interrupts and what it takes in part, here
// and nowhere else. A TempFile is a new file that takes its target's place by a rename once it
// is whole, and is removed when it never does. An open or a create gives a Result: the file, or
// the HostError that tells why there is none.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "host/host_error.hpp"

namespace norve {

// An open descriptor of the system, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // False when the system reports a failure on closing (a write that never reached the disk).
    bool close();

private:
    int fd_ = -1;
};

// What tells one file from another on the host, whatever names it has.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

enum class Access {
    read,        // reading only
    read_write,  // reading, and writing where the caller says
    append,      // reading, and every write at the end of the file
};

class File {
public:
    File() = default;

    // An existing ordinary file; an error when there is none, it cannot be opened so, or it is
    // something else (a directory, a pipe, a device: EINVAL). Opening never waits on a pipe.
    static Result<File> open_existing(const std::string& path, Access access);
    // A new, empty, ordinary file at path, never replacing or following anything that is there
    // already (EEXIST then).
    static Result<File> create_new(const std::string& path, Access access = Access::read_write);

    // The same for a file of a directory that others may write to (a GT area, the working,
    // packet and reply directories), where a symbolic link could make the program write any
    // file or read one, and a FIFO hold the run: path is dir joined with names beneath it
    // (join_path(dir, "GTMSGS/00001.MES")). dir is followed wherever it leads (a sysop's
    // mount); the names beneath it are opened part by part from their folder's descriptor and
    // never followed. A link is refused with ELOOP and its path in the error's link; anything
    // but an ordinary file with EINVAL.
    static Result<File> open_beneath(std::string_view dir, std::string_view path, Access access);
    static Result<File> create_beneath(std::string_view dir, std::string_view path, Access access = Access::read_write);

    bool is_open() const { return static_cast<bool>(fd_); }

    // Reads up to bytes.size() bytes at offset; gives how many came (fewer at the end of the
    // file, or when the system refuses the rest).
    std::size_t read_at(std::span<std::uint8_t> bytes, std::int64_t offset) const;
    // Reads up to bytes.size() bytes from the file's position on, in one read of the system
    // (fewer than asked do not mean the end of the file); none at its end.
    std::size_t read(std::span<std::uint8_t> bytes);
    // Writes the bytes at offset; gives how many the disk took (fewer when it is full, or over
    // the file-size limit).
    std::size_t write_at(std::span<const std::uint8_t> bytes, std::int64_t offset);
    // Writes the bytes at the file's position (at its end in append mode); gives how many went.
    std::size_t write(std::span<const std::uint8_t> bytes);
    bool truncate(std::int64_t length);
    std::optional<std::int64_t> size() const;
    // Moves the position that read and write go on from.
    bool seek(std::int64_t offset);
    std::optional<FileIdentity> identity() const;
    // Puts what was written to the file on the disk.
    bool sync();
    // The same for its bytes and length only, not its times.
    bool sync_data();
    // Has the disk begin to take the bytes written at offset (length of them), without waiting
    // for them: a later sync then waits only for what is left.
    void start_writeback(std::int64_t offset, std::int64_t length);
    // Puts what was written to any file of the file's file system on the disk: one wait for
    // many files written.
    bool sync_file_system();
    // False when the system reports a failure on closing.
    bool close() { return fd_.close(); }

    // For the mapping of a file.
    int descriptor() const { return fd_.get(); }

private:
    friend class Folder;
    explicit File(Descriptor fd) : fd_(std::move(fd)) {}
    // The file of an opened descriptor, or the error that kept it from being opened.
    static Result<File> adopt(Result<Descriptor> fd);

    Descriptor fd_;
};

// A folder beneath a directory, reached as File::open_beneath reaches a file's folder (part by
// part, no link followed) and held open, so that many files of it are opened without walking
// the path again. It stays the folder it was when opened, whatever is renamed meanwhile.
class Folder {
public:
    // path is dir joined with the names beneath it; a link on the way is refused with ELOOP and
    // its path in the error's link.
    static Result<Folder> open_beneath(std::string_view dir, std::string_view path);

    // An ordinary file of the folder, as File::open_beneath opens one; shown is the path that
    // names it, for the error.
    Result<File> open_file(std::string_view name, const std::string& shown, Access access) const;

private:
    explicit Folder(Descriptor fd) : fd_(std::move(fd)) {}

    Descriptor fd_;
};

class TempFile {
public:
    // A new file, ".norve-<process>-<n>.tmp" in dir (the current directory when dir is empty);
    // an error when it cannot be created.
    static Result<TempFile> create_in(const std::string& dir);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    ~TempFile();

    File& file() { return file_; }
    const std::string& path() const { return path_; }

    // Closes the file once it holds the length written to it; false when it holds another
    // (errno EIO) or the system reports a failure, and then it is still removed when it goes.
    bool finish(std::uint64_t length);
    // Puts the file in target's place, whatever stood there; it stays open under its new name.
    // False when the rename fails (the file is removed when it goes, then).
    bool commit(const std::string& target);
    // The same where nothing stands at target: never replaces anything (errno EEXIST then).
    bool commit_new(const std::string& target);

private:
    TempFile(File file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}
    void remove_unless_committed();

    File file_;
    std::string path_;
    bool committed_ = false;
};

// Removes the temporary files and folders that runs cut off (killed, say) left in dir: those
// whose process is gone.
void remove_left_temporaries(const std::string& dir);

// A new, empty folder of the program's own in dir, named as a temporary file is and its
// owner's to write; its path, or an error when it cannot be made. A run cut off leaves it to the
// next one's remove_left_temporaries.
Result<std::string> make_temporary_folder(const std::string& dir);

// Writes the bytes to a descriptor the program did not open (standard output) until all went or
// the system refused the rest; gives how many went.
std::size_t write_all(int fd, std::span<const std::uint8_t> bytes);

// The bytes as text, for the many callers that hold them as characters.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace norve
