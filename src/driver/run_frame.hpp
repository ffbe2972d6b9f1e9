#pragma once
// The frame that both runs share, and the runs within it: the status window, the banner,
// norve.cnf and the log, the dated start line; at the end, the dated end lines and the log
// closed. A run's fatal ending goes through fail_with_code and so throws ProgramExit.
#include "export/export_run.hpp"

namespace norve {

// Each frame opens the status window, shows the banner, opens norve.cnf and the log, reads the
// settings of its global lines (the frame's, handed to the run) and writes the dated start
// line; only then does it lock the working directory (its lock file NORVE.LCK, made when there
// is none). A run that another holds it from says "Another norve run is using %s\n" with the
// directory, one whose lock cannot be taken at all says "Unable to lock %s\n", and both end
// with exit code 36.
//
// Returns whether a packet was kept (a command-line import then ends with exit code 32).
bool import_with_frame();
// Returns whether a reply packet could not be written (a command-line export then ends with
// exit code 12).
bool export_with_frame(ExportRun& run);

}  // namespace norve
