/*
 * Streams the packet's .MSG entry through a block sink into a lister that prints one row per
 * message. A row needs only the message's first block, so text blocks pass by unused. The heading
 * goes out before the entry is read, so it appears even when reading fails.
 */
#include "export/reply_contents.hpp"

#include <cstdio>

#include "export/reply_blocks.hpp"
#include "stores/qwk_header.hpp"

namespace norve {
namespace {

std::string_view trimmed(std::span<const std::uint8_t> field) {
    std::string_view text(reinterpret_cast<const char*>(field.data()), field.size());
    // Cut at the NUL first: blanks in front of it become trailing ones only then.
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

class ReplyLister : public ReplyBlockReader {
public:
    explicit ReplyLister(std::ostream& out) : out_(out) {}

protected:
    void on_message_block(const Block& block, bool first) override {
        if (!first) return;
        const std::string to(trimmed(field_bytes(block, qwk_field::to)));
        const std::string subject(trimmed(field_bytes(block, qwk_field::subject)));
        char line[128];
        // The 16-bit cast shows a count of -1 as 65535.
        std::snprintf(line, sizeof line, "%4u  %-25s  %-25s  %6u\n",
                      static_cast<unsigned>(conference_of(block)), to.c_str(), subject.c_str(),
                      static_cast<unsigned>(static_cast<std::uint16_t>(parse_block_count(block))));
        out_ << line;
    }
    void on_message_end() override {}

private:
    std::ostream& out_;
};

std::string entry_name_of(const std::string& packet) {
    // "out/BOARD.REP" gives "BOARD.REP"; without a slash, npos + 1 wraps to 0 and the whole name
    // stays.
    std::string name = packet.substr(packet.rfind('/') + 1);
    return name.substr(0, name.rfind('.')) + ".MSG";
}

}  // namespace

ArchiveResult list_reply_packet(const std::string& packet, std::ostream& out) {
    char heading[128];
    std::snprintf(heading, sizeof heading, "%4s  %-25s  %-25s  %6s\n", "Conf", "To", "Subject",
                  "Blocks");
    out << heading;
    ReplyLister lister(out);
    ReplyBlockSink sink(lister);
    std::ostream into(&sink);
    return read_entry(packet, entry_name_of(packet), into);
}

}  // namespace norve
