/*
 * Counts message numbers on from the last record, jumping past the highest used once when the next
 * is taken.
 */
#include "stores/message_numbering.hpp"

namespace norve {

MessageNumbering::MessageNumbering(std::uint16_t last, const UsedNumbers& used)
    : used_(used), above_used_(used.highest() + 1u), next_(after(last)) {}

void MessageNumbering::take() {
    if (next_ < used_up) next_ = after(next_);
}

// With 5, 6 and 9 used, 5 is followed by 10.
std::uint32_t MessageNumbering::after(std::uint32_t number) const {
    const std::uint32_t candidate = number + 1;
    if (candidate < used_up && !used_.test(candidate)) return candidate;
    return candidate < above_used_ ? above_used_ : candidate;
}

}  // namespace norve
