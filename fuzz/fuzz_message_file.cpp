// A message file as the export reads it: the input's first byte picks the slot (modulo 10),
// the rest is the file. The marker search looks for the slot's marker line; when it is there,
// the reply writer copies the message's lines into a reply file, which is packed.
//
// Invariants: the marker is found exactly when a plain reading of the file's lines finds it;
// the reply file is whole 128-byte blocks holding one message whose block count matches, and
// its text is the message's lines as a plain reading gives them, each ended by 0xE3, then
// 0xE3, the tagline, 0xE3 and blank fill. The same bytes taken as a remote message's text and
// stored as the import stores it give a file in which a plain reading meets no piece that
// begins like a marker line but the message's own.
#include <sstream>

#include "config/config_file.hpp"
#include "export/reply_file.hpp"
#include "fuzz_support.hpp"
#include "host/zip.hpp"
#include "qwk_writer.hpp"
#include "stores/message_file.hpp"

namespace norve::fuzz {
namespace {

constexpr std::size_t piece_limit = 259;

bool starts_marker(std::string_view piece) {
    return piece.size() >= 4 && piece[0] == '\x18' && piece.substr(1, 3) == "SOM";
}

// A text read as a plain reader reads it: each line in pieces of at most piece_limit characters.
std::vector<std::string_view> plain_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min({text.find('\n', at) == std::string::npos ? text.size() : text.find('\n', at) + 1,
                                    at + piece_limit, text.size()});
        pieces.push_back(text.substr(at, end - at));
        at = end;
    }
    return pieces;
}

// A reply message holds at most this many blocks, so that every reader takes its block count
// as the 16-bit signed number it reads: a longer text ends with the last line that fits.
constexpr std::size_t most_reply_blocks = 32767;

// The message's reply text as a plain reading of the file gives it; none when the slot's
// marker line is not there.
std::optional<std::string> expected_text(std::string_view file, unsigned slot, const Tagline& tagline) {
    const std::size_t room = (most_reply_blocks - 1) * block_size - tagline.for_message().size() - 2;
    const std::string text = text_form(file);
    const std::vector<std::string_view> pieces = plain_pieces(text);
    auto marker = std::find_if(pieces.begin(), pieces.end(), [slot](std::string_view p) {
        return starts_marker(p) && p.size() >= 5 && p[4] == static_cast<char>('0' + slot);
    });
    if (marker == pieces.end()) return std::nullopt;
    std::string reply;
    for (auto p = marker + 1; p != pieces.end() && !starts_marker(*p); ++p) {
        std::string_view line = p->substr(0, p->find('\0'));
        if (line.empty()) continue;
        if (line.back() == '\n') line.remove_suffix(1);
        if (reply.size() + line.size() + 1 > room) break;
        reply += line;
        reply += '\xE3';
    }
    return reply;
}

}  // namespace
}  // namespace norve::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norve;
    using namespace norve::fuzz;
    if (size == 0) return 0;
    WorkFolder::get().clear();
    const unsigned slot = data[0] % 10;
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Tagline tagline("Fuzz Board");
    {
        MessageText stored;
        stored.begin_message(slot);
        stored.write_qwk_text(std::span(data + 1, size - 1));
        stored.end_message(tagline.for_message());
        const std::string text = text_form(as_text(stored.take().bytes));
        std::size_t markers = 0;
        for (std::string_view piece : plain_pieces(text)) markers += starts_marker(piece);
        check(markers == 1, "a stored remote text fakes no marker line");
    }
    qwk::write_bytes("00001.MES", file);

    MessageFileReader reader;
    check(reader.open("00001.MES"), "an ordinary message file opens");
    const bool found = reader.find_marker(slot);
    const std::optional<std::string> expected = expected_text(file, slot, tagline);
    check(found == expected.has_value(), "the marker is found exactly when the file's lines hold it");
    if (!found) return 0;

    fs::create_directories("rep");
    ReplyFile reply("ABC", "rep/", tagline);
    reply.write_first_block();
    GtControlRecord record;
    record.set_number(static_cast<std::uint16_t>(slot + 1));
    reply.write_message(record, 7, reader);
    check(reply.finish(), "the reply packet is written");

    std::ostringstream packed;
    check(read_entry("rep/ABC.REP", "ABC.MSG", packed).ok(), "the reply packet holds the reply file");
    const std::string bytes = packed.str();
    const std::vector<std::size_t> headers = reply_messages(bytes);
    check(headers.size() == 1, "the reply file holds the one message written");
    std::string body = *expected + '\xE3' + std::string(tagline.for_message()) + '\xE3';
    body.append((block_size - body.size() % block_size) % block_size, ' ');
    check(bytes.substr(2 * block_size) == body, "the reply text is the message's lines, the tagline and blank fill");
    check(bytes[block_size + qwk_field::conference.offset] == 7, "the header names the conference");
    WorkFolder::get().check_fence();
    return 0;
}
