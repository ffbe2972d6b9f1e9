#pragma once
// The import run: QWK packets into GT message areas, for every conference line of the open
// norve.cnf (read on from its global lines).
#include "config/config_file.hpp"
#include "config/run_ending.hpp"

namespace norve {

// One import, with the settings that its frame read from norve.cnf.
class ImportRun {
public:
    explicit ImportRun(const GlobalSettings& settings) : settings_(settings) {}

    // Imports. A board's packet is deleted once its last conference line is imported; a run
    // ended before that (a fatal ending, a kill) leaves it for the next run. Returns the fatal
    // ending met, else finished, or packet_kept when a packet it should have imported was kept
    // (damaged, not unpacked, archived or deleted).
    RunEnding run(ConfigFile& config);

private:
    const GlobalSettings& settings_;
};

}  // namespace norve
