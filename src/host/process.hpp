#pragma once
// Programs started from this one, as the host runs them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norve {

// Starts the program (looked up along the PATH when its name holds no "/") and waits for it.
// Meanwhile Ctrl-C and Ctrl-\ are the program's: they end it, not this one. Gives its exit
// code: 127 when it could not be started, -1 when a signal ended it.
int run_program(const std::vector<std::string>& argv);

// The executable ordinary file a program name stands for: the name itself when it holds a
// "/", else the first match along PATH; nothing when there is none.
std::optional<std::string> find_program(std::string_view name);

// An environment variable's text; empty when unset.
std::string_view environment(const char* name);

}  // namespace norve
