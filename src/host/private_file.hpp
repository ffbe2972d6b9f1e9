#pragma once
// Files that hold a secret (a password file, ~/.netrc): read only when they belong to the user
// the program runs as and nobody else may read them, as ftp and ssh insist for theirs.
#include <cstddef>
#include <string>

namespace norve {

enum class PrivateFileStatus {
    ok,
    missing,         // no file there
    unreadable,      // it cannot be opened or read (errno says why)
    not_a_file,      // a directory, a pipe, a device
    not_owned,       // it belongs to another user
    open_to_others,  // its group or others may read it
    too_large,       // longer than a secret's file can be
};

struct PrivateFileRead {
    PrivateFileStatus status = PrivateFileStatus::ok;
    std::string text;
    unsigned mode = 0;  // the file's permission bits
};

// Reads the file at path (links followed: the file they lead to is the one checked), of at most
// max_size bytes. A FIFO is refused, never waited on.
PrivateFileRead read_private_file(const std::string& path, std::size_t max_size);

// The home directory of the user the program runs as: HOME, else the password database's.
std::string home_directory();

}  // namespace norve
