#pragma once
// A file mapped read-only, so that reading it costs no system call. The mapping stays valid
// once the file is closed; pages let go are read again when next touched.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "host/file.hpp"

namespace norve {

class ReadOnlyMapping {
public:
    // The file as it is now; none when it cannot be mapped.
    static std::optional<ReadOnlyMapping> of(const File& file);

    ReadOnlyMapping(ReadOnlyMapping&& other) noexcept;
    ReadOnlyMapping& operator=(ReadOnlyMapping&& other) noexcept;
    ReadOnlyMapping(const ReadOnlyMapping&) = delete;
    ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;
    ~ReadOnlyMapping();

    std::span<const std::uint8_t> bytes() const { return {base_, size_}; }
    // Lets the process's memory drop the pages of [from, to); from is a page boundary.
    void release(std::size_t from, std::size_t to);

private:
    ReadOnlyMapping(const std::uint8_t* base, std::size_t size) : base_(base), size_(size) {}

    const std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace norve
