#pragma once
// Paths and names on the host. The system builds paths with "/" and takes a backslash in a
// configured path as a separator too. Names that the system fixes itself (norve.cnf,
// MESSAGE.CTL, 00001.MES, ABC.QWK, ...) are found whatever their letter case, an exact match
// first; new files get the names as the system writes them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/file.hpp"

namespace norve {

// A configured path with every backslash taken as "/".
std::string host_path(std::string_view configured);

// dir and name joined by "/"; name alone when dir is empty, no second "/" when dir ends in one.
std::string join_path(std::string_view dir, std::string_view name);

// The folder part of a path: what stands before its last "/" ("/" for a file of the root);
// empty when it has none.
std::string directory_of(const std::string& path);

// The entry of dir named name, or one whose name differs only in letter case.
std::optional<std::string> find_entry(std::string_view dir, std::string_view name);

// Every entry of dir whose name is name but for letter case, name itself included, as paths.
std::vector<std::string> find_entries(std::string_view dir, std::string_view name);

// The path by which the fixed name is to be opened: the existing entry when there is one
// (exact case preferred), else dir joined with name as written.
std::string resolve_fixed_name(std::string_view dir, std::string_view name);

// The names in a directory (the current one when dir is empty), "." and ".." left out; none
// when it cannot be read.
std::optional<std::vector<std::string>> list_directory(std::string_view dir);

bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);
bool path_exists(const std::string& path);
// A directory itself at path, not a symbolic link to one.
bool is_directory_itself(const std::string& path);
// An executable ordinary file.
bool is_executable_file(const std::string& path);

// Each false when the system refuses, errno telling why.
bool make_directory(const std::string& path);
bool remove_file(const std::string& path);
// Renames from to to, never replacing what stands at to (errno EEXIST then).
bool rename_without_replacing(const std::string& from, const std::string& to);
// An empty directory.
bool remove_directory(const std::string& path);

// The free bytes of the file system that holds dir, as an ordinary user may use them; 0 when
// the system cannot tell.
std::uint64_t free_space(const std::string& dir);

// The length of an ordinary file; none when there is none.
std::optional<std::int64_t> file_size(const std::string& path);

// What tells the file or directory at path from others (symbolic links followed); none when
// there is nothing there.
std::optional<FileIdentity> identity_of(const std::string& path);

enum class RemoveResult { removed, changed, failed };
// Removes path while it still names the file of that identity (looked at just before the
// removal); changed, and nothing removed, when another file has taken the name or it is gone.
RemoveResult remove_if_same(const std::string& path, const FileIdentity& identity);

// Puts the entries of the directory that holds path (a rename there, say) on the disk.
bool sync_directory_of(const std::string& path);

// The current directory as the system reports it (an absolute path), and making one current.
std::optional<std::string> current_directory();
bool change_directory(const std::string& path);

}  // namespace norve
