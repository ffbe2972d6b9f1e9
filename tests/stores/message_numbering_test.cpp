/*
 * Takes message numbers for one area at a time from a table of last record, used numbers and
 * expected results. Each row fills the set of used numbers before the numbering is built over it,
 * then draws numbers until the row's list ends.
 */
#include "stores/message_numbering.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace norve {
namespace {

TEST(MessageNumbering, NumbersOnFromTheLastRecordUnlessThatNumberIsUsed) {
    const struct {
        const char* what;
        std::uint16_t last;
        std::vector<std::uint16_t> used;
        std::vector<std::uint32_t> given;  // the next numbers, in order
    } cases[] = {
        {"a new area", 0, {}, {1, 2, 3}},
        {"records in order", 10, {1, 2, 10}, {11, 12}},
        {"the last record below a higher one: its next number is free", 41, {30584, 7, 41}, {42, 43}},
        {"the next number used: on from the highest", 5, {1, 6, 9, 5}, {10, 11}},
        {"a used number met later: on from the highest", 20, {20, 22, 50}, {21, 51, 52}},
        {"a gap of numbers below the highest is not filled", 3, {3, 4, 100}, {101}},
        {"the last number given", 65534, {65534}, {65535, MessageNumbering::used_up, MessageNumbering::used_up}},
        {"the last record holds 65535", 65535, {65535, 3}, {MessageNumbering::used_up}},
        {"65535 used elsewhere", 10, {10, 11, 65535}, {MessageNumbering::used_up}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UsedNumbers used;
        for (std::uint16_t n : c.used) used.set(n);
        MessageNumbering numbering(c.last, used);
        for (std::uint32_t expected : c.given) {
            // next() is read before take() moves on. With last 20 and 20, 22, 50 used, 21 is free;
            // 22 is not, so the numbering goes to 51, then 52.
            EXPECT_EQ(numbering.next(), expected);
            numbering.take();
        }
    }
}

}  // namespace
}  // namespace norve
