#pragma once
// The frame that both runs share, and the runs within it: the status window, the banner,
// norve.cnf and the log, the dated start line; at the end, the dated end lines and the log
// closed. Each frame ends the program on an ending that ends it (driver/run_ending.hpp), and
// returns the others.
#include "config/run_ending.hpp"
#include "export/export_run.hpp"

namespace norve {

// Each frame opens the status window, shows the banner, opens norve.cnf and the log, reads the
// settings of its global lines (the frame's, handed to the run) and writes the dated start
// line; only then does it lock the working directory (its lock file NORVE.LCK, made when there
// is none). A run that another holds it from says "Another norve run is using %s\n" with the
// directory, one whose lock cannot be taken at all says "Unable to lock %s\n", and both end
// the program (RunEnding::locked).
//
// The import returns finished, or packet_kept when a packet was kept.
RunEnding import_with_frame();
// The export returns finished, or reply_kept when a reply packet could not be written.
RunEnding export_with_frame(ExportRun& run);

}  // namespace norve
