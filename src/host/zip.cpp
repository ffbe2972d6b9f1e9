#include "host/zip.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
    // A small entry takes a buffer of its own size (and a byte over, to find its end in one read).
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(entry.size + 1, chunk_size)));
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
    Result<File> file = open_source(archive_path);
    if (!file) return source_failure(file.error());
    found.archive.emplace(*file);
    if (!found.archive->opened().ok()) return found.archive->opened();
    return found.archive->find(name, found.entry);
}

}  // namespace

namespace {

// The archive that a pack writes, as libzip sees it: the earlier archive (when there is one)
// read through its open descriptor, and the new one written to a temporary file beside it that
// is put on the disk before it takes the earlier one's place, and its name after. A power cut
// at any moment leaves the earlier archive or the whole new one, never one whose bytes did not
// reach the disk.
class ArchiveTarget {
public:
    // When previous is given, the new archive may replace only that file; without, only no file
    // at all.
    ArchiveTarget(std::string path, const File* previous) : path_(std::move(path)), previous_(previous) {
        zip_error_init(&error_);
        if (previous_) {
            previous_identity_ = previous_->identity();
            previous_size_ = previous_->size().value_or(0);
        }
    }
    ~ArchiveTarget() { zip_error_fini(&error_); }
    ArchiveTarget(const ArchiveTarget&) = delete;
    ArchiveTarget& operator=(const ArchiveTarget&) = delete;

    static zip_int64_t call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<ArchiveTarget*>(self)->handle(data, length, command);
    }
    // The archive's name no longer names the file that was read (or names one where there was
    // none): nothing was replaced.
    bool changed() const { return changed_; }

private:
    // How much is written before the disk is asked to begin taking it.
    static constexpr std::int64_t writeback_step = 8 << 20;
    static constexpr std::size_t gather_limit = 1 << 20;

    zip_int64_t fail(int zip_code, int system_error = 0) {
        zip_error_set(&error_, zip_code, system_error);
        return -1;
    }

    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
        case ZIP_SOURCE_OPEN: read_at_ = 0; return 0;
        case ZIP_SOURCE_READ: {
            if (!previous_) return 0;
            const std::size_t n = previous_->read_at(std::span(static_cast<std::uint8_t*>(data), length), read_at_);
            read_at_ += static_cast<std::int64_t>(n);
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
            // No earlier archive reads as no file, so that libzip begins a new one.
            if (!previous_) return fail(ZIP_ER_READ, ENOENT);
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
            if (st == nullptr) return -1;
            zip_stat_init(st);
            st->size = static_cast<zip_uint64_t>(previous_size_);
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&error_, data, length);
        case ZIP_SOURCE_FREE: return 0;
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t at = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(read_at_),
                                                                  static_cast<zip_uint64_t>(previous_size_), data,
                                                                  length, &error_);
            if (at < 0) return -1;
            read_at_ = at;
            return 0;
        }
        case ZIP_SOURCE_TELL: return read_at_;
        case ZIP_SOURCE_BEGIN_WRITE: {
            written_ = write_at_ = writeback_from_ = 0;
            gathered_.clear();
            Result<TempFile> temp = TempFile::create_in(directory_of(path_));
            if (!temp) {
                temp_.reset();
                return fail(ZIP_ER_TMPOPEN, temp.error().error);
            }
            temp_ = std::move(*temp);
            return 0;
        }
        case ZIP_SOURCE_WRITE: {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            if (gathered_.size() + length > gather_limit && !write_gathered()) return -1;
            gathered_.insert(gathered_.end(), bytes, bytes + length);
            write_at_ += static_cast<std::int64_t>(length);
            written_ = std::max(written_, write_at_);
            return static_cast<zip_int64_t>(length);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            if (!write_gathered()) return -1;
            const zip_int64_t at = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(write_at_),
                                                                  static_cast<zip_uint64_t>(written_), data, length,
                                                                  &error_);
            if (at < 0) return -1;
            write_at_ = at;
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE: return write_at_;
        case ZIP_SOURCE_COMMIT_WRITE: return commit();
        case ZIP_SOURCE_ROLLBACK_WRITE: temp_.reset(); return 0;
        case ZIP_SOURCE_REMOVE: return fail(ZIP_ER_OPNOTSUPP);  // an archive here always keeps an entry
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default: return fail(ZIP_ER_OPNOTSUPP);
        }
    }

    // Writes what libzip handed over in pieces in one go, where it belongs: the pieces since
    // the last seek follow each other.
    bool write_gathered() {
        if (gathered_.empty()) return true;
        const std::int64_t at = write_at_ - static_cast<std::int64_t>(gathered_.size());
        if (temp_->file().write_at(gathered_, at) != gathered_.size()) {
            fail(ZIP_ER_WRITE, errno);
            return false;
        }
        gathered_.clear();
        if (written_ - writeback_from_ >= writeback_step) {
            temp_->file().start_writeback(writeback_from_, written_ - writeback_from_);
            writeback_from_ = written_;
        }
        return true;
    }

    zip_int64_t commit() {
        if (!write_gathered()) return -1;
        if (!temp_->file().sync()) return fail(ZIP_ER_WRITE, errno);
        // Replaces only what was read: a file put in its place meanwhile stays.
        if (identity_of(path_) != previous_identity_) {
            changed_ = true;
            temp_.reset();
            return fail(ZIP_ER_CHANGED);
        }
        if (!temp_->commit(path_)) return fail(ZIP_ER_RENAME, errno);
        temp_.reset();
        if (!sync_directory_of(path_)) return fail(ZIP_ER_WRITE, errno);
        return 0;
    }

    std::string path_;
    const File* previous_;
    std::optional<FileIdentity> previous_identity_;
    // The earlier archive's size as it was opened, asked of the system once rather than at
    // every look libzip takes.
    std::int64_t previous_size_ = 0;
    zip_error_t error_;
    std::int64_t read_at_ = 0;
    std::optional<TempFile> temp_;
    std::vector<std::uint8_t> gathered_;  // written by libzip, not yet to the file
    std::int64_t write_at_ = 0, written_ = 0, writeback_from_ = 0;
    bool changed_ = false;
};

// Adds the data as entry_name, or in place of the entry of that name (letter case ignored),
// stored; the archive owns the source either way.
ArchiveResult put_entry(zip_t* archive, zip_source_t* data, const std::string& entry_name) {
    zip_int64_t found = zip_name_locate(archive, entry_name.c_str(), ZIP_FL_NOCASE);
    zip_uint64_t index = 0;
    if (found < 0) {
        zip_int64_t added = zip_file_add(archive, entry_name.c_str(), data, ZIP_FL_ENC_GUESS);
        if (added < 0) {
            zip_source_free(data);
            return zip_failure("", zip_get_error(archive));
        }
        index = static_cast<zip_uint64_t>(added);
    } else {
        index = static_cast<zip_uint64_t>(found);
        if (zip_file_replace(archive, index, data, 0) != 0) {
            zip_source_free(data);
            return zip_failure("", zip_get_error(archive));
        }
        // The entry takes the name as packed now, as the archiver would store it.
        const char* stored = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        if ((stored == nullptr || entry_name != stored) &&
            zip_file_rename(archive, index, entry_name.c_str(), ZIP_FL_ENC_GUESS) != 0)
            return zip_failure("", zip_get_error(archive));
    }
    // Stored, not deflated: deflating a large reply costs more than writing it did, and every
    // unzipper that reads QWK replies reads stored entries.
    zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
    return {};
}

ArchiveResult pack_into(const std::string& archive_path, const File* previous, const std::string& file,
                        const std::string& entry_name, const Companion& companion) {
    // The file is read in large pieces (libzip asks for small ones), never through a link; a
    // small file takes a buffer of its own size.
    Result<File> in = File::open_beneath(directory_of(file), file, Access::read);
    if (!in) return failure(ArchiveStatus::missing, file + ": not found");
    std::vector<char> read_buffer(
        static_cast<std::size_t>(std::clamp<std::int64_t>(in->size().value_or(0), 4096, 1 << 20)));
    std::FILE* stream = nullptr;
    if (const int copy = fcntl(in->descriptor(), F_DUPFD_CLOEXEC, 0); copy >= 0) {
        stream = fdopen(copy, "rb");
        if (stream == nullptr) ::close(copy);
    }
    if (stream == nullptr) return failure(ArchiveStatus::missing, system_reason(file, errno));
    std::setvbuf(stream, read_buffer.data(), _IOFBF, read_buffer.size());
    ArchiveTarget target(archive_path, previous);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&ArchiveTarget::call, &target, &error);
    ArchivePtr archive;
    if (source != nullptr) {
        archive.reset(zip_open_from_source(source, previous ? ZIP_CHECKCONS : ZIP_CREATE, &error));
        if (!archive) zip_source_free(source);
    }
    if (!archive) {
        std::fclose(stream);
        ArchiveResult result = zip_failure("", &error);
        zip_error_fini(&error);
        return result;
    }
    zip_error_fini(&error);
    // From here the source owns the stream.
    zip_source_t* data = zip_source_filep(archive.get(), stream, 0, -1);
    if (data == nullptr) {
        std::fclose(stream);
        return zip_failure(file, zip_get_error(archive.get()));
    }
    if (ArchiveResult put = put_entry(archive.get(), data, entry_name); !put.ok()) return put;
    if (!companion.name.empty()) {
        if (!companion.file.empty()) {
            zip_source_t* beside = zip_source_file(archive.get(), companion.file.c_str(), 0, -1);
            if (beside == nullptr) return zip_failure(companion.file, zip_get_error(archive.get()));
            if (ArchiveResult put = put_entry(archive.get(), beside, companion.name); !put.ok()) return put;
        } else if (const zip_int64_t found = zip_name_locate(archive.get(), companion.name.c_str(), ZIP_FL_NOCASE);
                   found >= 0 && zip_delete(archive.get(), static_cast<zip_uint64_t>(found)) != 0) {
            return zip_failure("", zip_get_error(archive.get()));
        }
    }
    if (zip_close(archive.get()) != 0) {
        if (target.changed())
            return failure(ArchiveStatus::changed, archive_path + ": replaced by another file since it was read");
        ArchiveResult result = zip_failure("", zip_get_error(archive.get()));
        if (result.status == ArchiveStatus::damaged) result.status = ArchiveStatus::write_failed;
        return result;
    }
    archive.release();
    return {};
}

}  // namespace

ArchiveResult pack_file(const std::string& archive_path, const std::string& file,
                        const std::string& entry_name) {
    // An archive there is read for the entries it keeps: never through a link, nor when it is
    // no ordinary file.
    std::optional<File> existing;
    if (path_exists(archive_path)) {
        Result<File> opened = open_source(archive_path);
        if (!opened) return source_failure(opened.error());
        existing = std::move(*opened);
    }
    return pack_into(archive_path, existing ? &*existing : nullptr, file, entry_name, {});
}

ArchiveResult pack_file_over(const std::string& archive_path, const File* previous, const std::string& file,
                             const std::string& entry_name, const Companion& companion) {
    return pack_into(archive_path, previous, file, entry_name, companion);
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

ArchiveResult read_entry(const File& archive_file, std::string_view name, std::ostream& out) {
    const ZipReader archive(archive_file);
    if (!archive.opened().ok()) return archive.opened();
    ArchiveEntry entry;
    if (ArchiveResult found = archive.find(name, entry); !found.ok()) return found;
    return archive.read(entry, out);
}

ArchiveResult read_entry_to_file(const std::string& archive_path, std::string_view name,
                                 const std::string& target) {
    NamedEntry found;
    if (ArchiveResult opened = open_named_entry(archive_path, name, found); !opened.ok()) return opened;
    Result<TempFile> temp = TempFile::create_in(directory_of(target));
    if (!temp) return failure(ArchiveStatus::write_failed, system_reason(target, temp.error().error));
    if (ArchiveResult written = found.archive->extract(found.entry, *temp, target); !written.ok())
        return written;
    if (!temp->commit(target))
        return failure(ArchiveStatus::write_failed, system_reason(target, errno));
    return {};
}

}  // namespace norve
