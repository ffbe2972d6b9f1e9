#include "host/fs.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::vector<std::string> entry_names(std::string_view dir) {
    std::vector<std::string> names;
    std::string where = dir.empty() ? std::string(".") : std::string(dir);
    DIR* d = opendir(where.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(d);
    return names;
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

// O_NONBLOCK keeps the open from waiting on a FIFO; on an ordinary file it changes nothing, so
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

int create_new_file(const std::string& path, int extra_flags) {
    return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | extra_flags, 0666);
}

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
