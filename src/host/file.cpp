#include "host/file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "host/fs.hpp"
#include "host/stat_identity.hpp"
#include "host/syncs.hpp"

namespace norve {
namespace {

// Temporary files are named .norve-<process id>-<count>.tmp.
constexpr std::string_view temporary_prefix = ".norve-", temporary_suffix = ".tmp";

// The next name ".norve-<process>-<n>.tmp" in dir. Threads of one run make temporary files at
// the same time: each takes its own number.
std::string next_temporary_path(const std::string& dir) {
    static std::atomic<unsigned> counter = 0;
    return join_path(dir, std::string(temporary_prefix) + std::to_string(getpid()) + "-" + std::to_string(++counter) +
                              std::string(temporary_suffix));
}

int flags_of(Access access) {
    switch (access) {
    case Access::read: return O_RDONLY;
    case Access::read_write: return O_RDWR;
    case Access::append: return O_RDWR | O_APPEND;
    }
    return O_RDONLY;
}

// Runs one transfer of the system until all of bytes went or it stops giving any; each call
// gets the bytes still left and the count done so far.
template <typename Bytes, typename Call>
std::size_t transfer_all(Bytes bytes, Call call) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = call(bytes.subspan(done), done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

std::size_t write_all(int fd, std::span<const std::uint8_t> bytes) {
    return transfer_all(bytes, [&](std::span<const std::uint8_t> left, std::size_t) {
        return ::write(fd, left.data(), left.size());
    });
}

Descriptor::Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool Descriptor::close() {
    if (fd_ < 0) return true;
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
}

// O_NONBLOCK keeps the open from waiting on a pipe; on an ordinary file it changes nothing, so
// it stays set.
Result<File> File::open_existing(const std::string& path, Access access) {
    Descriptor fd(::open(path.c_str(), flags_of(access) | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return HostError{path, errno};
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return HostError{path, EINVAL};
    return File(std::move(fd));
}

Result<File> File::create_new(const std::string& path, Access access) {
    Descriptor fd(::open(path.c_str(), flags_of(access) | O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) return HostError{path, errno};
    return File(std::move(fd));
}

namespace {

bool is_link_at(int dir_fd, const std::string& name) {
    struct stat st {};
    return fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The folder that holds a path's last part, and that part.
struct FolderOf {
    Descriptor at;
    std::string name;
};

// The descriptor of the folder that holds path's last part, reached from dir part by part
// without following a link. A link on the way is the error's link.
// path beneath dir's base (dir joined with ""), which path may name joined with it already.
std::string_view inner_path(const std::string& base, std::string_view path) {
    if (path.substr(0, base.size()) == base) path.remove_prefix(base.size());
    return path;
}

Result<FolderOf> folder_beneath(std::string_view dir, std::string_view path) {
    const std::string base = join_path(dir, "");
    std::string_view inner = inner_path(base, path);
    Descriptor at(::open(base.empty() ? "." : base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at) return HostError{std::string(path), errno};
    // Each folder is opened from the one before it, so nothing can be swapped in between the
    // look and the open.
    std::size_t done = base.size();
    for (std::size_t slash; (slash = inner.find('/')) != std::string_view::npos;) {
        const std::string part(inner.substr(0, slash));
        inner.remove_prefix(slash + 1);
        Descriptor next(::openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            const int error = errno;
            if (is_link_at(at.get(), part))
                return HostError{std::string(path), ELOOP, std::string(path.substr(0, done + part.size()))};
            return HostError{std::string(path), error};
        }
        at = std::move(next);
        done += part.size() + 1;
    }
    return FolderOf{std::move(at), std::string(inner)};
}

constexpr int file_open_flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// The open file fd when it is an ordinary file; the error otherwise. path names it.
Result<Descriptor> ordinary_file(Descriptor fd, std::string_view path) {
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return HostError{std::string(path), EINVAL};
    return fd;
}

// An ordinary file of the folder at, opened with the flags; the error otherwise. path names it.
Result<Descriptor> open_descriptor_at(const Descriptor& at, const std::string& name, std::string_view path, int flags) {
    Descriptor fd(::openat(at.get(), name.c_str(), flags | file_open_flags, 0666));
    if (!fd) {
        const int error = errno;
        if (error == ELOOP || (error != EEXIST && is_link_at(at.get(), name)))
            return HostError{std::string(path), ELOOP, std::string(path)};
        return HostError{std::string(path), error};
    }
    return ordinary_file(std::move(fd), path);
}

// An ordinary file beneath dir, opened with the flags; the error otherwise.
Result<Descriptor> open_descriptor_beneath(std::string_view dir, std::string_view path, int flags) {
    // A file right in dir is opened by its whole path in one call, which follows dir as the
    // folder's own open does and never a link at the file. Only when that fails is the folder
    // opened, to open the file from it and tell why it cannot be.
    const std::string base = join_path(dir, "");
    if (const std::string_view inner = inner_path(base, path); !inner.empty() && inner.find('/') == std::string_view::npos) {
        Descriptor fd(::open((base + std::string(inner)).c_str(), flags | file_open_flags, 0666));
        if (fd) return ordinary_file(std::move(fd), path);
    }
    Result<FolderOf> folder = folder_beneath(dir, path);
    if (!folder) return folder.error();
    return open_descriptor_at(folder->at, folder->name, path, flags);
}

}  // namespace

Result<File> File::adopt(Result<Descriptor> fd) {
    if (!fd) return fd.error();
    return File(std::move(*fd));
}

Result<Folder> Folder::open_beneath(std::string_view dir, std::string_view path) {
    // The folder's own last part is reached as a file's folder is: joined with a name beneath it.
    Result<FolderOf> folder = folder_beneath(dir, join_path(path, "."));
    if (!folder) {
        HostError error = folder.error();
        error.path = std::string(path);
        return error;
    }
    return Folder(std::move(folder->at));
}

Result<File> Folder::open_file(std::string_view name, const std::string& shown, Access access) const {
    return File::adopt(open_descriptor_at(fd_, std::string(name), shown, flags_of(access)));
}

Result<File> File::open_beneath(std::string_view dir, std::string_view path, Access access) {
    return adopt(open_descriptor_beneath(dir, path, flags_of(access)));
}

Result<File> File::create_beneath(std::string_view dir, std::string_view path, Access access) {
    return adopt(open_descriptor_beneath(dir, path, flags_of(access) | O_CREAT | O_EXCL));
}

std::size_t File::read_at(std::span<std::uint8_t> bytes, std::int64_t offset) const {
    return transfer_all(bytes, [&](std::span<std::uint8_t> left, std::size_t done) {
        return ::pread(fd_.get(), left.data(), left.size(), static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
}

std::size_t File::read(std::span<std::uint8_t> bytes) {
    ssize_t n;
    do n = ::read(fd_.get(), bytes.data(), bytes.size());
    while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t File::write_at(std::span<const std::uint8_t> bytes, std::int64_t offset) {
    return transfer_all(bytes, [&](std::span<const std::uint8_t> left, std::size_t done) {
        return ::pwrite(fd_.get(), left.data(), left.size(), static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
}

std::size_t File::write(std::span<const std::uint8_t> bytes) { return write_all(fd_.get(), bytes); }

bool File::truncate(std::int64_t length) { return ::ftruncate(fd_.get(), static_cast<off_t>(length)) == 0; }

std::optional<std::int64_t> File::size() const {
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

bool File::seek(std::int64_t offset) { return ::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) >= 0; }

std::optional<FileIdentity> File::identity() const {
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) return std::nullopt;
    return identity_from(st);
}

bool File::sync() { return !syncs_ask_the_system || ::fsync(fd_.get()) == 0; }

bool File::sync_data() { return !syncs_ask_the_system || ::fdatasync(fd_.get()) == 0; }

void File::start_writeback(std::int64_t offset, std::int64_t length) {
    if (!syncs_ask_the_system) return;
    // Only a hint: a system that does not take it leaves everything to the sync.
    ::sync_file_range(fd_.get(), static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

bool File::sync_file_system() { return !syncs_ask_the_system || ::syncfs(fd_.get()) == 0; }

void remove_left_temporaries(const std::string& dir) {
    for (const std::string& name : list_directory(dir).value_or(std::vector<std::string>{})) {
        const std::string_view n = name;
        if (!n.starts_with(temporary_prefix) || !n.ends_with(temporary_suffix)) continue;
        const std::string_view middle =
            n.substr(temporary_prefix.size(), n.size() - temporary_prefix.size() - temporary_suffix.size());
        const std::string pid(middle.substr(0, middle.find('-')));
        if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (::kill(static_cast<pid_t>(std::stol(pid)), 0) == 0 || errno != ESRCH) continue;
        const std::string path = join_path(dir, name);
        if (::unlink(path.c_str()) == 0 || errno != EISDIR) continue;
        // A temporary folder goes with the files in it.
        for (const std::string& inner : list_directory(path).value_or(std::vector<std::string>{}))
            ::unlink(join_path(path, inner).c_str());
        ::rmdir(path.c_str());
    }
}

Result<std::string> make_temporary_folder(const std::string& dir) {
    std::string path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = next_temporary_path(dir);
        // Its owner's to write whatever the umask, which is for the files in it.
        if (::mkdir(path.c_str(), 0700) == 0) {
            if (::chmod(path.c_str(), 0700) == 0) return path;
            const int error = errno;
            ::rmdir(path.c_str());
            return HostError{path, error};
        }
        if (errno != EEXIST) break;
    }
    return HostError{path, errno};
}

Result<TempFile> TempFile::create_in(const std::string& dir) {
    for (int attempt = 0;; ++attempt) {
        std::string path = next_temporary_path(dir);
        Result<File> file = File::create_new(path);
        if (file) return TempFile(std::move(*file), std::move(path));
        if (file.error().error != EEXIST || attempt == 99) return file.error();
    }
}

TempFile::TempFile(TempFile&& other) noexcept
    : file_(std::move(other.file_)), path_(std::move(other.path_)), committed_(std::exchange(other.committed_, true)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        remove_unless_committed();
        file_ = std::move(other.file_);
        path_ = std::move(other.path_);
        committed_ = std::exchange(other.committed_, true);
    }
    return *this;
}

TempFile::~TempFile() { remove_unless_committed(); }

void TempFile::remove_unless_committed() {
    if (committed_) return;
    committed_ = true;
    file_.close();
    const int saved = errno;  // the failure that left the file behind is the one to report
    ::unlink(path_.c_str());
    errno = saved;
}

bool TempFile::finish(std::uint64_t length) {
    const std::optional<std::int64_t> size = file_.size();
    if (!size) return false;
    if (static_cast<std::uint64_t>(*size) != length) {
        errno = EIO;
        return false;
    }
    return file_.close();
}

bool TempFile::commit(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return false;
    committed_ = true;
    return true;
}

bool TempFile::commit_new(const std::string& target) {
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system without it: a second name, then the temporary one goes.
        if (errno != EINVAL || ::link(path_.c_str(), target.c_str()) != 0) return false;
        ::unlink(path_.c_str());
    }
    committed_ = true;
    return true;
}

}  // namespace norve
