#pragma once
// The subcommands of norve-info. Each writes its report to out and what stops it to err, and
// gives the exit status (output.hpp); its command line is checked before it runs.
#include <ostream>

#include "info/output.hpp"

namespace norve::info {

// config [DIR]: what norve understands of DIR/norve.cnf.
int config_command(const CommandLine& line, std::ostream& out, std::ostream& err);
// packet [--json] [--lines AREAROOT] FILE.QWK: what a downloaded packet holds.
int packet_command(const CommandLine& line, std::ostream& out, std::ostream& err);
// area [--json] [--text N] DIR: a GT area's messages, its next number and the export's mark.
int area_command(const CommandLine& line, std::ostream& out, std::ostream& err);
// reply [--json] FILE.REP: what a reply packet holds.
int reply_command(const CommandLine& line, std::ostream& out, std::ostream& err);
// check [--json] DIR: a GT area's consistency, one finding a line.
int check_command(const CommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace norve::info
