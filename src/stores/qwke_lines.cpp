/*
 * Splits the opening lines off a message's text by taking one line at a time and testing it
 * against the known keys. Each line that matches moves the top's length on, and the first that
 * does not ends the search. The values found are views into the caller's text, so that text must
 * outlive the result.
 */
#include "stores/qwke_lines.hpp"

#include <string_view>

#include "host/names.hpp"
#include "stores/bytes.hpp"
#include "stores/utf8_text.hpp"

namespace norve {
namespace {

// Whether the line begins with the key, letters in any case.
bool begins_with(std::span<const std::uint8_t> line, std::string_view key) {
    // The size is tested first, as the view made next would otherwise reach past a short line.
    return line.size() >= key.size() &&
           equal_ignoring_case(std::string_view(reinterpret_cast<const char*>(line.data()), key.size()), key);
}

std::span<const std::uint8_t> value_behind(std::span<const std::uint8_t> line, std::size_t key) {
    line = line.subspan(key);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line = line.subspan(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line = line.first(line.size() - 1);
    return line;
}

// The length of the line at the start of text without its line end, and with it.
std::pair<std::size_t, std::size_t> line_at(std::span<const std::uint8_t> text, bool utf8) {
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\n') return {i, i + 1};
        if (text[i] == qwk_line_end) {
            // In UTF-8 text, E3 81 82 is one character and is stepped over whole; an 0xE3 that
            // begins no valid sequence ends the line.
            const std::size_t sequence = utf8 ? utf8_sequence_length(text.subspan(i)) : 0;
            if (sequence == 0) return {i, i + 1};
            i += sequence;
            continue;
        }
        ++i;
    }
    // A last line without a line end: both lengths are the same, so read_text_top stops at the
    // text's end.
    return {text.size(), text.size()};
}

}  // namespace

TextTop read_text_top(std::span<const std::uint8_t> text, bool utf8) {
    static constexpr std::string_view kludges[] = {"@MSGID:", "@REPLY:", "@TZ:", "@VIA:", "@REPLYTO:"};
    TextTop top;
    while (top.length < text.size()) {
        const std::span<const std::uint8_t> rest = text.subspan(top.length);
        const auto [length, with_end] = line_at(rest, utf8);
        const std::span<const std::uint8_t> line = rest.first(length);
        // "To: Bob" gives "Bob"; a key with nothing behind it still sets the field, to an empty
        // value.
        if (begins_with(line, "TO:")) top.to = value_behind(line, 3);
        else if (begins_with(line, "FROM:")) top.from = value_behind(line, 5);
        else if (begins_with(line, "SUBJECT:")) top.subject = value_behind(line, 8);
        else {
            bool kludge = false;
            for (std::string_view k : kludges) kludge = kludge || begins_with(line, k);
            if (!kludge) break;
        }
        top.length += with_end;
    }
    return top;
}

}  // namespace norve
