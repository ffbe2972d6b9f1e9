/*
 * Folds names to ASCII upper case by range checks and compares them byte by byte, so names of
 * different lengths never match.
 */
#include "host/names.hpp"

#include <algorithm>

namespace norve {

char upper_case(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_case(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = upper_case(c);
    return upper;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return upper_case(x) == upper_case(y); });
}

}  // namespace norve
