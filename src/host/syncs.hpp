#pragma once
// Whether a sync asks the system at all: not in the fuzz targets' build (NORVE_FUZZ_NO_SYNC),
// which works on a memory file system, where a sync puts nothing anywhere and only costs each
// input its time. Every other build syncs.

namespace norve {

#ifdef NORVE_FUZZ_NO_SYNC
inline constexpr bool syncs_ask_the_system = false;
#else
inline constexpr bool syncs_ask_the_system = true;
#endif

}  // namespace norve
