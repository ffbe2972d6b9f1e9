/*
 * Writes JSON straight to a stream, with the commas placed in one spot: values, keys and opening
 * brackets all pass through before_value, which asks the innermost entry of filled_ whether a
 * comma is due. Each begin call pushes such an entry and its end call pops it, so the calls must
 * come in matching pairs.
 */
#include "info/json.hpp"

#include <cstdio>

namespace norve::info {

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!filled_.empty()) {
        if (filled_.back()) out_ << ',';
        filled_.back() = true;
    }
}

void JsonWriter::begin_object() {
    before_value();
    out_ << '{';
    filled_.push_back(false);
}

void JsonWriter::end_object() {
    out_ << '}';
    filled_.pop_back();
    // Closing the outermost object ends the line, so the report is one whole line.
    if (filled_.empty()) out_ << '\n';
}

void JsonWriter::begin_array() {
    before_value();
    out_ << '[';
    filled_.push_back(false);
}

void JsonWriter::end_array() {
    out_ << ']';
    filled_.pop_back();
}

void JsonWriter::key(std::string_view name) {
    // The name goes out as a text, with its comma and escapes. after_key_ is set only afterwards,
    // since writing the name would use it up; it then keeps the comma away from the value.
    value(name);
    out_ << ':';
    after_key_ = true;
}

void JsonWriter::value(std::string_view text) {
    before_value();
    out_ << '"';
    for (char c : text) {
        // Where char is signed, the bytes of a UTF-8 character would be negative and pass the test
        // for control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out_ << '\\' << c;
        } else if (c == '\n') {
            out_ << "\\n";
        } else if (c == '\r') {
            out_ << "\\r";
        } else if (c == '\t') {
            out_ << "\\t";
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
            out_ << escaped;
        } else {
            out_ << c;
        }
    }
    out_ << '"';
}

void JsonWriter::number_value(std::int64_t number) {
    before_value();
    out_ << number;
}

void JsonWriter::value(bool flag) {
    before_value();
    out_ << (flag ? "true" : "false");
}

void JsonWriter::value(std::span<const std::string> texts) {
    begin_array();
    for (const std::string& text : texts) value(text);
    end_array();
}

void JsonWriter::null() {
    before_value();
    out_ << "null";
}

}  // namespace norve::info
