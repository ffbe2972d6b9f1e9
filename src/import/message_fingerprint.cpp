#include "import/message_fingerprint.hpp"

namespace norve {

std::uint64_t message_fingerprint(std::string_view board, const QwkHeader& header, std::span<const std::uint8_t> text) {
    const std::span<const std::uint8_t> id(reinterpret_cast<const std::uint8_t*>(board.data()), board.size());
    // The board's id ends at a NUL byte, which no id holds, so "AB" + "C..." is not "ABC" + "...".
    const std::uint8_t end_of_id = 0;
    std::uint64_t hash = fnv1a(fnv1a(fnv1a_start, id), std::span(&end_of_id, 1));
    hash = fnv1a(hash, std::span(header).first(qwk_field::block_count.offset));
    return fnv1a(hash, text);
}

}  // namespace norve
