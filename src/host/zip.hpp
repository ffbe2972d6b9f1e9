#pragma once
// ZIP archives on the host, in process, over libzip: the reading that PKUNZIP did and the
// packing of stored entries that PKZIP did. A file written from an archive goes to a new
// temporary file, never following or replacing anything on creation, and takes its target's
// place only when it was written whole, so a failure never leaves a half-written file behind.
// Nothing here reports on a channel: each operation returns what happened, for its caller to
// show.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/file.hpp"
#include "host/transfer_result.hpp"

struct zip;  // libzip's open archive

namespace norve {

// No single entry is extracted or read beyond this size.
constexpr std::uint64_t max_entry_size = std::uint64_t{1} << 30;

// One entry of an archive: where it stands, its name as stored, and its size once checked.
struct ArchiveEntry {
    std::uint64_t index = 0;
    std::string name;
    std::uint64_t size = 0;
};

struct DiscardArchive {
    void operator()(::zip* archive) const;
};

// An archive open to read, from an open file (read from its start; the file stays open).
class ZipReader {
public:
    explicit ZipReader(const File& file);

    // Whether the archive could be read, and why not; what follows is for an archive opened.
    const ArchiveResult& opened() const { return opened_; }

    std::uint64_t entry_count() const;
    // Entry i by its name as stored; its size is not yet checked.
    ArchiveResult entry(std::uint64_t i, ArchiveEntry& found) const;
    // The entry named name (letter case ignored), checked.
    ArchiveResult find(std::string_view name, ArchiveEntry& entry) const;
    // Refuses what is not an ordinary file of a sane size: a directory, a symbolic link, a
    // device, an entry whose size is unknown or over max_entry_size. Gives the entry its size.
    ArchiveResult check(ArchiveEntry& entry) const;

    // The data of a checked entry. Into a stream: the data goes out as it is inflated, so on
    // failure the stream may have taken part of it. Into a temporary file: written whole, with a
    // good CRC and no more nor fewer bytes than the entry claims, and closed; target names it in
    // what is reported.
    ArchiveResult read(const ArchiveEntry& entry, std::ostream& out) const;
    ArchiveResult extract(const ArchiveEntry& entry, TempFile& file, const std::string& target) const;

private:
    std::unique_ptr<::zip, DiscardArchive> archive_;
    ArchiveResult opened_;
};

// Packs file into archive as entry_name, stored (not deflated): a new archive when there is
// none, else the existing one with an entry of that name (letter case ignored) replaced and the
// others kept. On failure an existing archive stays as it was. The new archive is written under
// a temporary name beside it, put on the disk, renamed into place and the rename put on the
// disk, so that a power cut leaves the old archive or the whole new one.
ArchiveResult pack_file(const std::string& archive, const std::string& file,
                        const std::string& entry_name);
// With a companion name, the entry of that name goes in beside it from the companion file,
// or, when no file is given, an entry of that name is taken out of the archive.
struct Companion {
    std::string name;
    std::string file;
};
// The same over the archive previous, open since it was read (none: there was no archive).
// When archive names another file by the time the new one is to take its place, or any file
// where there was none, nothing is replaced (changed).
ArchiveResult pack_file_over(const std::string& archive, const File* previous, const std::string& file,
                             const std::string& entry_name, const Companion& companion = {});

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
