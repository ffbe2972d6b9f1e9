/*
 * Makes the process ignore SIGXFSZ, a setting that outlasts fork and exec.
 */
#include "host/file_size_signal.hpp"

#include <csignal>

namespace norve {

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace norve
