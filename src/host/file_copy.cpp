/*
 * Copies a file in chunks of 64 KB through a TempFile made in the target's own folder, so the
 * closing rename need not cross file systems. The overload taking a path opens the source and
 * passes it to the one that does the work. A return before the commit drops the TempFile, which
 * then removes itself.
 */
#include "host/file_copy.hpp"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/fs.hpp"

namespace norve {

ArchiveResult copy_file(const std::string& source, const std::string& target) {
    Result<File> in = open_source(source);
    if (!in) return source_failure(in.error());
    return copy_file(*in, source, target);
}

ArchiveResult copy_file(const File& in, const std::string& source, const std::string& target) {
    constexpr std::size_t chunk_size = 64 * 1024;
    std::optional<std::int64_t> size = in.size();
    if (!size) return {ArchiveStatus::missing, system_reason(source, errno)};
    Result<TempFile> out = TempFile::create_in(directory_of(target));
    if (!out) return {ArchiveStatus::write_failed, system_reason(target, out.error().error)};
    std::vector<std::uint8_t> buffer(chunk_size);
    std::uint64_t copied = 0;
    while (const std::size_t n = in.read_at(buffer, static_cast<std::int64_t>(copied))) {
        if (out->file().write(std::span(buffer).first(n)) != n)
            return {ArchiveStatus::write_failed, system_reason(target, errno)};
        copied += n;
    }
    // A read the system refuses ends the loop just as the end of the file does, so the count is
    // held against the size taken beforehand: 90 bytes copied of 100 fails, and so does a source
    // that grew to 110.
    if (copied != static_cast<std::uint64_t>(*size))
        return {ArchiveStatus::write_failed, target + ": copy is " + std::to_string(copied) + " bytes, " + source +
                                                 " has " + std::to_string(*size)};
    if (!out->finish(copied) || !out->commit(target)) return {ArchiveStatus::write_failed, system_reason(target, errno)};
    return {};
}

}  // namespace norve
