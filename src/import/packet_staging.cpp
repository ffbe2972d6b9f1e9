#include "import/packet_staging.hpp"

#include <cerrno>
#include <map>
#include <string_view>

#include "host/fs.hpp"
#include "host/names.hpp"

namespace norve {
namespace {

// The last part of an entry's name: what follows its last "/" or "\" (trailing ones aside).
std::string_view base_name(std::string_view name) {
    while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
    auto cut = name.find_last_of("/\\");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

constexpr std::string_view index_extension = ".NDX";

bool is_messages_file(std::string_view base) { return equal_ignoring_case(base, "MESSAGES.DAT"); }

// The whole header fields of today's networks, beside MESSAGES.DAT.
bool is_headers_file(std::string_view base) { return equal_ignoring_case(base, "HEADERS.DAT"); }

bool is_packet_file(std::string_view base) {
    return is_messages_file(base) || is_headers_file(base) ||
           (base.size() >= index_extension.size() &&
            equal_ignoring_case(base.substr(base.size() - index_extension.size()), index_extension));
}

// Whether an index file's name is one a DOS packet can carry: one to eight letters, digits or
// the few signs DOS takes, then ".NDX".
bool is_dos_index_name(std::string_view base) {
    const std::string_view stem = base.substr(0, base.size() - index_extension.size());
    constexpr std::string_view allowed = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_-$~!#%&'()@^{}";
    return !stem.empty() && stem.size() <= 8 && stem.find_first_not_of(allowed) == std::string_view::npos;
}

}  // namespace

PacketStaging::~PacketStaging() {
    staged_.clear();
    if (!folder_.empty()) remove_directory(folder_);
}

// Every entry of the archive that is to be extracted, all checked before anything is written:
// kind, size, names that differ only in letter case (they would be one file), and the sum of
// the sizes against the caps and the free space of the directory they go to.
ArchiveResult PacketStaging::select(const ZipReader& archive) {
    std::uint64_t total = 0;
    std::map<std::string, std::string> names;  // canonical name -> the entry's name
    const std::uint64_t count = archive.entry_count();
    for (std::uint64_t i = 0; i < count; ++i) {
        ArchiveEntry entry;
        if (ArchiveResult named = archive.entry(i, entry); !named.ok()) return named;
        const std::string_view base = base_name(entry.name);
        if (!is_packet_file(base)) continue;
        Staged x{entry, upper_case(base), std::nullopt, {}};
        if (!is_messages_file(base) && !is_headers_file(base) && !is_dos_index_name(base))
            return {ArchiveStatus::damaged, x.entry.name + ": not a name an index file can have"};
        if (ArchiveResult checked = archive.check(x.entry); !checked.ok()) return checked;
        if (auto [seen, added] = names.try_emplace(x.target, entry.name); !added)
            return {ArchiveStatus::damaged, x.entry.name + ": the same file as entry " + seen->second};
        total += x.entry.size;
        if (total > max_extracted_total || staged_.size() == max_extracted_files)
            return {ArchiveStatus::too_large, "packet files too large or too many"};
        staged_.push_back(std::move(x));
    }
    if (!names.contains("MESSAGES.DAT")) return {ArchiveStatus::no_entry, "no MESSAGES.DAT in the packet"};
    if (const std::uint64_t free = free_space("."); total > free)
        return {ArchiveStatus::too_large, "packet files of " + std::to_string(total) + " bytes, " +
                                              std::to_string(free) + " bytes free on the disk"};
    return {};
}

// The packet's files go into the current directory, which the host layer names "".
ArchiveResult PacketStaging::stage(const File& packet) {
    const ZipReader archive(packet);
    if (!archive.opened().ok()) return archive.opened();
    if (ArchiveResult chosen = select(archive); !chosen.ok()) return chosen;
    // Everything is written into a folder aside first; only when every entry came out whole
    // does any of it take the place of a file of the directory.
    const Result<std::string> folder = make_temporary_folder("");
    if (!folder) return {ArchiveStatus::write_failed, system_reason("unpacking folder", folder.error().error)};
    folder_ = *folder;
    for (Staged& x : staged_) {
        Result<TempFile> file = TempFile::create_in(folder_);
        if (!file) return {ArchiveStatus::write_failed, system_reason(x.target, file.error().error)};
        x.file = std::move(*file);
        if (ArchiveResult written = archive.extract(x.entry, *x.file, x.target); !written.ok()) return written;
    }
    // A directory in a target's place would stop the moves half way through the set.
    for (Staged& x : staged_) {
        x.variants = find_entries("", x.target);
        for (const std::string& v : x.variants)
            if (is_directory_itself(v)) return {ArchiveStatus::write_failed, v + ": a directory is in the way"};
    }
    return {};
}

ArchiveResult PacketStaging::place() {
    // Each file under its canonical name, with no other letter case of it left to be read.
    for (Staged& x : staged_) {
        for (const std::string& v : x.variants)
            if (v != x.target) remove_file(v);
        if (!x.file->commit(x.target)) return {ArchiveStatus::write_failed, system_reason(x.target, errno)};
    }
    return {};
}

}  // namespace norve
