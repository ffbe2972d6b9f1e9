#include "stores/bytes.hpp"

#include <cstdio>

namespace norve {

std::uint16_t get_u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void put_u16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::string_view text_field(std::span<const std::uint8_t> field) {
    std::size_t length = 0;
    while (length < field.size() && field[length] != 0) ++length;
    return {reinterpret_cast<const char*>(field.data()), length};
}

void put_padded_text(std::span<std::uint8_t> field, std::string_view text) {
    for (std::size_t i = 0; i < field.size(); ++i)
        field[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

void put_padded_number(std::span<std::uint8_t> field, unsigned value) {
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%u", value);
    put_padded_text(field, std::string_view(digits, static_cast<std::size_t>(n)));
}

}  // namespace norve
