// config [DIR]: what norve understands of DIR/norve.cnf, read with norve's own reader.
#include <cstdio>
#include <set>
#include <string>

#include "console/cp437.hpp"
#include "host/fs.hpp"
#include "info/commands.hpp"
#include "info/config_reading.hpp"

namespace norve::info {
namespace {

// A path of norve.cnf as norve, run in dir, finds it.
std::string seen_from(std::string_view dir, std::string_view path) {
    // With dir "/bbs" the path "qwk" becomes "/bbs/qwk", while "/data/qwk" stays as it is. An
    // empty path means dir itself, and with an empty dir too the result is empty.
    if (path.empty()) return std::string(dir);
    if (path.front() == '/' || dir.empty()) return std::string(path);
    return join_path(dir, path);
}

// A directory line; false when the directory is missing.
bool show_directory(std::ostream& out, std::string_view dir, const char* what, std::string_view path) {
    // "." stands in for an empty dir, because an empty path would otherwise leave is_directory
    // with an empty name instead of the current directory.
    const bool exists = is_directory(seen_from(dir.empty() ? "." : dir, path));
    out << what << (path.empty() ? std::string("the current directory") : std::string(path))
        << (exists ? "" : "  (missing)") << '\n';
    return exists;
}

// What norve finds of a conference line's area; false when it cannot use it.
bool show_area(std::ostream& out, std::string_view dir, const ConferenceEntry& entry) {
    // The words land inside the parentheses that config_command opens and closes around this call,
    // so no branch may write a line end.
    const std::string area = seen_from(dir, entry.area_dir.view());
    if (!is_directory(area)) {
        out << "no such directory";
        return false;
    }
    // A directory without MESSAGE.CTL is no trouble, since a run makes the file; only a missing
    // directory gives false.
    if (is_regular_file(resolve_fixed_name(area, "MESSAGE.CTL")))
        out << "holds MESSAGE.CTL";
    else
        out << "a new area: the first run makes MESSAGE.CTL and GTMSGS";
    return true;
}

}  // namespace

int config_command(const CommandLine& line, std::ostream& out, std::ostream& err) {
    const std::string dir = line.operands.empty() ? "" : line.operands[0];
    ConfigRead read;
    if (!read_norve_cnf(dir, read)) {
        err << "norve-info: " << read.path << ": cannot be read (norve stops with exit code 4)\n";
        return exit_status::trouble;
    }
    // Counts what makes the exit status 1: missing directories, lines passed over that are not
    // empty, and boards begun anew. The notice about a long tagline does not count.
    unsigned trouble = 0;
    out << read.path << ":\n";
    if (!show_directory(out, dir, "packets <BBS id>.QWK from  ", read.settings.packet_dir.view())) ++trouble;
    if (!show_directory(out, dir, "reply packets go to        ", read.settings.reply_dir.view())) ++trouble;
    std::string_view tagline = read.settings.tagline.for_message();
    while (!tagline.empty() && tagline.back() == ' ') tagline.remove_suffix(1);
    out << "tagline of every message   \"" << cp437_to_utf8(tagline) << "\"\n";
    // Both forms of the tagline lose their trailing blanks before their lengths are compared, so
    // that blanks alone behind the part for messages do not bring up the notice.
    std::string_view whole = read.settings.tagline.view();
    while (!whole.empty() && whole.back() == ' ') whole.remove_suffix(1);
    if (whole.size() > tagline.size())
        out << "                           (line 5 is longer than the 66 characters that reach a message)\n";
    out << '\n';

    out << "Line  Board      Conference  Area\n";
    unsigned conferences = 0;
    std::set<std::string, std::less<>> boards;
    std::string board;
    for (const ConfigPiece& piece : read.conference_lines) {
        char number[16];
        std::snprintf(number, sizeof number, "%4u  ", piece.line);
        out << number;
        const char* rest = piece.rest_of_line ? "  the rest of a line longer than 78 characters" : "";
        if (piece.kind == LineKind::empty) {
            out << "an empty line, passed over" << rest << '\n';
            continue;
        }
        // Unlike an empty line, a line that was meant to say something and is not understood
        // counts as a problem.
        if (piece.kind != LineKind::conference) {
            out << "passed over, " << passed_over_reason(piece.kind, piece.text) << ": " << cp437_to_utf8(piece.text) << rest
                << '\n';
            ++trouble;
            continue;
        }
        ++conferences;
        char fields[64];
        std::snprintf(fields, sizeof fields, "%-9s  %10u  ", piece.entry.bbs_id.c_str(),
                      static_cast<unsigned>(piece.entry.conference_number));
        out << fields << cp437_to_utf8(piece.entry.area_dir.view()) << "  (";
        if (!show_area(out, dir, piece.entry)) ++trouble;
        out << (piece.imported ? "" : "; exported only") << ")" << rest << '\n';
        // A run begins a board anew at every change of board id.
        if (piece.entry.bbs_id.view() != board && boards.contains(piece.entry.bbs_id.view())) {
            out << "      the lines of " << piece.entry.bbs_id.view()
                << " do not stand together: the runs begin that board anew here\n";
            ++trouble;
        }
        // Set after the test above, which needs the id of the line before.
        board = piece.entry.bbs_id.view();
        boards.insert(board);
    }
    if (read.conference_lines.empty()) out << "      no conference lines\n";
    out << '\n';
    if (read.import_end)
        out << "The import's list ends at line " << *read.import_end
            << ", which begins with a blank: the lines from there on are exported only.\n";
    else
        out << "The import reads every conference line.\n";
    out << conferences << " conference line" << (conferences == 1 ? "" : "s") << ", " << trouble
        << " problem" << (trouble == 1 ? "" : "s") << ".\n";
    return trouble == 0 ? exit_status::ok : exit_status::trouble;
}

}  // namespace norve::info
