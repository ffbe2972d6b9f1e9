/*
 * Runs one FNV-1a hash through the board, the header and the text in turn; another order would
 * give other values, and fingerprints recorded earlier would no longer match.
 */
#include "import/message_fingerprint.hpp"

namespace norve {

std::uint64_t message_fingerprint(std::string_view board, const QwkHeader& header, std::span<const std::uint8_t> text) {
    const std::span<const std::uint8_t> id(reinterpret_cast<const std::uint8_t*>(board.data()), board.size());
    const std::span<const std::uint8_t> fields(header);
    // One gap leaves out both fields, from the block count's first byte through the active flag's
    // last.
    const std::size_t counted_from = qwk_field::block_count.offset;
    const std::size_t counted_to = qwk_field::active_flag.offset + qwk_field::active_flag.size;
    std::uint64_t hash = mix_hash(fnv1a_start, id);
    hash = mix_hash(hash, fields.first(counted_from));
    hash = mix_hash(hash, fields.subspan(counted_to));
    return mix_hash(hash, text);
}

}  // namespace norve
