/*
 * Phrases host failures as text, leaving to strerror whatever has no wording of its own.
 */
#include "host/host_error.hpp"

#include <cerrno>
#include <cstring>

namespace norve {

std::string link_refused_text(std::string_view shown) { return std::string(shown) + " is a link: not opened"; }

std::string system_reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

std::string describe(const HostError& error) {
    // The link goes first: its error number alone would give a text that does not name the link.
    if (error.is_link()) return link_refused_text(error.link);
    if (error.error == EINVAL) return error.path + ": not an ordinary file";
    return system_reason(error.path, error.error);
}

}  // namespace norve
