#pragma once
// Tests run as root, which ignores file permissions. A death-test child that is to meet a
// read-only file gives up root first; the directories on its way are opened to everyone.
#include <filesystem>

#include <unistd.h>

namespace norve::test {

inline void open_to_everyone(const std::filesystem::path& dir) {
    std::filesystem::permissions(dir, std::filesystem::perms::all);
}

// Every folder and file of the current directory open to everyone, so that a child that gave
// up root can work in it; the caller then closes what is to be read-only.
inline void open_tree_to_everyone() {
    open_to_everyone(std::filesystem::current_path());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::current_path()))
        if (!entry.is_symlink())
            std::filesystem::permissions(entry.path(), entry.is_directory() ? std::filesystem::perms::all
                                                                             : std::filesystem::perms(0666));
}

inline void give_up_root() {
    if (geteuid() != 0) return;
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(77);
}

}  // namespace norve::test
