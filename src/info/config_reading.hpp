#pragma once
// norve.cnf read line by line with norve's own reader, noting for each line what norve makes
// of it: the runs' global settings, then every conference line and whether the import gets to
// it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.hpp"

namespace norve::info {

struct ConfigPiece {
    unsigned line = 0;            // as norve counts them: pieces of at most 79 characters
    std::string text;             // without its line end
    bool rest_of_line = false;    // the rest of a longer line, read as a line of its own
    bool imported = false;        // before the line that ends the import's list
    LineKind kind = LineKind::empty;
    ConferenceEntry entry;        // of a conference line
};

struct ConfigRead {
    std::string path;
    GlobalSettings settings;                    // of the five global lines
    std::vector<ConfigPiece> conference_lines;  // every line after the five global lines
    std::optional<unsigned> import_end;         // the line that ends the import's list
};

// Reads the norve.cnf of dir ("" for the current directory) into read; false when there is
// none that can be read.
bool read_norve_cnf(std::string_view dir, ConfigRead& read);

// Why norve passes over a line of that kind and text that is no conference line.
std::string_view passed_over_reason(LineKind kind, std::string_view text);

}  // namespace norve::info
