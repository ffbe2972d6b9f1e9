#pragma once
// Names whose letter case does not count, as DOS took them: MESSAGES.DAT, 004.ndx, abc.qwk and
// GTMSGS/00001.MES name the same files in any case. Only the ASCII letters have a case here;
// every other byte stands for itself, whatever the locale.
#include <string>
#include <string_view>

namespace norve {

char upper_case(char c);
std::string upper_case(std::string_view text);

// Whether a and b are the same name but for the letter case of ASCII letters.
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace norve
