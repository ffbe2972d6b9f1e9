#pragma once
// What a transfer of a file's bytes on the host did (a copy, an extraction from a ZIP archive,
// a pack into one), for its caller to show: nothing here reports on a channel.
#include <string>

#include "host/file.hpp"

namespace norve {

enum class ArchiveStatus {
    ok,
    missing,       // the archive or the source file cannot be opened
    link,          // the archive or the source file is a symbolic link: not opened
    not_a_zip,     // the file holds no ZIP archive
    damaged,       // truncated or inconsistent archive, undecodable or encrypted entry
    crc_error,     // an entry's data does not match its CRC
    unsafe_entry,  // an entry to extract is a symbolic link, a directory or a device
    too_large,     // an entry over the size caps, or one that inflates past its claimed size
    no_entry,      // the wanted entry is not in the archive
    write_failed,  // the target could not be written whole (full disk, read-only folder)
    changed,       // the archive to replace is no longer the file that was read: left as it is
};

struct ArchiveResult {
    ArchiveStatus status = ArchiveStatus::ok;
    // What failed, for the window and the log, naming the entry or the file when the caller
    // cannot tell which of its files it was; an archive's own failure names no file.
    std::string reason;
    bool ok() const { return status == ArchiveStatus::ok; }
};

// Opens a file to read, not following a link at its last part, and only when it is an
// ordinary file.
Result<File> open_source(const std::string& path);

// A source that could not be opened, for the window: link or missing, its reason as describe
// phrases it.
ArchiveResult source_failure(const HostError& error);

}  // namespace norve
