#pragma once
// Runs a test's body in a child process whose files cannot grow past a limit, and the names in
// a directory, for tests of what a full disk leaves behind.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norve::test {

// Runs body in a child process whose files cannot grow past limit bytes; returns what body
// returned. A write past the limit then fails with EFBIG, as on a full disk.
inline int with_file_size_limit(rlim_t limit, const std::function<int()>& body) {
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A result's status, as a child of with_file_size_limit returns it.
template <typename Result>
int status_code(const Result& result) {
    return static_cast<int>(result.status);
}

// The names in a directory.
inline std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

}  // namespace norve::test
