#pragma once
// What an import takes from a MESSAGES.DAT, read as a stream of blocks (norve-info reads it
// straight from the archive): per conference, the messages and the votes that a conference
// line's scan meets, by the same reader of blocks as the import's walk; votes and messages
// killed where they came from are passed over by the import.
#include <cstdint>
#include <map>

#include "stores/qwk_blocks.hpp"

namespace norve {

struct ConferencePlan {
    unsigned messages = 0;
    unsigned votes = 0;
    unsigned killed = 0;
};

class PacketPlan : public QwkBlockReader {
public:
    // Every conference that a header visited names, in number order.
    const std::map<std::uint16_t, ConferencePlan>& conferences() const { return conferences_; }

protected:
    void on_message_block(const Block& block, bool first) override;
    // The header of every message counted (votes and killed ones included).
    virtual void on_header(const Block&) {}

private:
    std::map<std::uint16_t, ConferencePlan> conferences_;
};

}  // namespace norve
