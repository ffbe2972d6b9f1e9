#pragma once
// The frame that both runs share: the status window, the banner, norve.cnf and the log, the
// dated start line; at the end, the dated end lines and the log closed.
#include <string_view>

#include "config/config_file.hpp"

namespace norve {

// Each frame begins by locking the working directory (its lock file NORVE.LCK, made when there
// is none): a run that another holds it from says "Another norve run is using %s\n" with the
// directory and ends with exit code 36, having changed nothing but the log. A directory where
// the file can be neither opened nor made is not locked: nothing can be written there.
void begin_import_frame();
void end_import_frame();
void begin_export_frame();
void end_export_frame();

// Reads the next conference line that a run processes. The import's list ends at the end of
// the file or at a line that begins with a blank, the export's at the end of the file only.
// Empty lines are passed over; a line that is not a conference line is reported and passed over.
enum class ListEnd { at_blank_line, at_end_of_file };
bool next_conference(ListEnd rule, ConferenceEntry& entry);

}  // namespace norve
