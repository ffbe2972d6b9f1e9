#pragma once
// What the fuzz targets share: a quiet front end, a work folder inside a fence folder that
// every input starts from empty, checks that abort (so libFuzzer keeps the input) when an
// invariant breaks, and a conference line's import into an area.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "console/front_end.hpp"
#include "console/window.hpp"
#include "host/file.hpp"
#include "import/conference_import.hpp"
#include "import/messages_dat.hpp"
#include "import/packet_index.hpp"
#include "stores/bytes.hpp"
#include "stores/qwk_header.hpp"

namespace norve::fuzz {

namespace fs = std::filesystem;

inline void check(bool holds, const char* invariant) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

// Shows nothing and never waits: the runs report into the virtual screen only.
class QuietFrontEnd final : public FrontEnd {
public:
    void present(const Screen&) override {}
    std::optional<std::uint16_t> poll_key(int) override { return std::nullopt; }
    std::uint16_t wait_key() override { return 0x011B; }
    void echo_status(std::string_view) override {}
    bool pauses_wait() const override { return false; }
    void suspend() override {}
    void resume() override {}
    void shutdown() override {}
};

// <base>/norve-fuzz-XXXXXX/work, made current. The fence folder holds nothing but the work
// folder, so anything written outside the work folder (a path that climbs out) shows there.
// The base is the memory file system /dev/shm where there is one, so that no input waits on a
// disk for the syncs of the runs; else the temporary folder.
class WorkFolder {
public:
    static WorkFolder& get() {
        static WorkFolder folder;
        return folder;
    }

    // Empties the work folder (unless the input before emptied it with take_contents) and
    // makes it current again.
    void clear() {
        fs::current_path(work_);
        if (!emptied_) remove_work(nullptr);
        emptied_ = false;
        reset_console();
    }

    // Nothing has appeared beside the work folder.
    void check_fence() const {
        std::size_t entries = 0;
        const int fence = open(fence_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        check(fence >= 0, "the fence folder opens");
        for_each_entry(fence, [&](std::string_view, unsigned char) {
            ++entries;
            return true;
        });
        close(fence);
        check(entries == 1, "nothing is written outside the work folder");
    }

    // Every file and folder in the work folder, as paths relative to it.
    std::set<std::string> contents() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(work_))
            names.insert(entry.path().lexically_relative(work_).string());
        return names;
    }

    // The same, each removed once seen: an input's last look into the work folder, which
    // spares the next input's clear a walk of its own.
    std::set<std::string> take_contents() {
        std::set<std::string> names;
        emptied_ = remove_work(&names);
        return names;
    }

    const fs::path& path() const { return work_; }

private:
    WorkFolder() {
        // The local time zone named, as the system's own: glibc then reads it once, where with
        // TZ unset it looks at /etc/localtime again at every conversion of a time.
        setenv("TZ", ":/etc/localtime", 0);
        std::string pattern = (base_folder() / "norve-fuzz-XXXXXX").string();
        fence_ = mkdtemp(pattern.data());
        work_ = fence_ / "work";
        fs::create_directories(work_);
        install_front_end(std::make_unique<QuietFrontEnd>());
        clear();
    }
    // At the end of the process, the fence folder goes with all in it.
    ~WorkFolder() {
        std::error_code ec;
        fs::current_path(fence_.parent_path(), ec);
        fs::remove_all(fence_, ec);
    }

    // Calls f(name, type) for each entry of the open folder dir but . and .., until f returns
    // false; the type is the entry's DT_ value. Read straight into a buffer on the stack: an
    // input's few entries in one call, no directory stream allocated per folder.
    template <typename F>
    static bool for_each_entry(int dir, F&& f) {
        alignas(dirent64) char buffer[4096];
        for (ssize_t got; (got = getdents64(dir, buffer, sizeof buffer)) > 0;) {
            for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                const std::string_view name(entry->d_name);
                if (name == "." || name == "..") continue;
                if (!f(name, entry->d_type)) return false;
            }
        }
        return true;
    }

    bool remove_work(std::set<std::string>* names) const {
        const int work = open(work_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (work < 0) return false;
        const bool removed = remove_beneath(work, "", names);
        close(work);
        return removed;
    }

    // Removes everything in the open folder dir, a folder after what it holds, each through
    // its folder's descriptor, and notes each path (prefix, relative to the work folder, and
    // its name) in names when given; false when anything stayed.
    static bool remove_beneath(int dir, const std::string& prefix, std::set<std::string>* names) {
        bool removed = true;
        for_each_entry(dir, [&](std::string_view name, unsigned char type) {
            const std::string entry(name);
            const std::string path = prefix.empty() ? entry : prefix + "/" + entry;
            if (names) names->insert(path);
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) type = DT_DIR;
            }
            if (type == DT_DIR) {
                const int sub = openat(dir, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) {
                    removed = remove_beneath(sub, path, names) && removed;
                    close(sub);
                } else {
                    removed = false;
                }
            }
            removed = unlinkat(dir, entry.c_str(), type == DT_DIR ? AT_REMOVEDIR : 0) == 0 && removed;
            return true;
        });
        return removed;
    }

    static fs::path base_folder() {
        struct statfs info;
        if (statfs("/dev/shm", &info) == 0 && info.f_type == TMPFS_MAGIC && access("/dev/shm", W_OK) == 0)
            return "/dev/shm";
        return fs::temp_directory_path();
    }

    fs::path fence_;
    fs::path work_;
    bool emptied_ = false;
};

// A new file with the bytes, and the bytes of a file: through the program's own files, each
// in one write or one read.
inline void write_new_file(const std::string& path, std::string_view bytes) {
    Result<File> file = File::create_new(path);
    check(file && file->write(bytes_of(bytes)) == bytes.size(), "the input's files are written");
}

inline std::string file_bytes(const std::string& path) {
    Result<File> file = File::open_existing(path, Access::read);
    check(static_cast<bool>(file), "the file to look into opens");
    std::string bytes(static_cast<std::size_t>(file->size().value_or(0)), '\0');
    bytes.resize(file->read_at(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()), 0));
    return bytes;
}

// The conference's messages of a MESSAGES.DAT imported into the area as a conference line
// imports them: the area opened, the messages converted and written, the area settled. The
// file is written into the work folder as MESSAGES.DAT first; one that cannot be mapped (an
// empty one) imports nothing. False when the import met a fatal ending.
inline bool import_conference(std::string_view dat, std::uint16_t conference, const char* area_dir) {
    write_new_file("MESSAGES.DAT", dat);
    Result<File> file = File::open_existing("MESSAGES.DAT", Access::read);
    check(file.has_value(), "MESSAGES.DAT opens");
    std::optional<MessagesDat> mapped = MessagesDat::map(*file);
    if (!mapped) return true;
    const PacketIndex index(*mapped);
    ConferenceEntry entry;
    entry.bbs_id.assign("ABC");
    entry.conference_number = conference;
    entry.area_dir.assign(area_dir);
    static const Tagline tagline("Fuzz Board");
    ConferenceImport import(entry, nullptr, tagline);
    if (import.open_area()) return false;
    std::optional<RunEnding> met;
    index.scan(*mapped, conference,
               [&](std::uint32_t block, const Block& header, std::int16_t count, std::span<const std::uint8_t> text) {
                   const Converted converted = import.convert(block, header, count, text);
                   if (const RunEnding* ending = std::get_if<RunEnding>(&converted)) met = *ending;
                   return converted == Converted(Scan::goes_on);
               });
    if (import.close_writing(met)) return false;
    import.area().settle(import.area().sync_file_system());
    return true;
}

// A file as a text read gives it: CR LF comes back as LF, and a 0x1A byte ends it.
inline std::string text_form(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        text += bytes[i];
    }
    return text;
}

inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline unsigned u16_at(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint8_t>(bytes[offset]) | static_cast<unsigned>(static_cast<std::uint8_t>(bytes[offset + 1])) << 8;
}

inline unsigned record_number(std::string_view record) { return u16_at(record, 1); }

inline QwkHeader block_at(std::string_view bytes, std::size_t offset) {
    QwkHeader block{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), block_size, block.begin());
    return block;
}

// A reply file's messages, as its headers' block counts divide it: the header offsets. Checks
// that the file is whole blocks and that every count covers blocks that are there.
inline std::vector<std::size_t> reply_messages(std::string_view reply) {
    check(reply.size() % block_size == 0 && !reply.empty(), "the reply file is whole 128-byte blocks");
    std::vector<std::size_t> headers;
    for (std::size_t at = block_size; at < reply.size();) {
        QwkHeader header = block_at(reply, at);
        // Written as a 16-bit unsigned number: a message of up to 65,535 blocks.
        const std::uint16_t count = static_cast<std::uint16_t>(parse_block_count(header));
        check(count >= 2, "every reply header counts itself and at least one text block");
        check(header[qwk_field::active_flag.offset] == qwk_alive_flag, "every reply header is finished");
        std::size_t end = at + static_cast<std::size_t>(count) * block_size;
        check(end <= reply.size(), "every header's block count matches the blocks behind it");
        // The last block of a message ends with its tagline's 0xE3 and blank fill only.
        std::string_view last = reply.substr(end - block_size, block_size);
        std::size_t kept = last.find_last_not_of(' ');
        check(kept != std::string_view::npos && static_cast<std::uint8_t>(last[kept]) == qwk_line_end,
              "every message ends with the tagline's line end and blank fill");
        headers.push_back(at);
        at = end;
    }
    return headers;
}

}  // namespace norve::fuzz
