#include "host/transfer_result.hpp"

#include <cerrno>
#include <cstring>

#include "host/fs.hpp"

namespace norve {

std::string system_reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

ArchiveResult open_source(const std::string& path, std::optional<File>& file) {
    std::string link;
    file = File::open_beneath(directory_of(path), path, Access::read, &link);
    if (file) return {};
    if (!link.empty()) return {ArchiveStatus::link, link + " is a link: not opened"};
    if (errno == EINVAL) return {ArchiveStatus::missing, path + ": not an ordinary file"};
    return {ArchiveStatus::missing, system_reason(path, errno)};
}

}  // namespace norve
