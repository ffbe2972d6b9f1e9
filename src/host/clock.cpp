/*
 * Reads the host's clock and turns it into timer ticks since local midnight or a date stamp, with
 * the tick arithmetic kept apart from the clock reading.
 */
#include "host/clock.hpp"

#include <cstdio>
#include <ctime>

namespace norve {
namespace {

constexpr std::uint64_t timer_input_hz = 1'193'182;  // the timer chip's input clock
constexpr std::uint64_t timer_divisor = 65'536;      // one tick per full count
constexpr std::uint64_t microseconds_per_second = 1'000'000;

}  // namespace

std::uint32_t ticks_for_time_of_day(std::uint64_t microseconds) {
    // Multiplying first keeps the fraction until the one division, which cuts it off: one hour,
    // 3,600,000,000 microseconds, gives 65543. A full day's product is about 1.03e17, which fits
    // in 64 bits.
    return static_cast<std::uint32_t>(microseconds * timer_input_hz /
                                      (timer_divisor * microseconds_per_second));
}

std::uint32_t ticks_since_midnight() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    // Built from the local clock's fields, not from time elapsed, so the count jumps with the
    // clock when daylight saving starts or ends.
    const std::uint64_t seconds =
        static_cast<std::uint64_t>(local.tm_hour) * 3600 + static_cast<std::uint64_t>(local.tm_min) * 60 +
        static_cast<std::uint64_t>(local.tm_sec);
    return ticks_for_time_of_day(seconds * microseconds_per_second +
                                 static_cast<std::uint64_t>(now.tv_nsec) / 1000);
}

std::string local_time_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}  // namespace norve
