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

// The path by which the fixed name is to be opened: the existing entry when there is one
// (exact case preferred), else dir joined with name as written.
std::string resolve_fixed_name(std::string_view dir, std::string_view name);

// A path whose last part is a fixed name: the same lookup, on its directory part.
std::string resolve_fixed_path(std::string_view path);

bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);
bool path_exists(const std::string& path);

// Creates path as a new, empty, ordinary file for reading and writing; never replaces or
// follows anything that exists already. extra_flags are added to the open(2) flags
// (O_APPEND, say). Returns the descriptor, or -1.
int create_new_file(const std::string& path, int extra_flags = 0);

// What tells one file from another on the host, whatever names it has.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file open on the descriptor; none when it cannot be read.
std::optional<FileIdentity> identity_of(int fd);

enum class RemoveResult { removed, changed, failed };
// Removes path while it still names the file of that identity (checked just before the
// removal); changed, and nothing removed, when another file has taken the name or it is gone.
RemoveResult remove_if_same(const std::string& path, const FileIdentity& identity);

// The names in a directory ("." and ".." left out); none when it cannot be read.
std::vector<std::string> entry_names(std::string_view dir);

// The current directory's path; "." when it cannot be read.
std::string current_directory();

// The whole of an ordinary file; none when there is none or it cannot be read.
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path);

// The length of an ordinary file; none when there is none.
std::optional<std::uint64_t> file_length(const std::string& path);

// Whether the file open on the descriptor and the ordinary file b hold the same bytes.
bool same_contents(int fd_a, const std::string& b);

// Cuts an ordinary file back to length bytes; false when that fails.
bool truncate_file(const std::string& path, std::uint64_t length);

// Puts a file holding the bytes in the place of path, whole or not at all: written under a
// name of its own beside it and renamed over path; with synced, the file is put on the disk
// before the rename and the rename after it. False when a step fails; path then stays as it
// was.
bool replace_file(const std::string& path, std::span<const std::uint8_t> bytes, bool synced);

// Puts what has been written to the file system of the descriptor's file on the disk.
bool sync_file_system(int fd);
// Puts an ordinary file and its directory entry on the disk.
bool sync_file(const std::string& path);

// Writes the bytes at the descriptor's position (its end, in append mode) until all went or
// the disk refused the rest (full, or over the file-size limit); gives how many went.
std::size_t write_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace norve
