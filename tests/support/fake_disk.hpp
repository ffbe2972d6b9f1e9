#pragma once
// A disk in memory for the tests: files are byte strings by path. Each write takes at most a
// set number of bytes (a disk that takes writes in part), and one call, counted from 0 over
// every file operation, can be made to fail as a full disk fails (ENOSPC): an open or a create
// gives that error, a write takes nothing, a truncate or a size fails. Threads may share it.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/disk.hpp"

namespace norve::test {

class FakeDisk final : public Disk {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Each write takes at most this many bytes.
    void set_most_per_write(std::size_t most) { most_per_write_ = most; }
    // The call numbered `call` fails; none with nullopt.
    void fail_call(std::optional<std::uint64_t> call) { fail_at_ = call; }
    std::uint64_t calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    void put(const std::string& path, Bytes bytes) {
        std::lock_guard lock(mutex_);
        files_[path] = std::make_shared<Bytes>(std::move(bytes));
    }
    // What the file holds; none when there is no such file.
    std::optional<Bytes> bytes_of(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto found = files_.find(path);
        if (found == files_.end()) return std::nullopt;
        return *found->second;
    }
    std::map<std::string, Bytes> all() const {
        std::lock_guard lock(mutex_);
        std::map<std::string, Bytes> copy;
        for (const auto& [path, bytes] : files_) copy[path] = *bytes;
        return copy;
    }

    Result<std::unique_ptr<DiskFile>> create_beneath(std::string_view, std::string_view path) override {
        std::lock_guard lock(mutex_);
        if (failing()) return HostError{std::string(path), ENOSPC};
        auto [at, made] = files_.try_emplace(std::string(path), std::make_shared<Bytes>());
        if (!made) return HostError{std::string(path), EEXIST};
        return std::unique_ptr<DiskFile>(std::make_unique<Open>(*this, at->second));
    }
    Result<std::unique_ptr<DiskFile>> open_beneath(std::string_view, std::string_view path) override {
        std::lock_guard lock(mutex_);
        if (failing()) return HostError{std::string(path), ENOSPC};
        auto found = files_.find(std::string(path));
        if (found == files_.end()) return HostError{std::string(path), ENOENT};
        return std::unique_ptr<DiskFile>(std::make_unique<Open>(*this, found->second));
    }
    // The file of that path, made empty when there is none.
    std::unique_ptr<DiskFile> opened(File&, const std::string& path) override {
        std::lock_guard lock(mutex_);
        return std::make_unique<Open>(*this, files_.try_emplace(path, std::make_shared<Bytes>()).first->second);
    }
    bool remove(const std::string& path) override {
        std::lock_guard lock(mutex_);
        if (failing()) return false;
        return files_.erase(path) == 1;
    }

private:
    class Open final : public DiskFile {
    public:
        Open(FakeDisk& disk, std::shared_ptr<Bytes> bytes) : disk_(disk), bytes_(std::move(bytes)) {}

        std::size_t write(std::span<const std::uint8_t> bytes) override {
            std::lock_guard lock(disk_.mutex_);
            if (disk_.failing()) return 0;
            const std::size_t n = std::min(bytes.size(), disk_.most_per_write_);
            bytes_->insert(bytes_->end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            return n;
        }
        std::size_t read_at(std::span<std::uint8_t> bytes, std::int64_t offset) const override {
            std::lock_guard lock(disk_.mutex_);
            if (disk_.failing() || offset < 0 || static_cast<std::size_t>(offset) >= bytes_->size()) return 0;
            const std::size_t n = std::min(bytes.size(), bytes_->size() - static_cast<std::size_t>(offset));
            std::copy_n(bytes_->begin() + offset, n, bytes.begin());
            return n;
        }
        bool truncate(std::int64_t length) override {
            std::lock_guard lock(disk_.mutex_);
            if (disk_.failing() || length < 0) return false;
            bytes_->resize(static_cast<std::size_t>(length));
            return true;
        }
        std::optional<std::int64_t> size() const override {
            std::lock_guard lock(disk_.mutex_);
            if (disk_.failing()) return std::nullopt;
            return static_cast<std::int64_t>(bytes_->size());
        }

    private:
        FakeDisk& disk_;
        std::shared_ptr<Bytes> bytes_;  // stays while the file is open, as a removed file's does
    };

    // Counts a call; whether it is the one to fail (with mutex_ held).
    bool failing() const {
        const bool fail = fail_at_ == calls_++;
        if (fail) errno = ENOSPC;
        return fail;
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Bytes>> files_;
    std::size_t most_per_write_ = std::numeric_limits<std::size_t>::max();
    std::optional<std::uint64_t> fail_at_;
    mutable std::uint64_t calls_ = 0;
};

}  // namespace norve::test
