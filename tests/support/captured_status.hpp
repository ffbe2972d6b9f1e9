#pragma once
// Status text echoed to standard output, caught while a piece of the program runs. Both ends
// flush what the program wrote through stdio, so that the caught text is whole.
#include <gtest/gtest.h>

#include <string>

#include "console/front_end.hpp"

namespace norve::test {

inline void capture_status() {
    front_end().suspend();
    testing::internal::CaptureStdout();
}

inline std::string captured_status() {
    front_end().suspend();
    return testing::internal::GetCapturedStdout();
}

}  // namespace norve::test
