#include "host/zip.hpp"

#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "host/file.hpp"
#include "host/fs.hpp"

namespace norve {
namespace {

constexpr std::size_t chunk_size = 64 * 1024;
constexpr std::uint32_t dos_directory_attribute = 0x10;

ArchiveResult failure(ArchiveStatus status, std::string reason) {
    return {status, std::move(reason)};
}

std::string system_reason(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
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

struct DiscardArchive {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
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

std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash == 0 ? 1 : slash);
}

// A new file in a directory that becomes its target by a rename once it is written whole,
// and is removed again when it never does.
class PendingFile {
public:
    explicit PendingFile(const std::string& dir) : temp_(TempFile::create_in(dir)) {
        if (!temp_) error_ = errno;
    }

    bool opened() const { return temp_.has_value(); }
    int error() const { return error_; }

    bool write(std::span<const char> data) {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        if (temp_->file().write(bytes) != bytes.size()) return fail();
        written_ += data.size();
        return true;
    }
    // Closes the file once the disk holds every byte written.
    bool finish() {
        std::optional<std::int64_t> size = temp_->file().size();
        if (!size) return fail();
        if (static_cast<std::uint64_t>(*size) != written_) {
            errno = EIO;
            return fail();
        }
        if (!temp_->file().close()) return fail();
        return true;
    }
    // Puts the finished file in the place of target, whatever stood there.
    bool commit(const std::string& target) {
        if (!temp_->commit(target)) return fail();
        return true;
    }

private:
    bool fail() {
        error_ = errno;
        return false;
    }

    std::optional<TempFile> temp_;
    int error_ = 0;
    std::uint64_t written_ = 0;
};

// One entry of an archive that is to be read.
struct Entry {
    zip_uint64_t index = 0;
    std::string name;  // as stored
    std::uint64_t size = 0;
};

// Refuses what is not an ordinary file of a sane size: a directory, a symbolic link, a
// device, or an entry whose size is unknown or over the cap.
ArchiveResult check_entry(zip_t* archive, Entry& entry) {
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

using ChunkSink = std::function<bool(std::span<const char>)>;

// Inflates the entry into sink, chunk by chunk. libzip checks the CRC at the end of the
// data; the byte count is checked here, so that no entry yields more than its header claims.
ArchiveResult stream_entry(zip_t* archive, const Entry& entry, const ChunkSink& sink,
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

// Writes the entry into the pending file and finishes it; the file is not yet in place.
ArchiveResult stream_entry_to_file(zip_t* archive, const Entry& entry, PendingFile& file,
                                   const std::string& target) {
    if (!file.opened()) return failure(ArchiveStatus::write_failed, system_reason(target, file.error()));
    ArchiveResult result = stream_entry(
        archive, entry, [&](std::span<const char> data) { return file.write(data); }, target);
    if (!result.ok()) return result;
    if (!file.finish()) return failure(ArchiveStatus::write_failed, system_reason(target, file.error()));
    return {};
}

// The last part of an entry's name: what follows its last "/" or "\" (trailing ones aside).
std::string_view base_name(std::string_view name) {
    while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
    auto cut = name.find_last_of("/\\");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string upper_case(std::string_view name) {
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

constexpr std::string_view index_extension = ".NDX";

bool is_messages_file(std::string_view base) { return equal_ignoring_case(base, "MESSAGES.DAT"); }

bool is_packet_file(std::string_view base) {
    return is_messages_file(base) ||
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

// The free bytes of the file system that holds dir, as an ordinary user may use them.
std::uint64_t free_space(const std::string& dir) {
    struct statvfs st {};
    if (statvfs(dir.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

struct Extraction {
    Entry entry;
    std::string target;  // the canonical name: the entry's last name part in upper case
    std::unique_ptr<PendingFile> file;
};

// Every entry of the archive that is to be extracted, all checked before anything is written:
// kind, size, names that differ only in letter case (they would be one file), and the sum of
// the sizes against the caps and the free space of the directory they go to.
ArchiveResult select_packet_files(zip_t* archive, const std::string& dir, std::vector<Extraction>& selected) {
    zip_int64_t count = zip_get_num_entries(archive, 0);
    std::uint64_t total = 0;
    std::map<std::string, std::string> names;  // canonical name -> the entry's name
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name == nullptr) return zip_failure("entry " + std::to_string(i), zip_get_error(archive));
        std::string_view base = base_name(name);
        if (!is_packet_file(base)) continue;
        Extraction x{{static_cast<zip_uint64_t>(i), name, 0}, upper_case(base), nullptr};
        if (!is_messages_file(base) && !is_dos_index_name(base))
            return failure(ArchiveStatus::damaged, x.entry.name + ": not a name an index file can have");
        if (ArchiveResult checked = check_entry(archive, x.entry); !checked.ok()) return checked;
        if (auto [seen, added] = names.try_emplace(x.target, name); !added)
            return failure(ArchiveStatus::damaged, x.entry.name + ": the same file as entry " + seen->second);
        total += x.entry.size;
        if (total > max_extracted_total || selected.size() == max_extracted_files)
            return failure(ArchiveStatus::too_large, "packet files too large or too many");
        selected.push_back(std::move(x));
    }
    if (!names.contains("MESSAGES.DAT")) return failure(ArchiveStatus::no_entry, "no MESSAGES.DAT in the packet");
    if (const std::uint64_t free = free_space(dir.empty() ? "." : dir); total > free)
        return failure(ArchiveStatus::too_large, "packet files of " + std::to_string(total) + " bytes, " +
                                                     std::to_string(free) + " bytes free on the disk");
    return {};
}

// A directory of the program's own inside dir, for files on their way to their places; it is
// removed again when it goes (once the files in it have gone).
class UnpackFolder {
public:
    explicit UnpackFolder(const std::string& dir) {
        if (std::optional<std::string> made = make_temporary_folder(dir)) path_ = *made;
        else error_ = errno;
    }
    ~UnpackFolder() {
        if (!path_.empty()) ::rmdir(path_.c_str());
    }
    UnpackFolder(const UnpackFolder&) = delete;
    UnpackFolder& operator=(const UnpackFolder&) = delete;

    bool made() const { return !path_.empty(); }
    int error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int error_ = 0;
};

// The names in dir that differ from name only in letter case, name itself included.
std::vector<std::string> case_variants(const std::string& dir, std::string_view name) {
    std::vector<std::string> found;
    for (const std::string& entry : list_directory(dir).value_or(std::vector<std::string>{}))
        if (equal_ignoring_case(entry, name)) found.push_back(join_path(dir, entry));
    return found;
}

// Opens a file to read, not following a link at its last part, and only when it is an
// ordinary file.
ArchiveResult open_source(const std::string& path, std::optional<File>& file) {
    std::string link;
    file = File::open_beneath(directory_of(path), path, Access::read, &link);
    if (file) return {};
    if (!link.empty()) return failure(ArchiveStatus::link, link + " is a link: not opened");
    if (errno == EINVAL) return failure(ArchiveStatus::missing, path + ": not an ordinary file");
    return failure(ArchiveStatus::missing, system_reason(path, errno));
}

ArchiveResult open_named_entry(const File& file, std::string_view name, ArchivePtr& archive, Entry& entry) {
    if (ArchiveResult opened = open_archive(file, archive); !opened.ok()) return opened;
    std::string wanted(name);
    zip_int64_t index = zip_name_locate(archive.get(), wanted.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return failure(ArchiveStatus::no_entry, "no entry " + wanted);
    entry = {static_cast<zip_uint64_t>(index), wanted, 0};
    return check_entry(archive.get(), entry);
}

}  // namespace

ArchiveResult extract_packet_files(const std::string& archive_path) {
    std::optional<File> archive = File::open_existing(archive_path, Access::read);
    if (!archive) return open_failure(ZIP_ER_OPEN);
    return extract_packet_files(*archive);
}

ArchiveResult extract_packet_files(const File& archive_file, const std::function<ArchiveResult()>& before_placing) {
    const std::string dir;  // the current directory
    ArchivePtr archive;
    if (ArchiveResult opened = open_archive(archive_file, archive); !opened.ok()) return opened;
    std::optional<UnpackFolder> aside;  // goes after the files in it
    std::vector<Extraction> selected;
    if (ArchiveResult chosen = select_packet_files(archive.get(), dir, selected); !chosen.ok())
        return chosen;
    // Everything is written into a folder aside first; only when every entry came out whole
    // does any of it take the place of a file of the directory.
    aside.emplace(dir);
    if (!aside->made()) return failure(ArchiveStatus::write_failed, system_reason("unpacking folder", aside->error()));
    for (Extraction& x : selected) {
        x.file = std::make_unique<PendingFile>(aside->path());
        ArchiveResult written = stream_entry_to_file(archive.get(), x.entry, *x.file, x.target);
        if (!written.ok()) return written;
    }
    // A directory in a target's place would stop the moves half way through the set.
    std::vector<std::vector<std::string>> variants;
    for (const Extraction& x : selected) {
        variants.push_back(case_variants(dir, x.target));
        for (const std::string& v : variants.back()) {
            struct stat st {};
            if (lstat(v.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                return failure(ArchiveStatus::write_failed, v + ": a directory is in the way");
        }
    }
    if (before_placing) {
        if (ArchiveResult ready = before_placing(); !ready.ok()) return ready;
    }
    // Each file under its canonical name, with no other letter case of it left to be read.
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const std::string target = join_path(dir, selected[i].target);
        for (const std::string& v : variants[i])
            if (v != target) remove_file(v);
        if (!selected[i].file->commit(target))
            return failure(ArchiveStatus::write_failed, system_reason(target, selected[i].file->error()));
    }
    return {};
}

ArchiveResult copy_file(const std::string& source, const std::string& target) {
    std::optional<File> in;
    if (ArchiveResult opened = open_source(source, in); !opened.ok()) return opened;
    return copy_file(*in, source, target);
}

ArchiveResult copy_file(const File& in, const std::string& source, const std::string& target) {
    std::optional<std::int64_t> size = in.size();
    if (!size) return failure(ArchiveStatus::missing, system_reason(source, errno));
    PendingFile out(directory_of(target));
    if (!out.opened()) return failure(ArchiveStatus::write_failed, system_reason(target, out.error()));
    std::vector<std::uint8_t> buffer(chunk_size);
    std::uint64_t copied = 0;
    while (const std::size_t n = in.read_at(buffer, static_cast<std::int64_t>(copied))) {
        if (!out.write(std::span(reinterpret_cast<const char*>(buffer.data()), n)))
            return failure(ArchiveStatus::write_failed, system_reason(target, out.error()));
        copied += n;
    }
    if (copied != static_cast<std::uint64_t>(*size))
        return failure(ArchiveStatus::write_failed,
                       target + ": copy is " + std::to_string(copied) + " bytes, " + source +
                           " has " + std::to_string(*size));
    if (!out.finish() || !out.commit(target))
        return failure(ArchiveStatus::write_failed, system_reason(target, out.error()));
    return {};
}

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
        if (previous_) previous_identity_ = previous_->identity();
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
    std::int64_t previous_size() const {
        return previous_ ? previous_->size().value_or(0) : 0;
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
            st->size = static_cast<zip_uint64_t>(previous_size());
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&error_, data, length);
        case ZIP_SOURCE_FREE: return 0;
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t at = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(read_at_),
                                                                  static_cast<zip_uint64_t>(previous_size()), data,
                                                                  length, &error_);
            if (at < 0) return -1;
            read_at_ = at;
            return 0;
        }
        case ZIP_SOURCE_TELL: return read_at_;
        case ZIP_SOURCE_BEGIN_WRITE:
            written_ = write_at_ = writeback_from_ = 0;
            gathered_.clear();
            gathered_.reserve(gather_limit);
            temp_ = TempFile::create_in(directory_of(path_));
            if (!temp_) return fail(ZIP_ER_TMPOPEN, errno);
            return 0;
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
    zip_error_t error_;
    std::int64_t read_at_ = 0;
    std::optional<TempFile> temp_;
    std::vector<std::uint8_t> gathered_;  // written by libzip, not yet to the file
    std::int64_t write_at_ = 0, written_ = 0, writeback_from_ = 0;
    bool changed_ = false;
};

ArchiveResult pack_into(const std::string& archive_path, const File* previous, const std::string& file,
                        const std::string& entry_name) {
    // The file is read in large pieces (libzip asks for small ones), never through a link.
    std::optional<File> in = File::open_beneath(directory_of(file), file, Access::read);
    if (!in) return failure(ArchiveStatus::missing, file + ": not found");
    std::vector<char> read_buffer(1 << 20);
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
    zip_int64_t found = zip_name_locate(archive.get(), entry_name.c_str(), ZIP_FL_NOCASE);
    zip_uint64_t index = 0;
    if (found < 0) {
        zip_int64_t added = zip_file_add(archive.get(), entry_name.c_str(), data, ZIP_FL_ENC_GUESS);
        if (added < 0) {
            zip_source_free(data);
            return zip_failure("", zip_get_error(archive.get()));
        }
        index = static_cast<zip_uint64_t>(added);
    } else {
        index = static_cast<zip_uint64_t>(found);
        if (zip_file_replace(archive.get(), index, data, 0) != 0) {
            zip_source_free(data);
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
        if (ArchiveResult opened = open_source(archive_path, existing); !opened.ok()) return opened;
    }
    return pack_into(archive_path, existing ? &*existing : nullptr, file, entry_name);
}

ArchiveResult pack_file_over(const std::string& archive_path, const File* previous, const std::string& file,
                             const std::string& entry_name) {
    return pack_into(archive_path, previous, file, entry_name);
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
    std::optional<File> file;
    if (ArchiveResult opened = open_source(archive_path, file); !opened.ok()) return opened;
    return read_entry(*file, name, out);
}

ArchiveResult read_entry(const File& archive_file, std::string_view name, std::ostream& out) {
    ArchivePtr archive;
    Entry entry;
    if (ArchiveResult found = open_named_entry(archive_file, name, archive, entry); !found.ok())
        return found;
    auto sink = [&](std::span<const char> data) {
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        errno = EIO;
        return static_cast<bool>(out);
    };
    return stream_entry(archive.get(), entry, sink, "output stream");
}

ArchiveResult read_entry_to_file(const std::string& archive_path, std::string_view name,
                                 const std::string& target) {
    std::optional<File> source;
    if (ArchiveResult opened = open_source(archive_path, source); !opened.ok()) return opened;
    ArchivePtr archive;
    Entry entry;
    if (ArchiveResult found = open_named_entry(*source, name, archive, entry); !found.ok())
        return found;
    PendingFile file(directory_of(target));
    if (ArchiveResult written = stream_entry_to_file(archive.get(), entry, file, target);
        !written.ok())
        return written;
    if (!file.commit(target))
        return failure(ArchiveStatus::write_failed, system_reason(target, file.error()));
    return {};
}

}  // namespace norve
