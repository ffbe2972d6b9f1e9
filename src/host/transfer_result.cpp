/*
 * Opens a transfer's source by way of its own folder and turns a failed open into a result.
 */
#include "host/transfer_result.hpp"

#include "host/fs.hpp"

namespace norve {

Result<File> open_source(const std::string& path) { return File::open_beneath(directory_of(path), path, Access::read); }

ArchiveResult source_failure(const HostError& error) {
    return {error.is_link() ? ArchiveStatus::link : ArchiveStatus::missing, describe(error)};
}

}  // namespace norve
