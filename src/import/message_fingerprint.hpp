#pragma once
// What tells a packet's message from every other for the record of messages an area received:
// the remote board, the header's fields in front of the block count (status, number, date,
// time, to, from, subject, password and reference) and the text blocks. The conference is
// left out, so a message cross-posted into two conferences of one area is stored once.
#include <cstdint>
#include <span>
#include <string_view>

#include "stores/qwk_header.hpp"

namespace norve {

std::uint64_t message_fingerprint(std::string_view board, const QwkHeader& header, std::span<const std::uint8_t> text);

}  // namespace norve
