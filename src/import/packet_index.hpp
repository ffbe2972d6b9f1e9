#pragma once
// Where each conference's messages stand in an unpacked MESSAGES.DAT, found in one walk, so
// that a board's conference lines each read only their own messages instead of the whole file.
// The index notes at most `limit` messages, keeping memory small whatever the packet's size;
// the scans still under way where it stopped go on from there through the file itself.
#include <cstdint>
#include <deque>
#include <unordered_map>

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
    // Where each message of a conference begins, and its block count as read.
    struct Noted {
        std::uint32_t block;
        std::int16_t count;
    };
    std::unordered_map<std::uint16_t, std::deque<Noted>> messages_;
    WalkStop rest_;
};

}  // namespace norve
