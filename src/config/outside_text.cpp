/*
 * Replaces control bytes one for one, so the text keeps its length.
 */
#include "config/outside_text.hpp"

namespace norve {

std::string outside_text(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        // Where char is signed, bytes from 0x80 would otherwise compare as negative and become
        // "?".
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return shown;
}

}  // namespace norve
