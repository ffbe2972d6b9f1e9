/*
 * Splits the text into lines and takes the board's name, its id and the conferences from fixed
 * positions. Defects do not stop the caller: they are noted in trouble, and what could be read is
 * returned.
 */
#include "stores/control_dat.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace norve {
namespace {

std::vector<std::string> text_lines(std::string_view text) {
    text = text.substr(0, text.find('\x1A'));
    std::vector<std::string> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        // A last line without a line end is still kept, while a final line end adds no empty line.
        if (end == text.npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A decimal number between blanks.
std::optional<long> number_in(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12x" and an empty line are refused.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

ControlDat read_control_dat(std::string_view text) {
    ControlDat control;
    const std::vector<std::string> lines = text_lines(text);
    if (!lines.empty()) control.board_name = lines[0];
    // "00000,ABC" gives "ABC"; without a comma npos + 1 is 0 and the whole line is taken.
    if (lines.size() > 4) control.board_id = lines[4].substr(lines[4].find(',') + 1);
    const std::optional<long> count = lines.size() > 10 ? number_in(lines[10]) : std::nullopt;
    if (!count || *count < -1) {
        control.trouble.push_back("no count of conferences on its line 11");
        return control;
    }
    // The line holds one less than the number of conferences, so -1 means none.
    const std::size_t claimed = static_cast<std::size_t>(*count + 1);
    // A count was found, so there are at least 11 lines and the subtraction cannot wrap. Sixteen
    // lines give 5 / 2 = 2 pairs.
    const std::size_t held = (lines.size() - 11) / 2;
    if (held < claimed)
        control.trouble.push_back("lists " + std::to_string(claimed) + " conferences, holds " + std::to_string(held));
    for (std::size_t k = 0; k < std::min(claimed, held); ++k) {
        const std::string& number_line = lines[11 + 2 * k];
        const std::optional<long> number = number_in(number_line);
        if (!number || *number < 0 || *number > 65535) {
            control.trouble.push_back("line " + std::to_string(12 + 2 * k) + " is no conference number: " + number_line);
            continue;
        }
        control.conferences.push_back({static_cast<std::uint16_t>(*number), lines[12 + 2 * k]});
    }
    return control;
}

}  // namespace norve
