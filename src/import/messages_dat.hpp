#pragma once
// An unpacked MESSAGES.DAT, mapped read-only, so that walking it and reading each message
// costs no system call. Only a small window of it stays in the process's memory: pages more
// than a window behind the place read last are let go again, whatever the file's size.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "host/mapping.hpp"

namespace norve {

class MessagesDat {
public:
    // The file as it is now (the mapping stays valid once it is closed); none when it cannot
    // be mapped.
    static std::optional<MessagesDat> map(const File& file);

    std::size_t size() const { return mapping_.bytes().size(); }
    // Up to `length` bytes from offset, fewer where the file ends (none beyond it).
    std::span<const std::uint8_t> at(std::size_t offset, std::size_t length);

private:
    explicit MessagesDat(ReadOnlyMapping mapping) : mapping_(std::move(mapping)) {}

    ReadOnlyMapping mapping_;
    std::size_t resident_from_ = 0;  // pages below this are not in memory
};

}  // namespace norve
