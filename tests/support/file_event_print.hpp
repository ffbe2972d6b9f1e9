#pragma once
// FileEvents printed readably in a failing expectation.
#include <ostream>

#include "config/file_event.hpp"

namespace norve {

inline void PrintTo(const FileEvent& event, std::ostream* out) {
    *out << "{" << static_cast<int>(event.what) << ", " << event.path << "}";
}

}  // namespace norve
