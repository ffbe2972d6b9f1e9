#pragma once
// The import run: QWK packets into GT message areas, for every conference line of the open
// norve.cnf (read on from its global lines).
#include "config/config_file.hpp"

namespace norve {

struct ImportResult {
    int fatal_code = 0;        // the exit code of the fatal ending it met; 0 at the end of the list
    bool kept_packet = false;  // a packet it should have imported was kept (damaged, not
                               // unpacked, archived or deleted)
};

// One import, with the settings that its frame read from norve.cnf.
class ImportRun {
public:
    explicit ImportRun(const GlobalSettings& settings) : settings_(settings) {}

    // Imports. A board's packet is deleted once its last conference line is imported; a run
    // ended before that (a fatal code, a kill) leaves it for the next run.
    ImportResult run(ConfigFile& config);

private:
    const GlobalSettings& settings_;
};

}  // namespace norve
