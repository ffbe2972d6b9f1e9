#include "import/messages_dat.hpp"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace norve {
namespace {

constexpr std::size_t window = 2 * 1024 * 1024;

std::size_t page_below(std::size_t offset) { return offset & ~(std::size_t{4096} - 1); }

}  // namespace

std::optional<MessagesDat> MessagesDat::map(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 0) return std::nullopt;
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) return MessagesDat(nullptr, 0);
    void* base = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) return std::nullopt;
    return MessagesDat(static_cast<const std::uint8_t*>(base), size);
}

MessagesDat::MessagesDat(MessagesDat&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), size_(std::exchange(other.size_, 0)),
      resident_from_(other.resident_from_) {}

MessagesDat& MessagesDat::operator=(MessagesDat&& other) noexcept {
    std::swap(base_, other.base_);
    std::swap(size_, other.size_);
    std::swap(resident_from_, other.resident_from_);
    return *this;
}

MessagesDat::~MessagesDat() {
    if (base_ != nullptr) munmap(const_cast<std::uint8_t*>(base_), size_);
}

std::span<const std::uint8_t> MessagesDat::at(std::size_t offset, std::size_t length) {
    if (offset >= size_) return {};
    const std::span<const std::uint8_t> all(base_, size_);
    const std::size_t page = page_below(offset);
    if (page < resident_from_) {
        resident_from_ = page;  // a new pass from the front
    } else if (page - resident_from_ > window) {
        madvise(const_cast<std::uint8_t*>(all.subspan(resident_from_).data()), page - resident_from_, MADV_DONTNEED);
        resident_from_ = page;
    }
    return all.subspan(offset, std::min(length, size_ - offset));
}

}  // namespace norve
