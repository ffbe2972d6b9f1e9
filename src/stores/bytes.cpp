/*
 * Converts between raw bytes and numbers or text, and hashes byte runs. Numbers are put together
 * byte by byte, so the result does not depend on the machine's byte order or on alignment. The
 * number functions do not check the offset; the caller's span must hold all the bytes.
 */
#include "stores/bytes.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace norve {

std::uint16_t get_u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void put_u16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    // Goes from the highest byte down; i runs from 4 to 1 because an unsigned index could not drop
    // below 0 to end the loop.
    for (std::size_t i = 4; i > 0; --i) value = value << 8 | bytes[offset + i - 1];
    return value;
}

void put_u32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t get_u64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return get_u32(bytes, offset) | std::uint64_t{get_u32(bytes, offset + 4)} << 32;
}

void put_u64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value) {
    put_u32(bytes, offset, static_cast<std::uint32_t>(value));
    put_u32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

std::uint64_t fnv1a(std::uint64_t hash, std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ULL;
    return hash;
}

std::uint64_t mix_hash(std::uint64_t hash, std::span<const std::uint8_t> bytes) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ULL;
    auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ word) * multiplier;
        // Multiplying carries bits only upwards; this brings the high half back into the low one.
        hash ^= hash >> 32;
    };
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word = 0;
        for (std::size_t i = 8; i > 0; --i) word = word << 8 | bytes[at + i - 1];
        mix(word);
    }
    for (; at < bytes.size(); ++at) mix(bytes[at]);
    // Eleven bytes are mixed as one word, three single bytes and the length 11. Because of the
    // length, hashing a text in two calls differs from hashing it in one.
    mix(bytes.size());
    return hash;
}

std::string_view text_field(std::span<const std::uint8_t> field) {
    // Without a NUL the whole field is the text. The view points into the field and must not
    // outlive it.
    const std::size_t length = static_cast<std::size_t>(std::ranges::find(field, 0) - field.begin());
    return {reinterpret_cast<const char*>(field.data()), length};
}

void put_padded_text(std::span<std::uint8_t> field, std::string_view text) {
    const std::size_t n = std::min(text.size(), field.size());
    std::copy_n(text.begin(), n, field.begin());
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), ' ');
}

void put_padded_number(std::span<std::uint8_t> field, unsigned value) {
    // Sixteen characters hold any 32-bit value, so to_chars cannot run out of room here.
    std::array<char, 16> digits;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    put_padded_text(field, std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

}  // namespace norve
