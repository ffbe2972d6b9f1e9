#pragma once
// Runs the built norve-info in the current directory; its standard error comes with its
// standard output, so that a test sees what a sysop at the terminal sees.
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/run_binary.hpp"

namespace norve::test {

inline RunResult run_info(const std::vector<std::string>& args) {
    return run_program(NORVE_INFO, args, [] { dup2(1, 2); });
}

// Whether output holds line as a whole line.
inline bool has_line(const std::string& output, const std::string& line) {
    return output.starts_with(line + "\n") || output.find("\n" + line + "\n") != std::string::npos;
}

// Packets and replies written by other QWK software (their README says by which).
inline std::string real_fixture(const std::string& name) {
    return (std::filesystem::path(NORVE_SOURCE_DIR) / "tests/fixtures/real" / name).string();
}

}  // namespace norve::test
