// reply FILE.REP: what a reply packet holds, read in memory from its reply file <BBS id>.MSG:
// the identification block's board id, then per message its conference, from, to, subject,
// blocks and whether it is private; the fields whole where the packet's HEADERS.DAT has them.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/names.hpp"
#include "host/zip.hpp"
#include "info/commands.hpp"
#include "info/json.hpp"
#include "stores/headers_dat.hpp"
#include "stores/qwk_blocks.hpp"
#include "stores/qwk_header.hpp"

namespace norve::info {
namespace {

// One message of the reply file. Its fields are first filled from the header block and may later
// be overwritten from HEADERS.DAT, which is matched to it by offset.
struct Reply {
    std::uint16_t conference;
    std::string from, to, subject;
    unsigned blocks;
    bool is_private;
    // In bytes, counted from the start of the reply file: a header in block 5 gives 5 * 128 = 640.
    std::uint64_t offset;  // of its header block
    bool whole = false;    // the fields come from HEADERS.DAT
};

std::string field_text(const Block& block, Field field) {
    return shown(text_field(field_bytes(block, field)));
}

// Keeps what the listing needs while the reply file streams through the base class, which calls
// back with the identification block and then with each message block. No message text is stored.
class ReplyReader : public QwkBlockReader {
public:
    bool identified = false;
    std::string board_id;
    std::vector<Reply> replies;

protected:
    void on_first_block(const Block& block) override {
        identified = true;
        // The id ends at the first blank, so "ABC     " gives "ABC". Without a blank, find returns
        // npos and all of the text is kept.
        const std::string id = shown(text_field(std::span(block).first(8)));
        board_id = id.substr(0, id.find(' '));
    }
    void on_message_block(const Block& block, bool first) override {
        // Only a message's first block is a header; the blocks after it hold text and have no
        // fields to take.
        if (!first) return;
        // The values follow the order of Reply's members; whole is left out and stays false until
        // a HEADERS.DAT section is found for the message.
        replies.push_back({conference_of(block), field_text(block, qwk_field::from),
                           field_text(block, qwk_field::to), field_text(block, qwk_field::subject),
                           message_blocks(), is_private(block), header_block() * block_size});
    }
};

// The packet's reply file: its one entry named <anything>.MSG, in any letter case, whatever
// the packet itself is called (a browser saves a second download as "abc (1).rep"). Of
// several, the one named after the packet; none when that does not tell.
std::optional<std::string> reply_entry_of(const std::string& packet, const std::vector<std::string>& entries,
                                          std::string& why) {
    std::vector<std::string> replies;
    // The size must exceed 4, so an entry called just ".MSG" does not count, while "a.msg" does.
    for (const std::string& name : entries)
        if (name.size() > 4 && upper_case(name.substr(name.size() - 4)) == ".MSG") replies.push_back(name);
    if (replies.size() == 1) return replies.front();
    if (replies.empty()) {
        why = "no reply file (<BBS id>.MSG) in the packet";
        return std::nullopt;
    }
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, which keeps the whole name.
    // "in/abc.rep" becomes "abc.rep" and then "ABC.MSG".
    std::string stem = packet.substr(packet.rfind('/') + 1);
    stem = upper_case(stem.substr(0, stem.rfind('.')) + ".MSG");
    // Compared in upper case, but returned as the archive spells it, because read_entry is given
    // this name.
    for (const std::string& name : replies)
        if (upper_case(name) == stem) return name;
    why = std::to_string(replies.size()) + " reply files (.MSG) in the packet, none named after it";
    return std::nullopt;
}

}  // namespace

// Works in two stages. If the packet cannot be listed, or its reply file cannot be chosen or read,
// the command ends with a line on err and nothing on out. Once the file is read, defects in its
// contents are gathered in trouble and reported along with the messages that were found. Both
// cases return exit_status::trouble. The caller must have made sure that there is an operand.
int reply_command(const CommandLine& line, std::ostream& out, std::ostream& err) {
    const std::string& file = line.operands[0];
    ReplyReader reader;
    // Bytes written to the stream go through the sink into the reader, so reader must be declared
    // before the two objects that refer to it.
    QwkBlockSink sink(reader);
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
    // HEADERS.DAT, when the packet has one: the whole fields of the messages it names.
    HeadersDat headers;
    FeedSink<HeadersDat> headers_sink(headers);
    std::ostream headers_into(&headers_sink);
    // A failed read is not reported as trouble: the fields from the header blocks stand on their
    // own, and has_headers only decides what the output says.
    const bool has_headers = read_entry(file, "HEADERS.DAT", headers_into).ok();
    // Comes after the last byte is fed and before the first find.
    headers.finish();
    bool any_whole = false;
    for (Reply& reply : reader.replies) {
        // Matching by offset makes the order of the sections irrelevant; a message without a
        // section keeps its block fields.
        const HeaderFields* section = headers.find(reply.offset);
        if (section == nullptr) continue;
        reply.whole = any_whole = true;
        // Each field is replaced only if the section has it, so a message marked whole can still
        // show a field from its header block.
        if (section->sender) reply.from = shown(*section->sender);
        if (section->to) reply.to = shown(*section->to);
        if (section->subject) reply.subject = shown(*section->subject);
    }
    std::vector<std::string> trouble;
    if (!reader.identified) trouble.push_back(entry + " holds no identification block");
    // Both numbers count from the header block: with the header at block 10 and 12 blocks in the
    // file, the file ends after 12 - 10 = 2.
    if (!reader.at_message_boundary())
        trouble.push_back("the message at block " + std::to_string(reader.header_block()) + " claims " +
                          std::to_string(reader.message_blocks()) + " blocks, the file ends after " +
                          std::to_string(reader.blocks() - reader.header_block()));
    if (reader.partial_bytes() != 0 && !reader.stopped())
        trouble.push_back(entry + " ends in a cut-off block of " + std::to_string(reader.partial_bytes()) + " bytes");
    // Stopping matters only if at least one full block follows the header. With the header at
    // block 3, 640 bytes make 5 blocks and 4 < 5 is trouble; 512 bytes make 4 and nothing was
    // missed.
    if (reader.stopped() && reader.header_block() + 1 < reader.bytes_fed() / block_size)
        trouble.push_back("the header at block " + std::to_string(reader.header_block()) +
                          " has the block count " + std::to_string(reader.header_count()) +
                          ": what follows it is not read");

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
            // Inside a message this key tells whether a section was found for it; the key of the
            // same name after the array tells whether HEADERS.DAT could be read at all.
            if (has_headers) json.field("headers_dat", reply.whole);
            json.end_object();
        }
        json.end_array();
        json.field("headers_dat", has_headers);
        json.field("trouble", trouble);
        json.end_object();
    } else {
        out << file << ": reply to board " << reader.board_id << ", " << reader.replies.size() << " message"
            << (reader.replies.size() == 1 ? "" : "s") << '\n';
        // Whole fields (HEADERS.DAT) take up to 30 characters.
        const std::size_t width = any_whole ? 30 : 25;
        // The headings line up with the rows below: "Conference" and two blanks take the 12
        // characters of "%10u  ", and "  Blocks" the 8 of "  %6u".
        if (!reader.replies.empty())
            out << "\nConference  " << column("From", width) << "  " << column("To", width) << "  "
                << column("Subject", width) << "  Blocks\n";
        for (const Reply& reply : reader.replies) {
            char number[16];
            std::snprintf(number, sizeof number, "%10u  ", static_cast<unsigned>(reply.conference));
            char blocks[16];
            // The width is a minimum: a 32-bit count of ten digits needs 2 + 10 characters and the
            // NUL, which still fits in 16.
            std::snprintf(blocks, sizeof blocks, "  %6u", reply.blocks);
            out << number << column(reply.from, width) << "  " << column(reply.to, width) << "  "
                << column(reply.subject, width) << blocks << (reply.is_private ? "  private" : "") << '\n';
        }
        if (has_headers)
            out << "\nHEADERS.DAT gives the whole fields of " << std::count_if(reader.replies.begin(), reader.replies.end(), [](const Reply& r) { return r.whole; })
                << " of them.\n";
        // Trouble goes to out as part of the listing; err is used only when there is no listing.
        for (const std::string& text : trouble) out << "trouble: " << text << '\n';
    }
    return trouble.empty() ? exit_status::ok : exit_status::trouble;
}

}  // namespace norve::info
