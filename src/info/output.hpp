#pragma once
// What every subcommand of norve-info shares: its exit statuses, its command line, and the
// way texts of the stores are shown.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norve::info {

namespace exit_status {
constexpr int ok = 0;       // all is well with what was looked at
constexpr int trouble = 1;  // what was looked at has trouble, or cannot be read
constexpr int usage = 2;    // a bad command line
}  // namespace exit_status

// A subcommand's arguments: its operands, and its options with their values ("" for those
// that take none).
struct CommandLine {
    std::vector<std::string> operands;
    std::map<std::string, std::string, std::less<>> options;

    bool has(std::string_view option) const { return options.contains(option); }
    // The value of an option that takes one.
    std::optional<std::string> value_of(std::string_view option) const;
};

// Splits args into operands and options: flags take no value, valued options take the next
// argument. None on an unknown option or a valued one without its value.
std::optional<CommandLine> parse_command_line(std::span<const std::string> args,
                                              std::span<const std::string_view> flags,
                                              std::span<const std::string_view> valued);

// A text of a record or block, CP437, without the blanks that end it, as UTF-8.
std::string shown(std::string_view cp437);

// Text of at most width columns (UTF-8 characters), filled up with blanks to width.
std::string column(std::string_view utf8, std::size_t width);

}  // namespace norve::info
