#pragma once
// norve.cnf: five global lines, then one conference line per conference exchanged with a
// remote board. Lines are read in pieces of at most 79 characters (an 80-byte buffer), CR LF
// or LF line ends, and a 0x1A byte ends the file.
#include <cstdint>
#include <optional>
#include <string_view>

#include "config/fixed_text.hpp"

namespace norve {

struct GlobalSettings {
    FixedText<80> packet_dir;  // with "/" appended; where <BBS id>.QWK arrives
    FixedText<82> reply_dir;   // with "/" appended; where <BBS id>.REP goes
    FixedText<80> line3_word;  // read and not used
};

struct ConferenceEntry {
    FixedText<10> bbs_id;
    std::uint16_t conference_number = 0;
    FixedText<4> third_word;  // read and not used
    FixedText<80> area_dir;
};

// One piece of a line as read: at most 79 characters, the line end (LF) included.
using ConfigLine = FixedText<80>;

inline GlobalSettings Settings;
// " \376 NOR-VE1.7\341 " and the sysop's text padded to 70; 89 characters at most.
inline FixedText<90> Tagline;
// The version text of the tagline and the reply's identification block.
constexpr std::string_view version_text = "1.7\xE1";

// The first 80 characters of the Tagline, as messages carry it.
std::string_view tagline_for_message();

// Opens norve.cnf (fatal code 4 when it cannot be), then the activity log.
void open_config_and_log();
// Reads lines 1 to 5 into Settings and builds the Tagline.
void read_global_settings();
// The next piece of a line of the open file; false at its end.
bool read_config_line(ConfigLine& line);
void close_config();

// Builds the Tagline from the sysop's text of line 5.
void build_tagline(std::string_view sysop_text);

enum class LineKind { conference, empty, malformed, number_out_of_range };
// Splits a conference line (as read, line end included) into entry. An empty line, one that
// does not hold four words or whose board id is longer than 9 characters, and one whose
// conference number is outside 0-65535 leave entry as it was.
LineKind parse_conference_line(std::string_view line, ConferenceEntry& entry);

// The conference number as the line writes it: a sign and the digits up to the first
// non-digit (none give 0); none when it is outside 0-65535.
std::optional<std::uint16_t> conference_number_of(std::string_view word);

}  // namespace norve
