#pragma once
// 128-byte blocks and records as raw bytes: little-endian numbers and ASCII fields at fixed
// offsets, read and written through spans so that nothing reaches past a field's own area.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace norve {

constexpr std::size_t block_size = 128;
using Block = std::array<std::uint8_t, block_size>;

// The bytes with a meaning of their own in QWK blocks, GT records and message files.
constexpr std::uint8_t qwk_line_end = 0xE3;     // ends a line in a QWK text block
constexpr std::uint8_t qwk_alive_flag = 0xE1;   // active_flag of a message that is alive
constexpr std::uint8_t marker_byte = 0x18;      // first byte of a message file's marker line
constexpr std::uint8_t end_of_text = 0x1A;      // ends what a text file lets be read
constexpr std::uint8_t status_exchanged = 18;   // GT status of a message imported or exported

// A field of a block: where it starts and how many bytes it has.
struct Field {
    std::size_t offset;
    std::size_t size;
};

inline std::span<std::uint8_t> field_bytes(Block& block, Field field) {
    return std::span<std::uint8_t>(block).subspan(field.offset, field.size);
}
inline std::span<const std::uint8_t> field_bytes(const Block& block, Field field) {
    return std::span<const std::uint8_t>(block).subspan(field.offset, field.size);
}

std::uint16_t get_u16(std::span<const std::uint8_t> bytes, std::size_t offset);
void put_u16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value);
std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t offset);
void put_u32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);
std::uint64_t get_u64(std::span<const std::uint8_t> bytes, std::size_t offset);
void put_u64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value);

// FNV-1a, 64 bits: fnv1a(fnv1a_start, bytes), or carried on over further bytes.
constexpr std::uint64_t fnv1a_start = 0xcbf29ce484222325ULL;
std::uint64_t fnv1a(std::uint64_t hash, std::span<const std::uint8_t> bytes);

// A 64-bit hash that takes the bytes eight at a time, for long texts: mix_hash(start, bytes), or
// carried on over further bytes. Its values are kept in files, so they never change.
std::uint64_t mix_hash(std::uint64_t hash, std::span<const std::uint8_t> bytes);

// The text of a field: its bytes up to the first NUL, never past the field's last byte.
std::string_view text_field(std::span<const std::uint8_t> field);

// The text cut to the field's size and filled up with blanks ("%-Ns"); no NUL is written.
void put_padded_text(std::span<std::uint8_t> field, std::string_view text);

// The number in decimal, left-aligned and filled up with blanks ("%-Nu"); no NUL is written.
void put_padded_number(std::span<std::uint8_t> field, unsigned value);

}  // namespace norve
