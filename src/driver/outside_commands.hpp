#pragma once
// The menu's outside commands. run_command hands a line to the command interpreter; the menu's editor and
// shell are the system's own command lines and are started directly, without an interpreter.
// Each command gets the terminal while it runs (the full screen is left and drawn again
// afterwards), and the program waits for it to end. Each returns the command's exit code: 127
// when it could not be started, -1 when a signal ended it. Nothing is reported.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norve {

// The line run by $COMSPEC -c when COMSPEC names a program that can be run, else by
// /bin/sh -c.
int run_command(std::string_view line);

// The editor on the configuration file.
int run_editor(std::string_view file);
// The mail reader MMR, through the command interpreter.
int run_mail_reader();
// An interactive shell, left by the user with exit.
int run_shell();

// The argument vectors the environment picks. The interpreter: $COMSPEC when it can be run,
// else /bin/sh. The editor: q when it is on the PATH, else $VISUAL, else $EDITOR, else vi;
// VISUAL and EDITOR are split at blanks, so "code -w" works as users expect. The shell:
// $SHELL, else /bin/sh.
std::vector<std::string> interpreter_argv(std::string_view line);
std::vector<std::string> editor_argv(std::string_view file);
std::vector<std::string> shell_argv();


}  // namespace norve
