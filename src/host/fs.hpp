#pragma once
// Paths and names on the host. The system builds paths with "/" and takes a backslash in a
// configured path as a separator too. Names that the system fixes itself (norve.cnf,
// MESSAGE.CTL, 00001.MES, ABC.QWK, ...) are found whatever their letter case, an exact match
// first; new files get the names as the system writes them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norve {

// A configured path with every backslash taken as "/".
std::string host_path(std::string_view configured);

// dir and name joined by "/"; name alone when dir is empty, no second "/" when dir ends in one.
std::string join_path(std::string_view dir, std::string_view name);

// The entry of dir named name, or one whose name differs only in letter case.
std::optional<std::string> find_entry(std::string_view dir, std::string_view name);

// The names of the entries of dir (the current directory when empty), "." and ".." left out;
// none when it cannot be read.
std::vector<std::string> entry_names(std::string_view dir);

// The path by which the fixed name is to be opened: the existing entry when there is one
// (exact case preferred), else dir joined with name as written.
std::string resolve_fixed_name(std::string_view dir, std::string_view name);

// A path whose last part is a fixed name: the same lookup, on its directory part.
std::string resolve_fixed_path(std::string_view path);

bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);
bool path_exists(const std::string& path);

// Opens an existing ordinary file with the open(2) flags, following a link to it (for the
// sysop's own files; see open_beneath for the rest); -1 when there is none, it cannot be opened
// so, or it is something else (a directory, a FIFO, a device), which is never waited on.
int open_regular_file(const std::string& path, int flags);

// Creates path as a new, empty, ordinary file for reading and writing; never replaces or
// follows anything that exists already. extra_flags are added to the open(2) flags
// (O_APPEND, say). Returns the descriptor, or -1.
int create_new_file(const std::string& path, int extra_flags = 0);

// Writes the bytes at the descriptor's position (its end, in append mode) until all went or
// the disk refused the rest (full, or over the file-size limit); gives how many went.
std::size_t write_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace norve
