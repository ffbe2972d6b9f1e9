#pragma once
// A disk that keeps a log of what reaches it: a FUSE file system of one file, "disk", whose
// bytes are an image held in memory. Every write it is given and every flush (the fsync that a
// loop device over the file turns a cache flush into) is appended to the log, in the order the
// kernel hands them over, a write as the 4 KiB blocks it covers. The file is opened for direct I/O, so no page cache of its own
// reorders or merges what the loop device writes.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>

namespace norve::test {

struct DiskEvent {
    bool flush = false;  // a flush: every write before it is on the disk
    std::uint64_t offset = 0;
    std::string bytes;  // what a write put there
};

class LoggedDisk {
public:
    static constexpr std::size_t block_size = 4096;

    // Serves image at mount_point/disk; ok() tells whether the file system could be mounted.
    LoggedDisk(std::vector<char> image, const std::filesystem::path& mount_point)
        : image_(std::move(image)), mount_point_(mount_point) {
        fuse_operations ops{};
        ops.getattr = getattr;
        ops.readdir = readdir;
        ops.open = open;
        ops.read = read;
        ops.write = write;
        ops.fsync = fsync;
        char name[] = "norve-logged-disk";
        char* argv[] = {name, nullptr};
        fuse_args args = FUSE_ARGS_INIT(1, argv);
        fuse_ = fuse_new(&args, &ops, sizeof ops, this);
        fuse_opt_free_args(&args);
        if (fuse_ == nullptr) return;
        std::filesystem::create_directories(mount_point_);
        if (fuse_mount(fuse_, mount_point_.c_str()) != 0) {
            fuse_destroy(fuse_);
            fuse_ = nullptr;
            return;
        }
        thread_ = std::thread([this] { fuse_loop(fuse_); });
    }
    ~LoggedDisk() {
        if (fuse_ == nullptr) return;
        // Unmounted, the kernel ends the connection and the loop sees it; then the session goes.
        ::umount2(mount_point_.c_str(), MNT_DETACH);
        thread_.join();
        fuse_unmount(fuse_);
        fuse_destroy(fuse_);
    }
    LoggedDisk(const LoggedDisk&) = delete;
    LoggedDisk& operator=(const LoggedDisk&) = delete;

    bool ok() const { return fuse_ != nullptr; }
    std::filesystem::path file() const { return mount_point_ / "disk"; }

    std::vector<DiskEvent> log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    static LoggedDisk& self() { return *static_cast<LoggedDisk*>(fuse_get_context()->private_data); }
    static bool is_disk(const char* path) { return std::strcmp(path, "/disk") == 0; }

    static int getattr(const char* path, struct stat* st, fuse_file_info*) {
        *st = {};
        if (std::strcmp(path, "/") == 0) {
            st->st_mode = S_IFDIR | 0755;
            st->st_nlink = 2;
            return 0;
        }
        if (!is_disk(path)) return -ENOENT;
        st->st_mode = S_IFREG | 0600;
        st->st_nlink = 1;
        st->st_size = static_cast<off_t>(self().image_.size());
        return 0;
    }
    static int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                       fuse_readdir_flags) {
        if (std::strcmp(path, "/") != 0) return -ENOENT;
        for (const char* name : {".", "..", "disk"}) fill(buffer, name, nullptr, 0, fuse_fill_dir_flags{});
        return 0;
    }
    static int open(const char* path, fuse_file_info* info) {
        if (!is_disk(path)) return -ENOENT;
        info->direct_io = 1;
        return 0;
    }
    static int read(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info*) {
        LoggedDisk& disk = self();
        std::lock_guard lock(disk.mutex_);
        const auto at = static_cast<std::size_t>(offset);
        if (at >= disk.image_.size()) return 0;
        size = std::min(size, disk.image_.size() - at);
        std::memcpy(buffer, disk.image_.data() + at, size);
        return static_cast<int>(size);
    }
    static int write(const char*, const char* bytes, std::size_t size, off_t offset, fuse_file_info*) {
        LoggedDisk& disk = self();
        std::lock_guard lock(disk.mutex_);
        const auto at = static_cast<std::size_t>(offset);
        if (at > disk.image_.size() || size > disk.image_.size() - at) return -ENOSPC;
        std::memcpy(disk.image_.data() + at, bytes, size);
        // Logged block by block: a disk may take some blocks of a write and not the others.
        for (std::size_t done = 0; done < size;) {
            const std::size_t piece = std::min(size - done, block_size - (at + done) % block_size);
            disk.log_.push_back({false, at + done, std::string(bytes + done, piece)});
            done += piece;
        }
        return static_cast<int>(size);
    }
    static int fsync(const char*, int, fuse_file_info*) {
        LoggedDisk& disk = self();
        std::lock_guard lock(disk.mutex_);
        disk.log_.push_back({true, 0, {}});
        return 0;
    }

    std::vector<char> image_;
    std::filesystem::path mount_point_;
    fuse* fuse_ = nullptr;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<DiskEvent> log_;
};

}  // namespace norve::test
