/*
 * Gathers fed bytes into a line until a line feed, then either opens the section the line names or
 * fills a field of the open one. The unfinished line and the open section carry over between calls
 * of feed, so a piece may end anywhere. Call finish after the last piece, or a last line without a
 * line end stays out of what find gives.
 */
#include "stores/headers_dat.hpp"

#include <string_view>

#include "host/names.hpp"

namespace norve {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The offset that a section name "[hex]" gives; none for anything else.
std::optional<std::uint64_t> section_offset(std::string_view line) {
    if (line.size() < 3 || line.front() != '[' || line.back() != ']') return std::nullopt;
    const std::string_view digits = line.substr(1, line.size() - 2);
    // Fifteen hex digits stay below 2^60, so value cannot overflow; "[80]" gives 8 * 16 + 0 = 128.
    if (digits.size() > 15) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::optional<bool> truth_of(std::string_view value) {
    for (std::string_view yes : {"true", "yes", "1"})
        if (equal_ignoring_case(value, yes)) return true;
    for (std::string_view no : {"false", "no", "0"})
        if (equal_ignoring_case(value, no)) return false;
    return std::nullopt;
}

}  // namespace

void HeadersDat::feed(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
        if (byte == '\n') {
            take_line();
            continue;
        }
        // Bytes past the limit are dropped and only flagged, so a file without line ends cannot
        // grow line_ further.
        if (line_.size() < line_limit)
            line_ += static_cast<char>(byte);
        else
            overlong_ = true;
    }
}

void HeadersDat::finish() {
    if (!line_.empty() || overlong_) take_line();
}

const HeaderFields* HeadersDat::find(std::uint64_t offset) const {
    auto found = sections_.find(offset);
    return found == sections_.end() ? nullptr : &found->second;
}

void HeadersDat::take_line() {
    const bool overlong = overlong_;
    overlong_ = false;
    std::string_view line = line_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trimmed(line);
    if (!overlong && !line.empty() && line.front() == '[') {
        // A section name that cannot be read opens no section: its lines belong to no message.
        const std::optional<std::uint64_t> offset = section_offset(line);
        // An unordered_map keeps its elements in place when it grows, so current_ stays valid; a
        // repeated offset goes on filling the same section.
        current_ = offset ? &sections_[*offset] : nullptr;
    } else if (!overlong && current_ != nullptr) {
        // Only the first separator splits: "Subject: Re: a=b" keeps "Re: a=b" as its value.
        const std::size_t separator = line.find_first_of(":=");
        if (separator != std::string_view::npos) {
            const std::string_view key = trimmed(line.substr(0, separator));
            const std::string_view value = trimmed(line.substr(separator + 1));
            if (equal_ignoring_case(key, "To")) current_->to = std::string(value);
            else if (equal_ignoring_case(key, "Sender")) current_->sender = std::string(value);
            else if (equal_ignoring_case(key, "Subject")) current_->subject = std::string(value);
            else if (equal_ignoring_case(key, "Utf8")) current_->utf8 = truth_of(value);
        }
    }
    // line, key and value are views into line_, so it is cleared only after the values are copied.
    line_.clear();
}

}  // namespace norve
