#pragma once
// The packet files of a QWK packet on their way into the current directory: every entry whose
// name ends in ".NDX" and the entries "MESSAGES.DAT" and "HEADERS.DAT" (letter case ignored),
// each by the last part of its name only and under that name in upper case, which replaces the
// file of that name and removes every other letter case of it.
// All or nothing: the archive is checked whole before anything is written, the files are
// written into a folder of the program's own inside the directory, and only when all came out
// whole (and the caller has archived the packet) are they moved into place. When any entry to
// extract is unsafe, too large, damaged or fails its CRC, has a name no DOS index file has (one
// to eight characters before ".NDX"), shares its name with another but for letter case, when
// together they are over the caps or the disk's free space, or when the archive holds no
// MESSAGES.DAT, the directory is left as it was.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/file.hpp"
#include "host/zip.hpp"

namespace norve {

// One extraction writes no more than max_extracted_total bytes in no more than
// max_extracted_files files. A packet over them is refused before anything is written, as one
// that would fill the disk is.
constexpr std::uint64_t max_extracted_total = std::uint64_t{4} << 30;
constexpr std::size_t max_extracted_files = 4096;

class PacketStaging {
public:
    PacketStaging() = default;
    PacketStaging(const PacketStaging&) = delete;
    PacketStaging& operator=(const PacketStaging&) = delete;
    // What was written aside and not placed goes, and the folder with it.
    ~PacketStaging();

    // Checks the archive of the open packet whole (read from its start; it stays open) and
    // writes its packet files aside; nothing of the directory changes. Once per staging.
    ArchiveResult stage(const File& packet);
    // After a stage that succeeded: moves the staged files into place, each under its name in
    // upper case.
    ArchiveResult place();

private:
    struct Staged {
        ArchiveEntry entry;
        std::string target;                 // the entry's last name part in upper case
        std::optional<TempFile> file;       // its data, aside
        std::vector<std::string> variants;  // the directory's files of that name, any case
    };

    ArchiveResult select(const ZipReader& archive);

    std::string folder_;
    std::vector<Staged> staged_;
};

}  // namespace norve
