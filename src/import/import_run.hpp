#pragma once
// The import run: QWK packets into GT message areas, for every conference line of the open
// norve.cnf (read on from its global lines).
#include "config/config_file.hpp"

namespace norve {

// Imports; 0 at the end of the list, else the exit code of the fatal ending it met (what it
// had to say is shown by then).
int import_run(ConfigFile& config);

}  // namespace norve
