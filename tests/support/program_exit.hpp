#pragma once
// The exit code with which a piece of the program ends it (the ProgramExit it throws), or
// none when it returns.
#include <optional>

#include "driver/fatal.hpp"

namespace norve::test {

template <typename F>
std::optional<int> exit_code_thrown(F&& run) {
    try {
        run();
    } catch (const ProgramExit& exit) {
        return exit.code;
    }
    return std::nullopt;
}

}  // namespace norve::test
