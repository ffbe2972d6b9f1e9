#pragma once
// How the import numbers the messages it appends to an area: on from the area's last record,
// as GT does, unless that number is used already in the area (its records out of number
// order); only then on from the highest number used, so that no number is given twice.
#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace norve {

// One bit per message number the area's records carry, and the highest of them, kept as they
// are set so that no one looks for it through all 65,536.
class UsedNumbers {
public:
    static constexpr std::size_t size() { return 65536; }
    void set(std::uint16_t number) {
        bits_.set(number);
        highest_ = std::max(highest_, number);
    }
    bool test(std::uint32_t number) const { return bits_.test(number); }
    void reset() {
        bits_.reset();
        highest_ = 0;
    }
    std::uint16_t highest() const { return highest_; }

private:
    std::bitset<65536> bits_;
    std::uint16_t highest_ = 0;
};

class MessageNumbering {
public:
    static constexpr std::uint32_t used_up = 65536;

    // last: the number of the area's last record (0 for the control header of a new area).
    MessageNumbering(std::uint16_t last, const UsedNumbers& used);

    // The number for the next message; used_up once 65535 has been given.
    std::uint32_t next() const { return next_; }
    // The next number is given: the one after it is chosen.
    void take();

private:
    std::uint32_t after(std::uint32_t number) const;

    const UsedNumbers& used_;
    std::uint32_t above_used_;  // the highest number used, plus one (1 when none is)
    std::uint32_t next_;
};

}  // namespace norve
