/*
 * Hands out views into the mapped file and moves resident_from_ along with the reads, releasing
 * the pages behind.
 */
#include "import/messages_dat.hpp"

#include <algorithm>

namespace norve {
namespace {

constexpr std::size_t window = 2 * 1024 * 1024;

// Clears the low 12 bits: offset 10000 gives 8192.
std::size_t page_below(std::size_t offset) { return offset & ~(std::size_t{4096} - 1); }

}  // namespace

std::optional<MessagesDat> MessagesDat::map(const File& file) {
    std::optional<ReadOnlyMapping> mapping = ReadOnlyMapping::of(file);
    if (!mapping) return std::nullopt;
    return MessagesDat(std::move(*mapping));
}

std::span<const std::uint8_t> MessagesDat::at(std::size_t offset, std::size_t length) {
    const std::span<const std::uint8_t> all = mapping_.bytes();
    if (offset >= all.size()) return {};
    const std::size_t page = page_below(offset);
    if (page < resident_from_) {
        resident_from_ = page;  // a new pass from the front
    } else if (page - resident_from_ > window) {
        // With resident_from_ at 0, a read at 3 MiB releases all below it, while one at 1 MiB
        // releases nothing.
        mapping_.release(resident_from_, page);
        resident_from_ = page;
    }
    // Compares with what remains, so a huge length cannot overflow a sum.
    return all.subspan(offset, std::min(length, all.size() - offset));
}

}  // namespace norve
