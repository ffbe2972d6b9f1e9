/*
 * Shows a mark for each message stored since the last call, gathered in a buffer that goes out
 * whenever it is full.
 */
#include "import/progress_marks.hpp"

#include <cstddef>

#include "config/status_log.hpp"

namespace norve {
namespace {

constexpr int marks_per_row = 72;
constexpr std::uint8_t progress_mark = 0xF0;

}  // namespace

void ProgressMarks::show_up_to(std::uint64_t stored) {
    if (shown_ == stored) return;
    char marks[marks_per_row * 2];
    std::size_t n = 0;
    for (; shown_ < stored; ++shown_) {
        // A mark may need two bytes, so room for both is made first.
        if (n + 2 > sizeof marks) {
            status_printf("%.*s", static_cast<int>(n), marks);
            n = 0;
        }
        if (shown_ % marks_per_row == 0) marks[n++] = '\n';
        marks[n++] = static_cast<char>(progress_mark);
    }
    status_printf("%.*s", static_cast<int>(n), marks);
}

}  // namespace norve
