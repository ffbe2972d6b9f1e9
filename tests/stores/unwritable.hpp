#pragma once
// Tests run as root, which ignores file permissions. A death-test child that is to meet a
// read-only file gives up root first; the directories on its way are opened to everyone.
#include <filesystem>

#include <unistd.h>

namespace norve::test {

inline void open_to_everyone(const std::filesystem::path& dir) {
    std::filesystem::permissions(dir, std::filesystem::perms::all);
}

inline void give_up_root() {
    if (geteuid() != 0) return;
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(77);
}

}  // namespace norve::test
