#pragma once
// Where each conference's messages stand in an unpacked MESSAGES.DAT, so that a board's
// conference lines each read only their own messages instead of the whole file. Two walks make
// it: the first counts how many bytes each conference's messages take, the second notes where
// they begin, all in one array grouped by conference: from one of a conference's header blocks
// to its next, seven bits a byte, the lowest first, the top bit set in all but the last (a
// byte or two a message mostly). The index notes at most `limit` messages, keeping memory
// small whatever the packet's size; the scans still under way where it stopped go on from
// there through the file itself.
#include <cstdint>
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
    // The header blocks of conference c's messages, in file order, are noted in steps_ from
    // starts_[c] up to starts_[c + 1], each as the step from the one before (from block 0 for
    // the first).
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint8_t> steps_;
    WalkStop rest_;
};

}  // namespace norve
