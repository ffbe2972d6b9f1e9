#include "host/clock.hpp"

#include <gtest/gtest.h>

namespace norve {
namespace {

TEST(Clock, TicksForTheTimeOfDay) {
    struct Case {
        std::uint64_t microseconds;
        std::uint32_t ticks;
    };
    const Case cases[] = {
        {0, 0},
        {54'925, 0},             // just short of the first tick
        {54'926, 1},
        {1'000'000, 18},
        {3'600'000'000, 65'543},  // an hour: the low 16 bits have wrapped once
        {86'399'999'999, 1'573'042},  // the last tick before midnight
    };
    for (const Case& c : cases) EXPECT_EQ(ticks_for_time_of_day(c.microseconds), c.ticks) << c.microseconds;
}

TEST(Clock, NowIsWithinADay) {
    EXPECT_LE(ticks_since_midnight(), 1'573'042u);
}

}  // namespace
}  // namespace norve
