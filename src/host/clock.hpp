#pragma once
// The PC's timer tick count, made from the host's local time: 1,193,182 / 65,536 ticks a
// second since local midnight, starting again from zero at midnight.
#include <cstdint>
#include <string>

namespace norve {

// Ticks for a time of day given in microseconds since local midnight.
std::uint32_t ticks_for_time_of_day(std::uint64_t microseconds);

// Ticks since local midnight now.
std::uint32_t ticks_since_midnight();

// The local date and time now as "YYYYMMDD-HHMMSS", for names that sort by time.
std::string local_time_stamp();

}  // namespace norve
