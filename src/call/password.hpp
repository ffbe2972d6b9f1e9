#pragma once
// Where a hub's password comes from: the password-file of its hub line (the first line of it),
// else ~/.netrc ("machine HOST login USER password ..."), as curl and ftp read it. Either file
// must belong to the user running norve-call and be readable by nobody else.
#include <optional>
#include <string>
#include <string_view>

#include "call/hub_line.hpp"

namespace norve::call {

struct PasswordLookup {
    std::optional<std::string> password;
    std::string problem;  // why there is none, for the status line
};

PasswordLookup find_password(const HubLine& hub);

// The password of the first entry of a netrc's text for host (letter case ignored) whose login,
// when it names one, is user; the "default" entry when no machine matches.
std::optional<std::string> netrc_password(std::string_view netrc, std::string_view host, std::string_view user);

}  // namespace norve::call
