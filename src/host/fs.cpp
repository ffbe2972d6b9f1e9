/*
 * Wraps the system's calls on paths, directories and names as small functions that keep no state
 * between calls and tell failure by what they return. Lookup regardless of letter case rests on
 * list_directory: find_entry tries the exact path first and scans the folder only when that fails,
 * and resolve_fixed_name falls back to the name as written, which suits a file yet to be created.
 * Tests built on stat follow symbolic links; those built on lstat look at the link itself.
 */
#include "host/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "host/names.hpp"
#include "host/stat_identity.hpp"
#include "host/syncs.hpp"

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

std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // The root keeps its slash: "/a" gives "/", while "x/a" gives "x".
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::optional<std::vector<std::string>> list_directory(std::string_view dir) {
    std::string where = dir.empty() ? std::string(".") : std::string(dir);
    const Descriptor d(open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!d) return std::nullopt;
    // The entries come from the system straight into a buffer on the stack, a directory's few
    // in one call mostly: a listing allocates no directory stream of 32 KB.
    alignas(dirent64) std::array<char, 4096> buffer;
    std::vector<std::string> names;
    // One call fills the buffer with as many whole records as fit, so a larger directory takes
    // several rounds; 0 marks its end.
    for (ssize_t got; (got = getdents64(d.get(), buffer.data(), buffer.size())) > 0;) {
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            unsigned short length = 0;
            // Records vary in length, and each one's d_reclen leads to the next. It is copied out
            // by memcpy because the buffer holds raw bytes, not dirent64 objects.
            std::memcpy(&length, buffer.data() + at + offsetof(dirent64, d_reclen), sizeof length);
            const std::string_view name(buffer.data() + at + offsetof(dirent64, d_name));
            if (name != "." && name != "..") names.emplace_back(name);
            at += length;
        }
    }
    return names;
}

std::optional<std::string> find_entry(std::string_view dir, std::string_view name) {
    std::string exact = join_path(dir, name);
    struct stat st {};
    // lstat lets a link whose target is gone count as an entry too.
    if (lstat(exact.c_str(), &st) == 0) return exact;
    std::optional<std::vector<std::string>> names = list_directory(dir);
    if (!names) return std::nullopt;
    // Where several names differ only in case, the first in the directory's own order wins, and
    // that order is not sorted.
    for (const std::string& entry : *names)
        if (equal_ignoring_case(entry, name)) return join_path(dir, entry);
    return std::nullopt;
}

std::vector<std::string> find_entries(std::string_view dir, std::string_view name) {
    std::vector<std::string> found;
    // An unreadable directory gives an empty list here, the same as one without a match.
    for (const std::string& entry : list_directory(dir).value_or(std::vector<std::string>{}))
        if (equal_ignoring_case(entry, name)) found.push_back(join_path(dir, entry));
    return found;
}

std::string resolve_fixed_name(std::string_view dir, std::string_view name) {
    if (auto found = find_entry(dir, name)) return *found;
    return join_path(dir, name);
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

bool is_directory_itself(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_executable_file(const std::string& path) {
    struct stat st {};
    // The test for an ordinary file is needed because X_OK on a directory means leave to enter it,
    // not to run it.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool make_directory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool remove_file(const std::string& path) { return unlink(path.c_str()) == 0; }

bool rename_without_replacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Only these two errors say that the flag or the call is not supported; others, EEXIST among
    // them, are the real answer and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system that cannot rename so: a second name, then the first one removed.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    return unlink(from.c_str()) == 0;
}

bool remove_directory(const std::string& path) { return rmdir(path.c_str()) == 0; }

std::uint64_t free_space(const std::string& dir) {
    struct statvfs st {};
    if (statvfs(dir.c_str(), &st) != 0) return 0;
    // f_bavail leaves out the blocks reserved for the superuser and counts in units of f_frsize:
    // 1000 blocks of 4096 give 4096000 bytes. The cast comes first so that the product is taken in
    // 64 bits.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::optional<std::int64_t> file_size(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return identity_from(st);
}

RemoveResult remove_if_same(const std::string& path, const FileIdentity& identity) {
    struct stat st {};
    // unlink removes a link and not its target, so the link itself is looked at. An identity from
    // identity_of is that of the target, hence a link at path counts as changed.
    if (lstat(path.c_str(), &st) != 0 || identity_from(st) != identity) return RemoveResult::changed;
    return unlink(path.c_str()) == 0 ? RemoveResult::removed : RemoveResult::failed;
}

bool sync_directory_of(const std::string& path) {
    // With syncs switched off this reports success without touching the disk.
    if (!syncs_ask_the_system) return true;
    const auto slash = path.rfind('/');
    // A bare name needs "." here, since open refuses an empty path.
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

std::optional<std::string> current_directory() {
    std::array<char, PATH_MAX> path{};
    if (getcwd(path.data(), path.size()) == nullptr) return std::nullopt;
    return std::string(path.data());
}

bool change_directory(const std::string& path) { return chdir(path.c_str()) == 0; }

}  // namespace norve
