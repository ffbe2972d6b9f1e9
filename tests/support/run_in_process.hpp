#pragma once
// A run of the program in this process, as main runs it: what it showed on standard output and
// the exit code of its fatal ending (none when it ended normally). The log is closed afterwards,
// as main closes it.
#include <optional>
#include <string>

#include "config/status_log.hpp"
#include "support/captured_status.hpp"
#include "support/program_exit.hpp"

namespace norve::test {

struct InProcessResult {
    std::optional<int> exit_code;
    std::string output;
};

template <typename F>
InProcessResult run_in_process(F&& run) {
    capture_status();
    std::optional<int> code = exit_code_thrown(run);
    std::string output = captured_status();
    close_log();
    return {code, output};
}

}  // namespace norve::test
