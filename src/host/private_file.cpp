/*
 * Reads a small secret file through one descriptor and finds the user's home directory. Type,
 * owner, permissions and size are checked on the open descriptor, and the text is filled in only
 * after the whole file was read.
 */
#include "host/private_file.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/file.hpp"
#include "host/process.hpp"

namespace norve {

PrivateFileRead read_private_file(const std::string& path, std::size_t max_size) {
    PrivateFileRead read;
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type check
    // below can refuse it.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        read.status = errno == ENOENT ? PrivateFileStatus::missing : PrivateFileStatus::unreadable;
        return read;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        read.status = PrivateFileStatus::unreadable;
        return read;
    }
    read.mode = static_cast<unsigned>(st.st_mode & 07777);
    // The first rule broken decides the status: mode 0640 gives open_to_others, 0600 passes.
    if (!S_ISREG(st.st_mode)) read.status = PrivateFileStatus::not_a_file;
    else if (st.st_uid != geteuid()) read.status = PrivateFileStatus::not_owned;
    else if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) read.status = PrivateFileStatus::open_to_others;
    else if (static_cast<std::uint64_t>(st.st_size) > max_size) read.status = PrivateFileStatus::too_large;
    if (read.status != PrivateFileStatus::ok) return read;
    // One byte over the limit shows a file that grew after fstat: with max_size 100, a total of
    // 101 gives too_large.
    std::vector<char> buffer(max_size + 1);
    std::size_t total = 0;
    while (total < buffer.size()) {
        const ssize_t n = ::read(fd.get(), buffer.data() + total, buffer.size() - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            read.status = PrivateFileStatus::unreadable;
            return read;
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    if (total > max_size) {
        read.status = PrivateFileStatus::too_large;
        return read;
    }
    read.text.assign(buffer.data(), total);
    return read;
}

std::string home_directory() {
    const std::string_view home = environment("HOME");
    if (!home.empty()) return std::string(home);
    const passwd* entry = getpwuid(geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? std::string(entry->pw_dir) : std::string();
}

}  // namespace norve
