/*
 * Builds an argument vector from the environment for each outside command and runs it while the
 * front end is suspended. The editor and the shell are started directly, while the mail reader
 * goes through run_command, whose line the interpreter parses.
 */
#include "driver/outside_commands.hpp"

#include <algorithm>

#include "console/front_end.hpp"
#include "host/process.hpp"

namespace norve {
namespace {

constexpr const char* default_shell = "/bin/sh";
constexpr const char* default_editor = "vi";

std::vector<std::string> split_at_blanks(std::string_view text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string_view::npos) {
        // With no blank left the search gives npos, which min turns into the text's end: "code -w"
        // gives [0,4) and then [5,7).
        const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
        words.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// The terminal is the command's while it runs.
int run_with_terminal(const std::vector<std::string>& argv) {
    front_end().suspend();
    const int result = run_program(argv);
    front_end().resume();
    return result;
}

}  // namespace

std::vector<std::string> interpreter_argv(std::string_view line) {
    std::string interpreter = default_shell;
    if (auto comspec = find_program(environment("COMSPEC"))) interpreter = *comspec;
    return {interpreter, "-c", std::string(line)};
}

std::vector<std::string> editor_argv(std::string_view file) {
    std::vector<std::string> argv;
    if (auto q = find_program("q")) {
        argv.push_back(*q);
    } else {
        // A variable holding only blanks splits into no words, so the next choice is tried.
        argv = split_at_blanks(environment("VISUAL"));
        if (argv.empty()) argv = split_at_blanks(environment("EDITOR"));
        if (argv.empty()) argv.push_back(default_editor);
    }
    // Added after the splitting, so a file name with blanks stays one argument.
    argv.emplace_back(file);
    return argv;
}

std::vector<std::string> shell_argv() {
    std::string_view shell = environment("SHELL");
    // SHELL is taken whole: unlike VISUAL it is not split at blanks.
    return {std::string(shell.empty() ? std::string_view(default_shell) : shell)};
}

int run_command(std::string_view line) { return run_with_terminal(interpreter_argv(line)); }

int run_editor(std::string_view file) { return run_with_terminal(editor_argv(file)); }

int run_mail_reader() { return run_command("MMR"); }

int run_shell() { return run_with_terminal(shell_argv()); }

}  // namespace norve
