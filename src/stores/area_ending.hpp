#pragma once
// The ending of a run that a failure of an area means, the same for the import and the export.
#include "config/run_ending.hpp"
#include "stores/gt_area.hpp"

namespace norve {

inline RunEnding ending_of(AreaFailure failure) {
    switch (failure) {
    case AreaFailure::control_file: return RunEnding::control_file;
    case AreaFailure::gtmsgs: return RunEnding::gtmsgs_create;
    case AreaFailure::control_short: return RunEnding::control_short;
    case AreaFailure::busy: return RunEnding::locked;
    }
    return RunEnding::control_file;
}

}  // namespace norve
