/*
 * Runs outside programs on the user's terminal: command lines, an editor and a shell. The argv
 * functions build an argument list from the environment, with defaults where a setting is missing,
 * and run_program suspends the front end, runs that list, waits and resumes. Callers get the
 * program's exit status, or -1 when there is none to report.
 */
#include "console/run_command.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/front_end.hpp"

namespace norve {
namespace {

constexpr const char* default_shell = "/bin/sh";
constexpr const char* default_path = "/usr/local/bin:/usr/bin:/bin";
constexpr const char* default_editor = "vi";
constexpr int not_started = 127;  // what a shell reports for a command it could not run

// An environment variable's text; empty when unset.
std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

bool is_executable_file(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> split_at_blanks(std::string_view text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string_view::npos) {
        // min turns the npos of a last word into the text's length. Quotes have no meaning here;
        // "vi -R" gives the words vi and -R.
        const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
        words.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// Starts the program (looked up along the PATH when its name holds no "/") and waits for it.
// Meanwhile the terminal is the program's, and Ctrl-C and Ctrl-\ are the program's too: they
// end the command, not the system.
int run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // execvp takes pointers to non-const char, so args points into these copies, which must stay
    // unchanged until the exec.
    std::vector<std::string> copies = argv;
    for (std::string& word : copies) args.push_back(word.data());
    args.push_back(nullptr);

    front_end().suspend();
    struct sigaction ignore{}, old_int{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Ignored before the fork, so there is no moment at which Ctrl-C ends this program while the
    // command runs.
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);

    int result = -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // Ignored signals stay ignored across an exec, so the child has to set the defaults
        // itself.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGQUIT, SIG_DFL);
        std::signal(SIGXFSZ, SIG_DFL);  // ignored by the program, not by what it starts
        execvp(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which could
        // otherwise act on the terminal a second time.
        _exit(not_started);
    }
    if (pid > 0) {
        int status = 0;
        pid_t waited;
        do {
            waited = waitpid(pid, &status, 0);
        } while (waited < 0 && errno == EINTR);
        // A failed fork, a failed wait or a command ended by a signal leaves the result at -1.
        if (waited == pid && WIFEXITED(status)) result = WEXITSTATUS(status);
    }

    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    front_end().resume();
    return result;
}

}  // namespace

std::optional<std::string> find_program(std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        if (is_executable_file(path)) return path;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    // The default serves only when PATH is unset; a PATH set to nothing still yields one empty
    // element.
    const std::string_view path_list = path != nullptr ? path : default_path;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = std::min(path_list.find(':', at), path_list.size());
        // An empty element of PATH stands for the current directory.
        std::string dir(path_list.substr(at, end - at));
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + std::string(name);
        if (is_executable_file(candidate)) return candidate;
        if (end == path_list.size()) return std::nullopt;
        at = end + 1;
    }
}

std::vector<std::string> interpreter_argv(std::string_view line) {
    std::string interpreter = default_shell;
    // An unset COMSPEC reads as empty, which find_program turns down, so default_shell stays.
    if (auto comspec = find_program(environment("COMSPEC"))) interpreter = *comspec;
    return {interpreter, "-c", std::string(line)};
}

std::vector<std::string> editor_argv(std::string_view file) {
    std::vector<std::string> argv;
    if (auto q = find_program("q")) {
        argv.push_back(*q);
    } else {
        argv = split_at_blanks(environment("VISUAL"));
        // A variable holding only blanks splits into no words and is passed over like an unset
        // one.
        if (argv.empty()) argv = split_at_blanks(environment("EDITOR"));
        if (argv.empty()) argv.push_back(default_editor);
    }
    argv.emplace_back(file);
    return argv;
}

std::vector<std::string> shell_argv() {
    std::string_view shell = environment("SHELL");
    // SHELL is taken whole and not looked up first; if it cannot be started, run_program returns
    // 127.
    return {std::string(shell.empty() ? std::string_view(default_shell) : shell)};
}

int run_command(std::string_view line) { return run_program(interpreter_argv(line)); }

int run_editor(std::string_view file) { return run_program(editor_argv(file)); }

int run_mail_reader() { return run_command("MMR"); }

int run_shell() { return run_program(shell_argv()); }

}  // namespace norve
