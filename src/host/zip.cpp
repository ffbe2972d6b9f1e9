#include "host/zip.hpp"

#include <zip.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include "host/file.hpp"
#include "host/fs.hpp"

namespace norve {

void DiscardArchive::operator()(zip_t* archive) const { zip_discard(archive); }

namespace {

constexpr std::size_t chunk_size = 64 * 1024;
constexpr std::uint32_t dos_directory_attribute = 0x10;

ArchiveResult failure(ArchiveStatus status, std::string reason) {
    return {status, std::move(reason)};
}

// What a libzip error means to the caller.
ArchiveStatus status_of(int zip_code) {
    switch (zip_code) {
    case ZIP_ER_CRC: return ArchiveStatus::crc_error;
    case ZIP_ER_NOZIP: return ArchiveStatus::not_a_zip;
    case ZIP_ER_OPEN:
    case ZIP_ER_NOENT: return ArchiveStatus::missing;
    case ZIP_ER_WRITE:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_RENAME:
    case ZIP_ER_CLOSE:
    case ZIP_ER_REMOVE: return ArchiveStatus::write_failed;
    default: return ArchiveStatus::damaged;
    }
}

// what names the entry or file that failed; empty for the archive that the caller named.
ArchiveResult zip_failure(const std::string& what, zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    return failure(status_of(zip_error_code_zip(error)), what.empty() ? text : what + ": " + text);
}

using ArchivePtr = std::unique_ptr<zip_t, DiscardArchive>;

struct CloseEntry {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

ArchiveResult open_failure(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    ArchiveResult result = zip_failure("", &error);
    zip_error_fini(&error);
    return result;
}

ArchiveResult open_archive(const std::string& path, int flags, ArchivePtr& archive) {
    int code = 0;
    archive.reset(zip_open(path.c_str(), flags, &code));
    return archive ? ArchiveResult{} : open_failure(code);
}

// The archive of an open file, read from its start; the file stays open.
ArchiveResult open_archive(const File& file, ArchivePtr& archive) {
    const int copy = fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return failure(ArchiveStatus::missing, system_reason("archive", errno));
    int code = 0;
    archive.reset(zip_fdopen(copy, ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (archive) return {};
    ::close(copy);
    return open_failure(code);
}

using ChunkSink = std::function<bool(std::span<const char>)>;

// Inflates the entry into sink, chunk by chunk. libzip checks the CRC at the end of the
// data; the byte count is checked here, so that no entry yields more than its header claims.
ArchiveResult stream_entry(zip_t* archive, const ArchiveEntry& entry, const ChunkSink& sink,
                           const std::string& target) {
    std::unique_ptr<zip_file_t, CloseEntry> file(zip_fopen_index(archive, entry.index, 0));
    if (!file) return zip_failure(entry.name, zip_get_error(archive));
    std::vector<char> buffer(chunk_size);
    std::uint64_t total = 0;
    for (;;) {
        zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0) return zip_failure(entry.name, zip_file_get_error(file.get()));
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        if (total > entry.size)
            return failure(ArchiveStatus::too_large,
                           entry.name + ": entry inflates beyond the size its header claims");
        if (!sink(std::span<const char>(buffer.data(), static_cast<std::size_t>(n))))
            return failure(ArchiveStatus::write_failed, system_reason(target, errno));
    }
    if (total != entry.size)
        return failure(ArchiveStatus::damaged,
                       entry.name + ": entry is shorter than its header claims");
    return {};
}

}  // namespace

ZipReader::ZipReader(const File& file) {
    ArchivePtr archive;
    opened_ = open_archive(file, archive);
    archive_ = std::move(archive);
}

std::uint64_t ZipReader::entry_count() const {
    const zip_int64_t count = archive_ ? zip_get_num_entries(archive_.get(), 0) : 0;
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

ArchiveResult ZipReader::entry(std::uint64_t i, ArchiveEntry& found) const {
    const char* name = zip_get_name(archive_.get(), i, ZIP_FL_ENC_RAW);
    if (name == nullptr) return zip_failure("entry " + std::to_string(i), zip_get_error(archive_.get()));
    found = {i, name, 0};
    return {};
}

ArchiveResult ZipReader::find(std::string_view name, ArchiveEntry& entry) const {
    std::string wanted(name);
    zip_int64_t index = zip_name_locate(archive_.get(), wanted.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return failure(ArchiveStatus::no_entry, "no entry " + wanted);
    entry = {static_cast<zip_uint64_t>(index), wanted, 0};
    return check(entry);
}

ArchiveResult ZipReader::check(ArchiveEntry& entry) const {
    zip_t* archive = archive_.get();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, entry.index, 0, &st) != 0)
        return zip_failure(entry.name, zip_get_error(archive));
    if (!entry.name.empty() && entry.name.back() == '/')
        return failure(ArchiveStatus::unsafe_entry, entry.name + ": entry is a directory");
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, entry.index, 0, &system, &attributes) != 0)
        return zip_failure(entry.name, zip_get_error(archive));
    if (system == ZIP_OPSYS_UNIX) {
        mode_t type = (attributes >> 16) & S_IFMT;
        if (type == S_IFLNK)
            return failure(ArchiveStatus::unsafe_entry, entry.name + ": entry is a symbolic link");
        if (type == S_IFDIR)
            return failure(ArchiveStatus::unsafe_entry, entry.name + ": entry is a directory");
        if (type != 0 && type != S_IFREG)
            return failure(ArchiveStatus::unsafe_entry, entry.name + ": entry is a special file");
    } else if (system == ZIP_OPSYS_DOS && (attributes & dos_directory_attribute) != 0) {
        return failure(ArchiveStatus::unsafe_entry, entry.name + ": entry is a directory");
    }
    if ((st.valid & ZIP_STAT_SIZE) == 0)
        return failure(ArchiveStatus::damaged, entry.name + ": entry size unknown");
    if (st.size > max_entry_size)
        return failure(ArchiveStatus::too_large, entry.name + ": entry too large");
    entry.size = st.size;
    return {};
}

ArchiveResult ZipReader::read(const ArchiveEntry& entry, std::ostream& out) const {
    auto sink = [&](std::span<const char> data) {
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        errno = EIO;
        return static_cast<bool>(out);
    };
    return stream_entry(archive_.get(), entry, sink, "output stream");
}

ArchiveResult ZipReader::extract(const ArchiveEntry& entry, TempFile& file, const std::string& target) const {
    auto sink = [&](std::span<const char> data) {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        return file.file().write(bytes) == bytes.size();
    };
    if (ArchiveResult result = stream_entry(archive_.get(), entry, sink, target); !result.ok()) return result;
    if (!file.finish(entry.size)) return failure(ArchiveStatus::write_failed, system_reason(target, errno));
    return {};
}

namespace {

// An archive opened by its path to read one entry of it.
struct NamedEntry {
    std::optional<ZipReader> archive;
    ArchiveEntry entry;
};

ArchiveResult open_named_entry(const std::string& archive_path, std::string_view name, NamedEntry& found) {
    std::optional<File> file;
    if (ArchiveResult opened = open_source(archive_path, file); !opened.ok()) return opened;
    found.archive.emplace(*file);
    if (!found.archive->opened().ok()) return found.archive->opened();
    return found.archive->find(name, found.entry);
}

}  // namespace

ArchiveResult pack_file(const std::string& archive_path, const std::string& file,
                        const std::string& entry_name) {
    if (!is_regular_file(file)) return failure(ArchiveStatus::missing, file + ": not found");
    // An archive there is read for the entries it keeps: never through a link, nor when it is
    // no ordinary file.
    if (path_exists(archive_path)) {
        std::optional<File> existing;
        if (ArchiveResult opened = open_source(archive_path, existing); !opened.ok()) return opened;
    }
    ArchivePtr archive;
    if (ArchiveResult opened = open_archive(archive_path, ZIP_CREATE | ZIP_CHECKCONS, archive);
        !opened.ok())
        return opened;
    zip_source_t* source = zip_source_file(archive.get(), file.c_str(), 0, -1);
    if (source == nullptr) return zip_failure(file, zip_get_error(archive.get()));
    zip_int64_t found = zip_name_locate(archive.get(), entry_name.c_str(), ZIP_FL_NOCASE);
    zip_uint64_t index = 0;
    if (found < 0) {
        zip_int64_t added = zip_file_add(archive.get(), entry_name.c_str(), source, ZIP_FL_ENC_GUESS);
        if (added < 0) {
            zip_source_free(source);
            return zip_failure("", zip_get_error(archive.get()));
        }
        index = static_cast<zip_uint64_t>(added);
    } else {
        index = static_cast<zip_uint64_t>(found);
        if (zip_file_replace(archive.get(), index, source, 0) != 0) {
            zip_source_free(source);
            return zip_failure("", zip_get_error(archive.get()));
        }
        // The entry takes the name as packed now, as the archiver would store it.
        const char* stored = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
        if ((stored == nullptr || entry_name != stored) &&
            zip_file_rename(archive.get(), index, entry_name.c_str(), ZIP_FL_ENC_GUESS) != 0)
            return zip_failure("", zip_get_error(archive.get()));
    }
    // Stored, not deflated: deflating a large reply costs more than writing it did, and every
    // unzipper that reads QWK replies reads stored entries.
    zip_set_file_compression(archive.get(), index, ZIP_CM_STORE, 0);
    // libzip writes the archive to a temporary file and renames it into place here.
    if (zip_close(archive.get()) != 0) {
        ArchiveResult result = zip_failure("", zip_get_error(archive.get()));
        if (result.status == ArchiveStatus::damaged) result.status = ArchiveStatus::write_failed;
        return result;
    }
    archive.release();
    return {};
}

ArchiveResult list_entries(const std::string& archive_path, std::vector<std::string>& names) {
    ArchivePtr archive;
    if (ArchiveResult opened = open_archive(archive_path, ZIP_RDONLY | ZIP_CHECKCONS, archive);
        !opened.ok())
        return opened;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name == nullptr)
            return zip_failure("entry " + std::to_string(i), zip_get_error(archive.get()));
        names.emplace_back(name);
    }
    return {};
}

ArchiveResult read_entry(const std::string& archive_path, std::string_view name,
                         std::ostream& out) {
    NamedEntry found;
    if (ArchiveResult opened = open_named_entry(archive_path, name, found); !opened.ok()) return opened;
    return found.archive->read(found.entry, out);
}

ArchiveResult read_entry_to_file(const std::string& archive_path, std::string_view name,
                                 const std::string& target) {
    NamedEntry found;
    if (ArchiveResult opened = open_named_entry(archive_path, name, found); !opened.ok()) return opened;
    std::optional<TempFile> temp = TempFile::create_in(directory_of(target));
    if (!temp) return failure(ArchiveStatus::write_failed, system_reason(target, errno));
    if (ArchiveResult written = found.archive->extract(found.entry, *temp, target); !written.ok())
        return written;
    if (!temp->commit(target))
        return failure(ArchiveStatus::write_failed, system_reason(target, errno));
    return {};
}

}  // namespace norve
