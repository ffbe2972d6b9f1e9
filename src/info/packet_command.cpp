// packet FILE.QWK: what a downloaded packet holds, read in memory from the archive (nothing is
// extracted): CONTROL.DAT's board and conferences, MESSAGES.DAT's messages by conference, and
// which conferences the norve.cnf of the current directory imports.
#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "host/fs.hpp"
#include "host/names.hpp"
#include "host/zip.hpp"
#include "import/message_fields.hpp"
#include "import/packet_plan.hpp"
#include "info/commands.hpp"
#include "info/config_reading.hpp"
#include "info/json.hpp"
#include "stores/control_dat.hpp"
#include "stores/qwk_header.hpp"

namespace norve::info {
namespace {

// A line of norve.cnf that takes the conference, and the area it goes to.
struct Import {
    unsigned line;
    std::string area;
};

// An entry comes from CONTROL.DAT or from messages of a conference that CONTROL.DAT does not name;
// listed tells the two apart.
struct Conference {
    std::string name;          // from CONTROL.DAT, UTF-8
    bool listed = false;       // CONTROL.DAT names it
    unsigned messages = 0;
    unsigned votes = 0;
    std::string index;         // the name of its index file, when the packet has one
    std::vector<Import> imports;
};

// A conference line of this board that imports nothing, and why.
struct IdleLine {
    ConfigPiece piece;
    std::string reason;
};

// The key's parts have fixed widths and run from year to minute, so comparing keys as text
// compares the times: 03-09-95 14:05 gives "1995030914:05". date and time stay as the header has
// them, for display.
struct Stamp {
    std::string key;  // YYYYMMDDhh:mm, to be compared
    std::string date, time;
};

// All that is learnt of a packet: read_packet fills it from the archive, match_config adds what
// norve.cnf does with it, and one of the print functions shows it. The map puts the conferences in
// the order of their numbers. oldest and newest are either both set or both empty. Anything in
// trouble makes the exit status 1.
struct Packet {
    std::string file;
    std::string id;  // the name's stem: norve finds the packet as <BBS id>.QWK
    std::string board_name, board_id;
    std::map<std::uint16_t, Conference> conferences;
    unsigned messages = 0, votes = 0, killed = 0, utf8 = 0;
    std::optional<Stamp> oldest, newest;
    bool config = false;
    std::vector<IdleLine> idle_lines;
    std::vector<std::string> trouble;
};

// "mail/BOARD.QWK" gives "BOARD". Without a slash rfind gives npos, and npos + 1 is 0, so the
// whole name is kept; without a dot nothing is cut off its end.
std::string stem_of(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    return name.substr(0, name.rfind('.'));
}

// CONTROL.DAT's board and conferences, and what of it does not fit.
void read_control(std::string_view text, Packet& packet) {
    const ControlDat control = read_control_dat(text);
    packet.board_name = shown(control.board_name);
    packet.board_id = shown(control.board_id);
    for (const ControlDat::Conference& listed : control.conferences) {
        // Makes the entry when the number is new. A number listed twice keeps the later name.
        Conference& conference = packet.conferences[listed.number];
        conference.listed = true;
        conference.name = shown(listed.name);
    }
    for (const std::string& trouble : control.trouble) packet.trouble.push_back("CONTROL.DAT: " + shown(trouble));
}

// MM-DD-YY and HH:MM as a key to compare (years before 80 are of the 2000s); none when the
// fields are no date.
std::optional<Stamp> stamp_of(const QwkHeader& header) {
    // The fields are viewed in place in the header; the Stamp returned holds copies, so it may
    // outlive the block.
    const std::string_view date(reinterpret_cast<const char*>(header.data()) + qwk_field::date.offset,
                                qwk_field::date.size);
    const std::string_view time(reinterpret_cast<const char*>(header.data()) + qwk_field::time.offset,
                                qwk_field::time.size);
    auto digits = [](std::string_view text, std::initializer_list<std::size_t> at) {
        for (std::size_t i : at)
            if (text[i] < '0' || text[i] > '9') return false;
        return true;
    };
    if (!digits(date, {0, 1, 3, 4, 6, 7}) || date[2] != '-' || date[5] != '-') return std::nullopt;
    // The tens digit of the year decides the century: 79 becomes 2079, 80 becomes 1980.
    std::string key = std::string(date[6] < '8' ? "20" : "19") + std::string(date.substr(6, 2)) +
                      std::string(date.substr(0, 2)) + std::string(date.substr(3, 2));
    // A time that is not made of digits counts as midnight in the key, so that a message with a
    // good date still takes part in the comparison.
    key += digits(time, {0, 1, 3, 4}) ? std::string(time) : std::string("00:00");
    return Stamp{key, std::string(date), std::string(time)};
}

// Counts the messages as the import walks MESSAGES.DAT, so that a conference holds here what a
// conference line of it imports; notes the oldest and newest date, odd block counts and the
// messages in UTF-8.
class MessageCounter : public PacketPlan {
public:
    // headers: the packet's HEADERS.DAT, or null.
    MessageCounter(Packet& packet, const HeadersDat* headers) : packet_(packet), headers_(headers) {}

    // The counts into the packet's conferences.
    void note_counts() {
        // Called once, after the last block: the packet's totals are added up here, and a second
        // call would double them. Conferences that CONTROL.DAT does not name get their entry here,
        // with listed left false.
        for (const auto& [number, plan] : conferences()) {
            Conference& conference = packet_.conferences[number];
            conference.messages = plan.messages;
            conference.votes = plan.votes;
            packet_.messages += plan.messages;
            packet_.votes += plan.votes;
            packet_.killed += plan.killed;
        }
    }

protected:
    // A message's text is looked at whole, to tell UTF-8 as the import does.
    void on_message_block(const Block& block, bool first) override {
        // The override takes the place of the base's handling, so the base must be called by hand
        // for the plan to go on.
        PacketPlan::on_message_block(block, first);
        if (first) {
            // A header begins a new message: the text before it is dropped, and the header is
            // copied because on_message_end needs it again. counted_ keeps the text of blocks that
            // are no message from being gathered.
            text_.clear();
            header_ = block;
            counted_ = is_message(block);
        } else if (counted_) {
            text_.insert(text_.end(), block.begin(), block.end());
        }
    }
    void on_message_end() override {
        if (!counted_) return;
        // A section of HEADERS.DAT is found by the byte offset of the message's header in
        // MESSAGES.DAT, which is its block number times the block size. Without HEADERS.DAT the
        // section is null.
        const HeaderFields* section = headers_ != nullptr ? headers_->find(header_block() * block_size) : nullptr;
        if (is_utf8_message(header_, text_, section)) ++packet_.utf8;
    }
    void on_header(const Block& block) override {
        if (header_count() < 0)
            packet_.trouble.push_back("MESSAGES.DAT: the header at block " + std::to_string(header_block()) +
                                      " has the block count " + std::to_string(header_count()) +
                                      ": the import takes it without text and reads no other conference's"
                                      " message behind it");
        // The block count above is looked at for every header, the date only for messages.
        if (!is_message(block)) return;
        if (std::optional<Stamp> stamp = stamp_of(block)) {
            // The first stamp sets both ends, so newest is there whenever oldest is. Of two equal
            // stamps the earlier in the file stays.
            if (!packet_.oldest || stamp->key < packet_.oldest->key) packet_.oldest = stamp;
            if (!packet_.newest || stamp->key > packet_.newest->key) packet_.newest = stamp;
        }
    }

private:
    // The packet and the headers are borrowed and must outlive the counter.
    Packet& packet_;
    const HeadersDat* headers_;
    Block header_{};
    std::vector<std::uint8_t> text_;
    bool counted_ = false;
};

// Unpacks MESSAGES.DAT through a stream into the counter, then compares where the counter came to
// rest with where the file ended.
void read_messages(const std::string& file, const std::string& entry, const HeadersDat* headers, Packet& packet) {
    MessageCounter counter(packet, headers);
    QwkBlockSink sink(counter);
    std::ostream into(&sink);
    const ArchiveResult read = read_entry(file, entry, into);
    // Noted before the result is tested, so that a damaged archive still shows the messages that
    // were read before the failure.
    counter.note_counts();
    if (!read.ok()) {
        packet.trouble.push_back("MESSAGES.DAT: " + read.reason);
        // The end of the data is then the place where reading failed, and the checks below would
        // blame MESSAGES.DAT for it.
        return;
    }
    // Whole blocks only; a cut-off one at the end is reported by itself below.
    const std::uint64_t blocks = counter.bytes_fed() / block_size;
    if (counter.bytes_fed() == 0) {
        packet.trouble.push_back("MESSAGES.DAT is empty");
    } else if (counter.stopped()) {
        // The walk stops for one of two reasons, told apart by the count. A count of 0 is reported
        // only when blocks are left behind it: in a file of 10 blocks, a 0 at block 6 leaves 10 -
        // 6 - 1 = 3 unread, while a 0 at block 9 leaves none and passes without a word.
        if (counter.header_count() != 0)
            packet.trouble.push_back("MESSAGES.DAT: the header at block " + std::to_string(counter.header_block()) +
                                     " has the block count " + std::to_string(counter.header_count()) +
                                     " and follows one of another conference's: the import reads nothing from there");
        else if (counter.header_block() + 1 < blocks)
            packet.trouble.push_back("MESSAGES.DAT: the header at block " + std::to_string(counter.header_block()) +
                                     " has the block count 0: the " +
                                     std::to_string(blocks - counter.header_block() - 1) +
                                     " blocks behind it are not read");
    } else if (!counter.at_message_boundary()) {
        // Both numbers count from the message's header: one at block 20 that claims 5 blocks, in a
        // file of 23, ends after 23 - 20 = 3.
        packet.trouble.push_back("MESSAGES.DAT: the message at block " + std::to_string(counter.header_block()) +
                                 " claims " + std::to_string(counter.message_blocks()) +
                                 " blocks, the file ends after " +
                                 std::to_string(counter.blocks() - counter.header_block()));
    }
    // Once the walk has stopped nothing further is read, so a cut-off block at the end makes no
    // difference.
    if (counter.partial_bytes() != 0 && !counter.stopped())
        packet.trouble.push_back("MESSAGES.DAT ends in a cut-off block of " +
                                 std::to_string(counter.partial_bytes()) + " bytes");
}

void note_index_files(const std::vector<std::string>& entries, Packet& packet) {
    for (const std::string& name : entries) {
        // Entry names may bear a directory with either kind of slash; without one, npos + 1 gives
        // 0 and the whole name is used.
        const std::string base = name.substr(name.find_last_of("/\\") + 1);
        const std::optional<std::uint16_t> number = index_file_conference(base);
        if (!number) continue;
        // Looked up without making an entry: an index file alone does not put a conference on the
        // list.
        auto found = packet.conferences.find(*number);
        if (found != packet.conferences.end()) found->second.index = base;
    }
}

// Which conference lines of the norve.cnf here import this packet, as the import takes them:
// the packet is found and moved aside at its board's first line, so only that board's first
// run of lines reads it; in it a conference is imported once, and one without messages
// (votes alone, say) is skipped.
void match_config(Packet& packet) {
    ConfigRead read;
    // Without a norve.cnf that can be read, config stays false, and the reports leave the matching
    // out instead of calling every conference not imported.
    if (!is_regular_file(resolve_fixed_name("", "norve.cnf")) || !read_norve_cnf("", read)) return;
    packet.config = true;
    std::optional<std::string> board;
    std::optional<unsigned> moved_at;  // the line at which the import moved the packet aside
    bool reading = false;              // the board under way reads this packet
    std::map<std::uint16_t, unsigned> imported_at;
    for (const ConfigPiece& piece : read.conference_lines) {
        if (piece.kind != LineKind::conference || !piece.imported) continue;
        // The packet's name is matched in any letter case, but a change of board is told by the
        // exact id: "BOARD" followed by "board" begins a second run of lines, which comes too late
        // for the packet.
        const bool ours = equal_ignoring_case(piece.entry.bbs_id.view(), packet.id);
        if (!board || piece.entry.bbs_id.view() != *board) {
            board = piece.entry.bbs_id.view();
            reading = ours && !moved_at;
            if (reading) moved_at = piece.line;
        }
        if (!ours) continue;
        const std::uint16_t number = piece.entry.conference_number;
        auto found = packet.conferences.find(number);
        // The first reason that applies is the one given. The test for a missing conference must
        // come before found is used, which the last branch relies on too.
        if (!reading)
            packet.idle_lines.push_back({piece, "the packet is gone by then: the import moved it aside at line " +
                                                    std::to_string(*moved_at)});
        else if (found == packet.conferences.end() || found->second.messages == 0)
            packet.idle_lines.push_back({piece, "no messages for it in this packet"});
        else if (auto earlier = imported_at.find(number); earlier != imported_at.end())
            packet.idle_lines.push_back({piece, "imported at line " + std::to_string(earlier->second) + " already"});
        else {
            found->second.imports.push_back({piece.line, shown(piece.entry.area_dir.view())});
            // Only a line that really imports is noted, so later lines for the same conference
            // name it.
            imported_at[number] = piece.line;
        }
    }
}

// Gives the entry's full name as the archive has it, directory and letter case included, since
// read_entry is asked for it by that name. Of several matches the first in the list is taken.
std::optional<std::string> entry_named(const std::vector<std::string>& entries, std::string_view base) {
    for (const std::string& name : entries)
        if (equal_ignoring_case(name.substr(name.find_last_of("/\\") + 1), base)) return name;
    return std::nullopt;
}

// Reads the packet; false when it cannot be read at all.
bool read_packet(const std::string& file, Packet& packet, std::ostream& err) {
    packet.file = file;
    packet.id = stem_of(file);
    std::vector<std::string> entries;
    // Only an archive that cannot be listed ends the command here. A missing or unreadable entry
    // goes into packet.trouble, and the rest is still reported.
    if (ArchiveResult listed = list_entries(file, entries); !listed.ok()) {
        err << "norve-info: " << file << ": " << listed.reason << '\n';
        return false;
    }
    if (std::optional<std::string> control = entry_named(entries, "CONTROL.DAT")) {
        std::ostringstream text;
        if (ArchiveResult read = read_entry(file, *control, text); read.ok())
            read_control(text.str(), packet);
        else
            packet.trouble.push_back("CONTROL.DAT: " + read.reason);
    } else {
        packet.trouble.push_back("no CONTROL.DAT in the packet");
    }
    // HEADERS.DAT, when there is one, tells the character set of the messages it names.
    HeadersDat headers;
    std::optional<std::string> headers_entry = entry_named(entries, "HEADERS.DAT");
    if (headers_entry) {
        FeedSink<HeadersDat> sink(headers);
        std::ostream into(&sink);
        if (ArchiveResult read = read_entry(file, *headers_entry, into); !read.ok())
            packet.trouble.push_back("HEADERS.DAT: " + read.reason);
        // Called after a failed read too, before anything is looked up in headers.
        headers.finish();
    }
    if (std::optional<std::string> messages = entry_named(entries, "MESSAGES.DAT"))
        read_messages(file, *messages, headers_entry ? &headers : nullptr, packet);
    else
        packet.trouble.push_back("no MESSAGES.DAT in the packet: norve imports nothing of it");
    // Comes last: an index file is noted only for a conference that CONTROL.DAT or the messages
    // have already entered.
    note_index_files(entries, packet);
    return true;
}

int print_lines(const Packet& packet, const std::string& root, std::ostream& out, std::ostream& err) {
    // A blank in the root would split the area into two words on every line, so nothing is written
    // at all.
    if (root.find(' ') != std::string::npos) {
        err << "norve-info: " << root << ": a word of norve.cnf holds no blank\n";
        return exit_status::usage;
    }
    // Every conference the board offers, with messages today or not: the import passes over
    // one that has none, until mail comes for it.
    int status = exit_status::ok;
    for (const auto& [number, conference] : packet.conferences) {
        // The packet board.qwk, conference 12 and the root areas give "BOARD 12 x areas/12", the
        // four words of a conference line.
        const std::string line = upper_case(packet.id) + " " + std::to_string(number) + " x " +
                                 join_path(root, std::to_string(number));
        // A longer line would be read by norve in two pieces.
        if (line.size() > ConfigLine::capacity - 1) {
            err << "norve-info: " << line << ": longer than the 78 characters of a norve.cnf line\n";
            // The other conferences are still written; only the exit status tells of the one left
            // out.
            status = exit_status::trouble;
            continue;
        }
        out << line << '\n';
    }
    // Trouble goes to err, so that out holds nothing but lines fit for norve.cnf.
    for (const std::string& trouble : packet.trouble) err << "norve-info: " << packet.file << ": " << trouble << '\n';
    return packet.trouble.empty() ? status : exit_status::trouble;
}

void print_json(const Packet& packet, std::ostream& out) {
    JsonWriter json(out);
    json.begin_object();
    json.field("file", packet.file);
    json.field("board_name", packet.board_name);
    json.field("board_id", packet.board_id);
    json.field("messages", packet.messages);
    json.field("votes", packet.votes);
    json.field("killed", packet.killed);
    json.field("utf8", packet.utf8);
    // The pairs hold pointers to the optionals, so the test below asks whether the stamp is there.
    // A missing one is written as null, which keeps both keys in every report.
    for (auto [name, stamp] : {std::pair{"oldest", &packet.oldest}, std::pair{"newest", &packet.newest}}) {
        json.key(name);
        if (!*stamp) {
            json.null();
            continue;
        }
        json.begin_object();
        json.field("date", (*stamp)->date);
        json.field("time", (*stamp)->time);
        json.end_object();
    }
    json.key("conferences");
    json.begin_array();
    for (const auto& [number, conference] : packet.conferences) {
        json.begin_object();
        json.field("number", number);
        json.field("name", conference.name);
        json.field("listed", conference.listed);
        json.field("messages", conference.messages);
        json.field("votes", conference.votes);
        json.key("index");
        if (conference.index.empty()) json.null(); else json.value(conference.index);
        // The key is left out without a norve.cnf, so that a script can tell an empty list,
        // imported nowhere, from nothing to match with.
        if (packet.config) {
            json.key("imported_into");
            json.begin_array();
            for (const Import& import : conference.imports) {
                json.begin_object();
                json.field("line", import.line);
                json.field("area", import.area);
                json.end_object();
            }
            json.end_array();
        }
        json.end_object();
    }
    json.end_array();
    json.field("norve_cnf", packet.config);
    if (packet.config) {
        json.key("lines_importing_nothing");
        json.begin_array();
        for (const IdleLine& idle : packet.idle_lines) {
            json.begin_object();
            json.field("line", idle.piece.line);
            json.field("conference", idle.piece.entry.conference_number);
            json.field("area", shown(idle.piece.entry.area_dir.view()));
            json.field("reason", idle.reason);
            json.end_object();
        }
        json.end_array();
    }
    json.field("trouble", packet.trouble);
    json.end_object();
}

void print_text(const Packet& packet, std::ostream& out) {
    out << packet.file << ": board \"" << packet.board_name << "\", id " << packet.board_id << '\n';
    out << packet.messages << " message" << (packet.messages == 1 ? "" : "s") << ", " << packet.votes
        << " vote" << (packet.votes == 1 ? "" : "s");
    // newest needs no test of its own, as both are set by the same message.
    if (packet.oldest)
        out << ", from " << packet.oldest->date << ' ' << packet.oldest->time << " to "
            << packet.newest->date << ' ' << packet.newest->time;
    if (packet.killed > 0)
        out << '\n' << packet.killed << " killed at the board: the import passes " << (packet.killed == 1 ? "it" : "them")
            << " over";
    if (packet.utf8 > 0)
        out << '\n' << packet.utf8 << " message" << (packet.utf8 == 1 ? "" : "s") << " in UTF-8: stored in CP437";
    out << "\n\nConference  " << column("Name", 30) << "  Messages  Votes  Index"
        << (packet.config ? "         norve.cnf" : "") << '\n';
    for (const auto& [number, conference] : packet.conferences) {
        char counts[64];
        std::snprintf(counts, sizeof counts, "%10u  ", static_cast<unsigned>(number));
        // column pads by characters; a width given to snprintf would count the bytes of a UTF-8
        // name and push the later columns out of line. counts is copied into row before the next
        // snprintf writes over it.
        std::string row = counts + column(conference.listed ? conference.name : "(not in CONTROL.DAT)", 30);
        std::snprintf(counts, sizeof counts, "  %8u  %5u  ", conference.messages, conference.votes);
        row += counts + column(conference.index.empty() ? "-" : conference.index, 12);
        if (packet.config) {
            // "-" means that there is nothing to import, "not imported" that messages are there
            // which no line takes.
            if (conference.imports.empty()) row += "  " + std::string(conference.messages == 0 ? "-" : "not imported");
            for (std::size_t i = 0; i < conference.imports.size(); ++i)
                row += (i == 0 ? "  line " : ", line ") + std::to_string(conference.imports[i].line) +
                       " into " + conference.imports[i].area;
        }
        while (row.back() == ' ') row.pop_back();
        out << row << '\n';
    }
    if (!packet.config) out << "\nNo norve.cnf in this directory to match the conferences with.\n";
    for (const IdleLine& idle : packet.idle_lines)
        out << "norve.cnf line " << idle.piece.line << ": conference " << idle.piece.entry.conference_number
            << " into " << shown(idle.piece.entry.area_dir.view()) << " imports nothing: " << idle.reason << '\n';
    for (const std::string& trouble : packet.trouble) out << "trouble: " << trouble << '\n';
}

}  // namespace

int packet_command(const CommandLine& line, std::ostream& out, std::ostream& err) {
    Packet packet;
    if (!read_packet(line.operands[0], packet, err)) return exit_status::trouble;
    // Comes before match_config, as the lines are made from the packet alone. With --lines, --json
    // has no effect.
    if (std::optional<std::string> root = line.value_of("--lines")) return print_lines(packet, *root, out, err);
    match_config(packet);
    if (line.has("--json"))
        print_json(packet, out);
    else
        print_text(packet, out);
    // Lines that import nothing are shown but are not trouble, and leave the status at 0.
    return packet.trouble.empty() ? exit_status::ok : exit_status::trouble;
}

}  // namespace norve::info
