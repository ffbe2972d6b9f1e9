/*
 * Sorts the messages of a block stream into votes, killed ones and others, each counted once, at
 * its first block.
 */
#include "import/packet_plan.hpp"

#include "stores/qwk_header.hpp"

namespace norve {

void PacketPlan::on_message_block(const Block& block, bool first) {
    if (!first) return;
    ConferencePlan& conference = conferences_[conference_of(block)];
    // A killed vote counts as a vote only.
    if (is_vote(block))
        ++conference.votes;
    else if (is_killed(block))
        ++conference.killed;
    else
        ++conference.messages;
    on_header(block);
}

}  // namespace norve
