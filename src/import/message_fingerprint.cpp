#include "import/message_fingerprint.hpp"

namespace norve {

std::uint64_t message_fingerprint(std::string_view board, const QwkHeader& header, std::span<const std::uint8_t> text) {
    const std::span<const std::uint8_t> id(reinterpret_cast<const std::uint8_t*>(board.data()), board.size());
    std::uint64_t hash = mix_hash(fnv1a_start, id);
    hash = mix_hash(hash, std::span(header).first(qwk_field::block_count.offset));
    return mix_hash(hash, text);
}

}  // namespace norve
