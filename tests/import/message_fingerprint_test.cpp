/*
 * Takes the fingerprint of one message as a baseline, then varies a single input at a time and
 * checks whether the result moves.
 */
#include "import/message_fingerprint.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace norve {
namespace {

TEST(MessageFingerprint, TellsMessagesApartByBoardHeaderFieldsAndText) {
    QwkHeader header{};
    for (std::size_t i = 0; i < header.size(); ++i) header[i] = static_cast<std::uint8_t>('A' + i % 26);
    const std::vector<std::uint8_t> text(256, 'x');
    const std::uint64_t print = message_fingerprint("ABC", header, text);
    EXPECT_EQ(message_fingerprint("ABC", header, text), print);
    EXPECT_NE(message_fingerprint("ABD", header, text), print);
    // A board name that is a prefix of the other must still give a different print.
    EXPECT_NE(message_fingerprint("AB", header, text), print);
    for (std::size_t at = 0; at < header.size(); ++at) {
        QwkHeader changed = header;
        // Flipping the lowest bit guarantees a changed byte, whatever letter stood there.
        changed[at] ^= 0x01;
        // The block count and the active flag do not tell one message from another.
        if (at >= qwk_field::block_count.offset && at < qwk_field::conference.offset) {
            EXPECT_EQ(message_fingerprint("ABC", changed, text), print) << at;
        } else {
            EXPECT_NE(message_fingerprint("ABC", changed, text), print) << at;
        }
    }
    // First byte, last byte of the first 128, and last byte of the text.
    for (std::size_t at : {std::size_t{0}, std::size_t{127}, std::size_t{255}}) {
        std::vector<std::uint8_t> changed = text;
        changed[at] = 'y';
        EXPECT_NE(message_fingerprint("ABC", header, changed), print) << at;
    }
    // Every byte is 'x', so only the length, 128 against 256, can tell these two apart.
    EXPECT_NE(message_fingerprint("ABC", header, std::span(text).first(128)), print);
}

}  // namespace
}  // namespace norve
