#pragma once
// Runs the built norve (or another of the project's programs) in the current directory,
// headless (standard input from /dev/null, standard output into a pipe), and gives back what
// it printed and how it ended.
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norve::test {

struct RunResult {
    int exit_code = -1;  // -1 when the process did not exit normally
    std::string output;
};

// in_child runs in the child before the program starts (to give up root, set a umask, ...).
inline RunResult run_program(std::string binary, const std::vector<std::string>& args,
                             const std::function<void()>& in_child = {}) {
    int out[2];
    if (pipe(out) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out[1], 1);
        close(out[0]);
        if (in_child) in_child();
        std::vector<char*> argv;
        argv.push_back(binary.data());
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    RunResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

inline RunResult run_norve(const std::vector<std::string>& args, const std::function<void()>& in_child = {}) {
    return run_program(NORVE_BINARY, args, in_child);
}

}  // namespace norve::test
