/*
 * Puts the host's files behind the Disk interface: an open or create goes through adopt, which
 * hands on the error or moves the File into a HostFile that owns it.
 */
#include "host/disk.hpp"

#include "host/fs.hpp"

namespace norve {
namespace {

class HostDisk final : public Disk {
public:
    Result<std::unique_ptr<DiskFile>> create_beneath(std::string_view dir, std::string_view path) override {
        return adopt(File::create_beneath(dir, path, Access::append));
    }
    Result<std::unique_ptr<DiskFile>> open_beneath(std::string_view dir, std::string_view path) override {
        return adopt(File::open_beneath(dir, path, Access::append));
    }
    // This HostFile only points at the caller's File, which must outlive it.
    std::unique_ptr<DiskFile> opened(File& file, const std::string&) override { return std::make_unique<HostFile>(file); }
    bool remove(const std::string& path) override { return remove_file(path); }

private:
    static Result<std::unique_ptr<DiskFile>> adopt(Result<File> file) {
        if (!file) return file.error();
        return std::unique_ptr<DiskFile>(std::make_unique<HostFile>(std::move(*file)));
    }
};

}  // namespace

std::size_t write_all(DiskFile& file, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t n = file.write(bytes.subspan(done));
        // A write of zero bytes ends the loop, which would otherwise spin on a full disk; the
        // caller sees a count below bytes.size().
        if (n == 0) break;
        done += n;
    }
    return done;
}

Disk& host_disk() {
    static HostDisk disk;
    return disk;
}

}  // namespace norve
