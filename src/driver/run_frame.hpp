#pragma once
// The frame that both runs share, and the runs within it: the status window, the banner,
// norve.cnf and the log, the dated start line; at the end, the dated end lines and the log
// closed. A run's fatal ending goes through fail_with_code and so throws ProgramExit.
#include "export/export_run.hpp"

namespace norve {

void import_with_frame();
// Returns whether a reply packet could not be written (a command-line export then ends with
// exit code 12).
bool export_with_frame(ExportRun& run);

}  // namespace norve
