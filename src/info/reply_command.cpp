// reply FILE.REP: what a reply packet holds, read in memory from its reply file <BBS id>.MSG:
// the identification block's board id, then per message its conference, from, to, subject,
// blocks and whether it is private.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "export/reply_blocks.hpp"
#include "host/names.hpp"
#include "host/zip.hpp"
#include "info/commands.hpp"
#include "info/json.hpp"
#include "stores/qwk_header.hpp"

namespace norve::info {
namespace {

struct Reply {
    std::uint16_t conference;
    std::string from, to, subject;
    unsigned blocks;
    bool is_private;
};

std::string field_text(const Block& block, Field field) {
    return shown(text_field(field_bytes(block, field)));
}

class ReplyReader : public ReplyBlockReader {
public:
    bool identified = false;
    std::string board_id;
    std::vector<Reply> replies;
    std::uint64_t header_block = 0;
    std::uint64_t blocks = 0;

protected:
    void on_first_block(const Block& block) override {
        identified = true;
        ++blocks;
        const std::string id = shown(text_field(std::span(block).first(8)));
        board_id = id.substr(0, id.find(' '));
    }
    void on_message_block(const Block& block, bool first) override {
        ++blocks;
        if (!first) return;
        header_block = blocks - 1;
        replies.push_back({conference_of(block), field_text(block, qwk_field::from),
                           field_text(block, qwk_field::to), field_text(block, qwk_field::subject),
                           static_cast<std::uint16_t>(parse_block_count(block)), is_private(block)});
    }
    void on_message_end() override {}
};

// The packet's reply file: its one entry named <anything>.MSG, in any letter case, whatever
// the packet itself is called (a browser saves a second download as "abc (1).rep"). Of
// several, the one named after the packet; none when that does not tell.
std::optional<std::string> reply_entry_of(const std::string& packet, const std::vector<std::string>& entries,
                                          std::string& why) {
    std::vector<std::string> replies;
    for (const std::string& name : entries)
        if (name.size() > 4 && upper_case(name.substr(name.size() - 4)) == ".MSG") replies.push_back(name);
    if (replies.size() == 1) return replies.front();
    if (replies.empty()) {
        why = "no reply file (<BBS id>.MSG) in the packet";
        return std::nullopt;
    }
    std::string stem = packet.substr(packet.rfind('/') + 1);
    stem = upper_case(stem.substr(0, stem.rfind('.')) + ".MSG");
    for (const std::string& name : replies)
        if (upper_case(name) == stem) return name;
    why = std::to_string(replies.size()) + " reply files (.MSG) in the packet, none named after it";
    return std::nullopt;
}

}  // namespace

int reply_command(const CommandLine& line, std::ostream& out, std::ostream& err) {
    const std::string& file = line.operands[0];
    ReplyReader reader;
    ReplyBlockSink sink(reader);
    std::ostream into(&sink);
    std::vector<std::string> entries;
    if (ArchiveResult listed = list_entries(file, entries); !listed.ok()) {
        err << "norve-info: " << file << ": " << listed.reason << '\n';
        return exit_status::trouble;
    }
    std::string why;
    const std::optional<std::string> found = reply_entry_of(file, entries, why);
    if (!found) {
        err << "norve-info: " << file << ": " << why << '\n';
        return exit_status::trouble;
    }
    const std::string& entry = *found;
    if (ArchiveResult read = read_entry(file, entry, into); !read.ok()) {
        err << "norve-info: " << file << ": " << read.reason << '\n';
        return exit_status::trouble;
    }
    std::vector<std::string> trouble;
    if (!reader.identified) trouble.push_back(entry + " holds no identification block");
    if (!reader.at_message_boundary())
        trouble.push_back("the message at block " + std::to_string(reader.header_block) + " claims " +
                          std::to_string(reader.replies.back().blocks) + " blocks, the file ends after " +
                          std::to_string(reader.blocks - reader.header_block));
    if (reader.partial_bytes() != 0 && !reader.stopped())
        trouble.push_back(entry + " ends in a cut-off block of " + std::to_string(reader.partial_bytes()) + " bytes");
    if (reader.stopped() && reader.blocks + 1 < reader.bytes_fed() / block_size)
        trouble.push_back("the header at block " + std::to_string(reader.blocks) +
                          " has the block count 0: what follows it is not read");

    if (line.has("--json")) {
        JsonWriter json(out);
        json.begin_object();
        json.field("file", file);
        json.field("board_id", reader.board_id);
        json.key("messages");
        json.begin_array();
        for (const Reply& reply : reader.replies) {
            json.begin_object();
            json.field("conference", reply.conference);
            json.field("from", reply.from);
            json.field("to", reply.to);
            json.field("subject", reply.subject);
            json.field("blocks", reply.blocks);
            json.field("private", reply.is_private);
            json.end_object();
        }
        json.end_array();
        json.field("trouble", trouble);
        json.end_object();
    } else {
        out << file << ": reply to board " << reader.board_id << ", " << reader.replies.size() << " message"
            << (reader.replies.size() == 1 ? "" : "s") << '\n';
        if (!reader.replies.empty())
            out << "\nConference  " << column("From", 25) << "  " << column("To", 25) << "  "
                << column("Subject", 25) << "  Blocks\n";
        for (const Reply& reply : reader.replies) {
            char number[16];
            std::snprintf(number, sizeof number, "%10u  ", static_cast<unsigned>(reply.conference));
            char blocks[16];
            std::snprintf(blocks, sizeof blocks, "  %6u", reply.blocks);
            out << number << column(reply.from, 25) << "  " << column(reply.to, 25) << "  "
                << column(reply.subject, 25) << blocks << (reply.is_private ? "  private" : "") << '\n';
        }
        for (const std::string& text : trouble) out << "trouble: " << text << '\n';
    }
    return trouble.empty() ? exit_status::ok : exit_status::trouble;
}

}  // namespace norve::info
