#include "host/fs.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace norve {

std::string host_path(std::string_view configured) {
    std::string path(configured);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::string join_path(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

std::optional<std::string> find_entry(std::string_view dir, std::string_view name) {
    std::string exact = join_path(dir, name);
    struct stat st {};
    if (lstat(exact.c_str(), &st) == 0) return exact;
    std::string where = dir.empty() ? std::string(".") : std::string(dir);
    DIR* d = opendir(where.c_str());
    if (d == nullptr) return std::nullopt;
    std::optional<std::string> found;
    std::string wanted(name);
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, wanted.c_str()) == 0) {
            found = join_path(dir, e->d_name);
            break;
        }
    }
    closedir(d);
    return found;
}

std::string resolve_fixed_name(std::string_view dir, std::string_view name) {
    if (auto found = find_entry(dir, name)) return *found;
    return join_path(dir, name);
}

std::string resolve_fixed_path(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return resolve_fixed_name("", path);
    // Keep a leading "/" as the directory of a name at the root.
    std::string_view dir = path.substr(0, slash == 0 ? 1 : slash);
    std::string resolved = resolve_fixed_name(dir, path.substr(slash + 1));
    return resolved;
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

int create_new_file(const std::string& path, int extra_flags) {
    return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | extra_flags, 0666);
}

std::optional<FileIdentity> identity_of(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

RemoveResult remove_if_same(const std::string& path, const FileIdentity& identity) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 ||
        FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)} != identity)
        return RemoveResult::changed;
    return ::unlink(path.c_str()) == 0 ? RemoveResult::removed : RemoveResult::failed;
}

std::vector<std::string> entry_names(std::string_view dir) {
    std::vector<std::string> names;
    const std::string where = dir.empty() ? std::string(".") : std::string(dir);
    DIR* d = opendir(where.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(d);
    return names;
}

std::string current_directory() {
    std::vector<char> path(4096);
    if (getcwd(path.data(), path.size()) == nullptr) return ".";
    return path.data();
}

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.emplace(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes->size()) {
            ssize_t n = pread(fd, bytes->data() + got, bytes->size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes->resize(got);
    }
    close(fd);
    return bytes;
}

std::optional<std::uint64_t> file_length(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool same_contents(int fd_a, const std::string& b) {
    struct stat st {};
    const std::optional<std::uint64_t> length_b = file_length(b);
    if (fstat(fd_a, &st) != 0 || !length_b || static_cast<std::uint64_t>(st.st_size) != *length_b) return false;
    int fd_b = open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    bool same = fd_b >= 0;
    std::vector<char> chunk_a(64 * 1024), chunk_b(64 * 1024);
    auto read_at = [](int fd, std::vector<char>& chunk, off_t at) {
        std::size_t got = 0;
        while (got < chunk.size()) {
            ssize_t n = pread(fd, chunk.data() + got, chunk.size() - got, at + static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    };
    for (off_t at = 0; same && at < st.st_size;) {
        const std::size_t n = read_at(fd_a, chunk_a, at);
        same = n > 0 && read_at(fd_b, chunk_b, at) == n && std::equal(chunk_a.begin(), chunk_a.begin() + static_cast<std::ptrdiff_t>(n), chunk_b.begin());
        at += static_cast<off_t>(n);
    }
    if (fd_b >= 0) close(fd_b);
    return same;
}

bool truncate_file(const std::string& path, std::uint64_t length) {
    return ::truncate(path.c_str(), static_cast<off_t>(length)) == 0;
}

namespace {

bool sync_directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return false;
    const bool synced = fsync(dir_fd) == 0;
    close(dir_fd);
    return synced;
}

}  // namespace

bool replace_file(const std::string& path, std::span<const std::uint8_t> bytes, bool synced) {
    const std::string temp = path + ".tmp";
    ::unlink(temp.c_str());  // one left by a run that was cut off
    int fd = create_new_file(temp);
    if (fd < 0) return false;
    bool whole = write_all(fd, bytes) == bytes.size() && (!synced || fsync(fd) == 0);
    whole = close(fd) == 0 && whole;
    if (!whole || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return !synced || sync_directory_of(path);
}

bool sync_file(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced && sync_directory_of(path);
}

bool sync_file_system(int fd) { return syncfs(fd) == 0; }

std::size_t write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.subspan(done).data(), bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace norve
