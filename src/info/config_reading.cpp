/*
 * Turns a norve.cnf into a ConfigRead: the global settings, and then one ConfigPiece for each
 * further piece the reader hands out. The global settings must be read before the first read_line,
 * as the loop numbers its pieces from there on. For a line that was refused, passed_over_reason
 * puts the parser's verdict into words, from the kind and text noted here.
 */
#include "info/config_reading.hpp"

#include "host/fs.hpp"

namespace norve::info {

bool read_norve_cnf(std::string_view dir, ConfigRead& read) {
    read.path = resolve_fixed_name(host_path(dir), "norve.cnf");
    ConfigFile file;
    if (!file.open_in(host_path(dir))) return false;
    read.settings = file.read_global_settings();
    // The global lines are five pieces; a longer one went on into the next piece.
    unsigned line = 5;
    bool previous_ended = true;
    ConfigLine piece;
    while (file.read_line(piece)) {
        std::string_view text = piece.view();
        ConfigPiece noted;
        noted.line = ++line;
        noted.rest_of_line = !previous_ended;
        // A piece without a line end leaves its line open, so the next piece is marked as the rest
        // of it.
        previous_ended = !text.empty() && text.back() == '\n';
        if (previous_ended) text.remove_suffix(1);
        noted.text = std::string(text);
        if (!read.import_end && ends_import_list(piece.view())) read.import_end = noted.line;
        noted.imported = !read.import_end;
        noted.kind = parse_conference_line(piece.view(), noted.entry);
        read.conference_lines.push_back(std::move(noted));
    }
    return true;
}

std::string_view passed_over_reason(LineKind kind, std::string_view text) {
    if (kind == LineKind::number_out_of_range) return "a conference number outside 0-65535";
    text = text.substr(0, text.find('\0'));
    const std::size_t start = text.find_first_not_of(' ');
    if (start == text.npos) return "it does not hold four words";
    const std::size_t end = text.find(' ', start);
    const std::string_view board = text.substr(start, end == text.npos ? text.npos : end - start);
    if (end != text.npos && board.size() > decltype(ConferenceEntry::bbs_id)::capacity)
        return "a board id longer than 9 characters";
    return "it does not hold four words";
}

}  // namespace norve::info
