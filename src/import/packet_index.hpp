#pragma once
// Where each conference's messages stand in an unpacked MESSAGES.DAT, so that a board's
// conference lines each read only their own messages instead of the whole file. Two walks make
// it: the first counts how many bytes each conference's messages take, the second notes where
// they begin, all in one array grouped by conference: from one of a conference's header blocks
// to its next, seven bits a byte, the lowest first, the top bit set in all but the last (a
// byte or two a message mostly). The index notes at most `limit` messages, keeping memory
// small whatever the packet's size; the scans still under way where it stopped go on from
// there through the file itself.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "import/message_walk.hpp"

namespace norve {

class PacketIndex {
public:
    static constexpr std::size_t default_limit = 1'000'000;

    explicit PacketIndex(MessagesDat& dat, std::size_t limit = default_limit);

    // Visits the conference's messages in the order a scan of the whole file meets them, until
    // the scan ends or visit returns false.
    void scan(MessagesDat& dat, std::uint16_t conference, const MessageVisitor& visit) const;

private:
    // The header blocks of a conference's messages, in file order, are noted in steps_ from
    // begin up to end, each as the step from the one before (from block 0 for the first).
    struct Noted {
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
        std::uint32_t last = 0;  // while the index is made: the header block noted last
    };
    // Conference c's place is entry c % 256 of table c / 256; a table is made only when one of
    // its conferences has a message, so that a packet of a few conferences costs a few tables.
    using Table = std::array<Noted, 256>;
    Noted& noted(std::uint16_t conference);
    const Noted* find(std::uint16_t conference) const;

    std::array<std::unique_ptr<Table>, 256> tables_;
    std::vector<std::uint8_t> steps_;
    WalkStop rest_;
};

}  // namespace norve
