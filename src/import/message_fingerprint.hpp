#pragma once
// What tells a packet's message from every other for the record of messages an area received:
// the remote board, the header's fields (status, number, date, time, to, from, subject,
// password, reference, conference) and the text blocks. The block count and the active flag
// are left out: the text blocks tell the one, and a door may set the other either way.
#include <cstdint>
#include <span>
#include <string_view>

#include "stores/qwk_header.hpp"

namespace norve {

std::uint64_t message_fingerprint(std::string_view board, const QwkHeader& header, std::span<const std::uint8_t> text);

}  // namespace norve
