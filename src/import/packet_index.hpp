#pragma once
// Where each conference's messages stand in an unpacked MESSAGES.DAT, so that a board's
// conference lines each read only their own messages instead of the whole file. Two walks make
// it: the first counts each conference's messages, the second notes where they begin, all in
// one array grouped by conference (four bytes a message). The index notes at most `limit`
// messages, keeping memory small whatever the packet's size; the scans still under way where
// it stopped go on from there through the file itself.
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
    // The header blocks of conference c's messages are blocks_[starts_[c]] up to
    // blocks_[starts_[c + 1]], in file order.
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> blocks_;
    WalkStop rest_;
};

}  // namespace norve
