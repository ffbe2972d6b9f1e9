#pragma once
// ZIP archives and file copies on the host, in process, over libzip: the work that PKUNZIP,
// PKZIP and COPY did. Every file is written to a new temporary file beside its target (a
// packet's files into a folder of their own there), never following or replacing anything on
// creation, and renamed over the target only when it was written whole, so a failure never
// leaves a half-written file behind. Nothing here
// reports on a channel: each operation returns what happened, for its caller to show.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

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

// No single entry is extracted or read beyond this size, and one extraction writes no more
// than max_extracted_total bytes in no more than max_extracted_files files. A packet over them
// is refused before anything is written, as one that would fill the disk is.
constexpr std::uint64_t max_entry_size = std::uint64_t{1} << 30;
constexpr std::uint64_t max_extracted_total = std::uint64_t{4} << 30;
constexpr std::size_t max_extracted_files = 4096;

// Extracts the packet files of a QWK packet into the current directory: every entry whose
// name ends in ".NDX" and the entry "MESSAGES.DAT" (letter case ignored), each by the last
// part of its name only and under that name in upper case, which replaces the file of that
// name and removes every other letter case of it.
// All or nothing: the archive is checked whole before anything is written, the files are
// written into a folder of their own inside the directory, and only when all came out whole
// are they moved into place. When any entry to extract is unsafe, too large, damaged or fails
// its CRC, has a name no DOS index file has (one to eight characters before ".NDX"), shares
// its name with another but for letter case, when together they are over the caps or the
// disk's free space, or when the archive holds no MESSAGES.DAT, the directory is left as it
// was.
ArchiveResult extract_packet_files(const std::string& archive);
// The same from an open archive (read from its start; it stays open). before_placing runs
// once everything is written aside, before anything is moved into place; when it fails, its
// result is given and the directory stays as it was too.
ArchiveResult extract_packet_files(const File& archive, const std::function<ArchiveResult()>& before_placing = {});

// Copies an ordinary file over target, replacing it only once the copy is complete and of
// the source's length; on failure target stays as it was. A source that is a link is not
// read.
ArchiveResult copy_file(const std::string& source, const std::string& target);
// The same from an open file (read from its start; it stays open), named source in what is
// reported.
ArchiveResult copy_file(const File& in, const std::string& source, const std::string& target);

// Packs file into archive as entry_name: a new archive when there is none, else the existing
// one with an entry of that name (letter case ignored) replaced and the others kept. On
// failure an existing archive stays as it was. The new archive is written under a temporary
// name beside it, put on the disk, renamed into place and the rename put on the disk, so that
// a power cut leaves the old archive or the whole new one.
ArchiveResult pack_file(const std::string& archive, const std::string& file,
                        const std::string& entry_name);
// The same over the archive previous, open since it was read (none: there was no archive).
// When archive names another file by the time the new one is to take its place, or any file
// where there was none, nothing is replaced (changed).
ArchiveResult pack_file_over(const std::string& archive, const File* previous, const std::string& file,
                             const std::string& entry_name);

// The names of the archive's entries, as stored, in the archive's order.
ArchiveResult list_entries(const std::string& archive, std::vector<std::string>& names);

// The data of the entry named name (letter case ignored) of archive, which is not read when it
// is a link or anything but an ordinary file. Into a stream: the data
// goes out as it is inflated, so on failure the stream may have taken part of it. Into a
// file: target is replaced only by the whole entry with a good CRC.
ArchiveResult read_entry(const std::string& archive, std::string_view name, std::ostream& out);
// The same from an open archive, read from its start; it stays open.
ArchiveResult read_entry(const File& archive, std::string_view name, std::ostream& out);
ArchiveResult read_entry_to_file(const std::string& archive, std::string_view name,
                                 const std::string& target);

}  // namespace norve
