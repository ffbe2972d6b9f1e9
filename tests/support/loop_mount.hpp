#pragma once
// An ext4 file system in an image file, mounted through a loop device for as long as the
// object lives (root only): mounting replays its journal, as the first mount after a power
// cut would. make_ext4 makes such an image.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support/run_binary.hpp"

namespace norve::test {

// Where mkfs.ext4 is, or empty.
inline std::string mkfs_ext4() {
    for (const char* path : {"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

// A file of size bytes holding an empty ext4 file system of 4 KiB blocks, its inode tables and
// journal written out now (so that no kernel thread writes them later); empty when made, else
// what went wrong.
inline std::string make_ext4(const std::filesystem::path& image, std::uintmax_t size) {
    std::filesystem::remove(image);
    { std::ofstream(image, std::ios::binary); }
    std::filesystem::resize_file(image, size);
    RunResult made = run_program(mkfs_ext4(), {"-q", "-F", "-b", "4096", "-E",
                                               "nodiscard,lazy_itable_init=0,lazy_journal_init=0", image.string()},
                                 [] { dup2(1, 2); });
    return made.exit_code == 0 ? std::string() : "mkfs.ext4 failed: " + made.output;
}

class Ext4Mount {
public:
    Ext4Mount(const std::filesystem::path& image, const std::filesystem::path& mount_point)
        : mount_point_(mount_point) {
        std::filesystem::create_directories(mount_point);
        const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        if (backing < 0) {
            failed("cannot open " + image.string());
            return;
        }
        attach(backing);
        ::close(backing);
        if (loop_ < 0) return;
        if (::mount(device_.c_str(), mount_point.c_str(), "ext4", 0, nullptr) != 0) {
            failed("cannot mount " + device_ + " on " + mount_point.string());
            return;
        }
        mounted_ = true;
    }
    ~Ext4Mount() {
        if (mounted_ && ::umount2(mount_point_.c_str(), 0) != 0) ::umount2(mount_point_.c_str(), MNT_DETACH);
        if (loop_ >= 0) {
            ::ioctl(loop_, LOOP_CLR_FD, 0);
            ::close(loop_);
        }
    }
    Ext4Mount(const Ext4Mount&) = delete;
    Ext4Mount& operator=(const Ext4Mount&) = delete;

    // Empty when mounted, else what went wrong; denied() when it is the system that says no.
    const std::string& error() const { return error_; }
    bool denied() const { return errno_ == EPERM || errno_ == EACCES || errno_ == ENODEV || errno_ == ENOENT; }

private:
    void failed(const std::string& what) {
        errno_ = errno;
        error_ = what + ": " + std::strerror(errno_);
    }

    // Takes a free loop device for the file; another test may take the same one first.
    void attach(int backing) {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) {
            failed("cannot open /dev/loop-control");
            return;
        }
        for (int attempt = 0; attempt < 50 && loop_ < 0; ++attempt) {
            const int n = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (n < 0) {
                failed("no free loop device");
                break;
            }
            device_ = "/dev/loop" + std::to_string(n);
            // A container's /dev may lack the node of a device the kernel has just made.
            if (::access(device_.c_str(), F_OK) != 0)
                ::mknod(device_.c_str(), S_IFBLK | 0660, makedev(7, static_cast<unsigned>(n)));
            const int loop = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
            if (loop < 0) {
                failed("cannot open " + device_);
                break;
            }
            loop_config config{};
            config.fd = static_cast<std::uint32_t>(backing);
            if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0) {
                loop_ = loop;
                break;
            }
            const int error = errno;
            ::close(loop);
            if (error != EBUSY) {
                errno = error;
                failed("cannot set up " + device_);
                break;
            }
        }
        ::close(control);
    }

    std::filesystem::path mount_point_;
    std::string device_;
    int loop_ = -1;
    bool mounted_ = false;
    int errno_ = 0;
    std::string error_;
};

}  // namespace norve::test
