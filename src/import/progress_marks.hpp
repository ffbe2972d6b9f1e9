#pragma once
// The progress marks of a conference's import, one for each message that stands in its message
// file: "\n" before every 72nd, counted from the first, then the byte 0xF0.
#include <cstdint>

namespace norve {

class ProgressMarks {
public:
    // Shows the marks of the messages from the last shown up to `stored`, in as few texts as
    // the window takes.
    void show_up_to(std::uint64_t stored);

private:
    std::uint64_t shown_ = 0;
};

}  // namespace norve
