/*
 * Starts other programs and waits for them, looks names up along PATH, and reads environment
 * variables. run_program leaves the search to execvp, while find_program walks PATH itself and
 * starts nothing.
 */
#include "host/process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "host/fs.hpp"

namespace norve {
namespace {

constexpr const char* default_path = "/usr/local/bin:/usr/bin:/bin";
constexpr int not_started = 127;  // what a shell reports for a command it could not run

}  // namespace

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

int run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // execvp takes writable pointers; these point into copies, which must stay unchanged until the
    // exec.
    std::vector<std::string> copies = argv;
    for (std::string& word : copies) args.push_back(word.data());
    args.push_back(nullptr);

    struct sigaction ignore{}, old_int{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Ignored before the fork, so that Ctrl-C cannot end this program while the child already
    // runs.
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);

    int result = -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // Ignored signals stay ignored across an exec, so the child resets them first.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGQUIT, SIG_DFL);
        std::signal(SIGXFSZ, SIG_DFL);  // ignored by the program, not by what it starts
        execvp(args[0], args.data());
        // _exit skips this program's exit handlers and does not flush its stdio buffers a second
        // time.
        _exit(not_started);
    }
    if (pid > 0) {
        int status = 0;
        pid_t waited;
        do {
            waited = waitpid(pid, &status, 0);
        } while (waited < 0 && errno == EINTR);
        // The result stays -1 when fork or waitpid fails, too.
        if (waited == pid && WIFEXITED(status)) result = WEXITSTATUS(status);
    }

    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return result;
}

std::optional<std::string> find_program(std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        if (is_executable_file(path)) return path;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    const std::string_view path_list = path != nullptr ? path : default_path;
    std::size_t at = 0;
    for (;;) {
        // On the last element find gives npos, which min turns into the list's length: "/bin:"
        // yields "/bin", then an empty element.
        const std::size_t end = std::min(path_list.find(':', at), path_list.size());
        // An empty element of PATH stands for the current directory.
        std::string dir(path_list.substr(at, end - at));
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + std::string(name);
        if (is_executable_file(candidate)) return candidate;
        if (end == path_list.size()) return std::nullopt;
        at = end + 1;
    }
}

}  // namespace norve
