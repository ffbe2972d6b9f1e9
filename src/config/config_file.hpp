#pragma once
// norve.cnf: five global lines, then one conference line per conference exchanged with a
// remote board. Lines are read in pieces of at most 79 characters (an 80-byte buffer), CR LF
// or LF line ends, and a 0x1A byte ends the file.
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "config/fixed_text.hpp"
#include "host/file.hpp"

namespace norve {

// The version text of the tagline and the reply's identification block.
constexpr std::string_view version_text = "1.7\xE1";

// The line that closes every converted message: " \376 NOR-VE1.7\341 " and the sysop's text
// padded to 70; 89 characters at most.
class Tagline {
public:
    Tagline() = default;
    // Built from the sysop's text of line 5.
    explicit Tagline(std::string_view sysop_text);

    std::string_view view() const { return text_.view(); }
    std::size_t size() const { return text_.size(); }
    // The first 80 characters, as messages carry them.
    std::string_view for_message() const { return text_.view().substr(0, 80); }

private:
    FixedText<90> text_;
};

// What the five global lines of norve.cnf set for a run; the frame reads them and hands them
// to the run.
struct GlobalSettings {
    FixedText<80> packet_dir;  // with "/" appended; where <BBS id>.QWK arrives
    FixedText<82> reply_dir;   // with "/" appended; where <BBS id>.REP goes
    FixedText<80> line3_word;  // read and not used
    Tagline tagline;           // from line 5
};

struct ConferenceEntry {
    FixedText<10> bbs_id;
    std::uint16_t conference_number = 0;
    FixedText<4> third_word;  // read and not used
    FixedText<80> area_dir;
};

// One piece of a line as read: at most 79 characters, the line end (LF) included.
using ConfigLine = FixedText<80>;

enum class ListEnd { at_blank_line, at_end_of_file };

// The open norve.cnf, read from its start: the global lines, then the conference lines.
class ConfigFile {
public:
    ConfigFile() = default;
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;
    ~ConfigFile() { close(); }

    // Opens norve.cnf in the current directory (any letter case); shows "Unable to open
    // NORVE.CNF file\n" and gives false when it cannot be opened.
    bool open();
    // Opens the norve.cnf of dir ("" is the current directory) and shows nothing; false when
    // there is no such ordinary file or it cannot be read.
    bool open_in(std::string_view dir);
    void close();

    // Reads lines 1 to 5: the settings, the Tagline built from line 5.
    GlobalSettings read_global_settings();
    // The next piece of a line; false at the end of the file.
    bool read_line(ConfigLine& line);
    // Reads the next conference line that a run processes. The import's list ends at the end
    // of the file or at a line that begins with a blank, the export's at the end of the file
    // only. Empty lines are passed over; a line that is not a conference line is reported and
    // passed over.
    bool next_conference(ListEnd rule, ConferenceEntry& entry);

private:
    int next_char();
    int next_byte();  // as stored; EOF at the end of the file
    int peek_byte();
    ConfigLine read_global_line();

    std::optional<File> file_;
    std::array<std::uint8_t, 4096> buffer_{};
    std::size_t pos_ = 0, end_ = 0;  // what buffer_ holds that is not yet read
    bool ended_ = false;
};

// A line that begins with a blank ends the import's list of conference lines.
bool ends_import_list(std::string_view line);

enum class LineKind { conference, empty, malformed, number_out_of_range };
// Splits a conference line (as read, line end included) into entry. An empty line, one that
// does not hold four words or whose board id is longer than 9 characters, and one whose
// conference number is outside 0-65535 leave entry as it was.
LineKind parse_conference_line(std::string_view line, ConferenceEntry& entry);

// The conference number as the line writes it: a sign and the digits up to the first
// non-digit (none give 0); none when it is outside 0-65535.
std::optional<std::uint16_t> conference_number_of(std::string_view word);

}  // namespace norve
