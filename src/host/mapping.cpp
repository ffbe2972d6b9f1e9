/*
 * Maps a file's whole length once and gives the bytes out through an object that owns the mapping:
 * a move passes it on, the destructor unmaps it.
 */
#include "host/mapping.hpp"

#include <sys/mman.h>

#include <utility>

namespace norve {

std::optional<ReadOnlyMapping> ReadOnlyMapping::of(const File& file) {
    std::optional<std::int64_t> size = file.size();
    if (!size || *size < 0) return std::nullopt;
    // mmap refuses a length of zero, so an empty file becomes a null base, which the destructor
    // skips.
    if (*size == 0) return ReadOnlyMapping(nullptr, 0);
    void* base = mmap(nullptr, static_cast<std::size_t>(*size), PROT_READ, MAP_SHARED, file.descriptor(), 0);
    if (base == MAP_FAILED) return std::nullopt;
    return ReadOnlyMapping(static_cast<const std::uint8_t*>(base), static_cast<std::size_t>(*size));
}

ReadOnlyMapping::ReadOnlyMapping(ReadOnlyMapping&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), size_(std::exchange(other.size_, 0)) {}

// After the swap other holds this object's former mapping and unmaps it when destroyed.
ReadOnlyMapping& ReadOnlyMapping::operator=(ReadOnlyMapping&& other) noexcept {
    std::swap(base_, other.base_);
    std::swap(size_, other.size_);
    return *this;
}

ReadOnlyMapping::~ReadOnlyMapping() {
    if (base_ != nullptr) munmap(const_cast<std::uint8_t*>(base_), size_);
}

void ReadOnlyMapping::release(std::size_t from, std::size_t to) {
    if (to <= from || from >= size_) return;
    madvise(const_cast<std::uint8_t*>(bytes().subspan(from).data()), to - from, MADV_DONTNEED);
}

}  // namespace norve
