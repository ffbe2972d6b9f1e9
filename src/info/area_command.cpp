// area DIR: a GT area's messages, the number the next import gives, and the export's mark;
// --text N: message N's text as the area holds it.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "console/cp437.hpp"
#include "info/area_files.hpp"
#include "info/commands.hpp"
#include "info/json.hpp"

namespace norve::info {
namespace {

std::string date_of(const GtControlRecord& record) { return shown(text_field(record.date())); }
std::string time_of(const GtControlRecord& record) { return shown(text_field(record.time())); }
// Any status from status_exchanged upward counts, not that one value alone.
bool exchanged(const GtControlRecord& record) { return record.status() >= status_exchanged; }

// The whole text has to be the number: from_chars takes no leading blank or sign here, and "12a"
// is refused because the reading ends before the text does. 70000 is read without error and then
// refused by the range; a number too large for unsigned is refused as an error.
std::optional<std::uint16_t> message_number(std::string_view text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The number is checked before the area is touched, so a bad one gives the usage status, and a
// busy area or a message without text gives the trouble status.
int show_text(const std::string& dir, const std::string& wanted, bool as_json, std::ostream& out,
              std::ostream& err) {
    const std::optional<std::uint16_t> number = message_number(wanted);
    if (!number) {
        err << "norve-info: --text " << wanted << ": a message number is 1 to 65535\n";
        return exit_status::usage;
    }
    // Lives until the function returns, so that the lock hold_area takes spans the reading of the
    // text below. It stays empty when MESSAGE.CTL cannot be opened, and the text is then looked
    // for without a lock.
    std::optional<File> held;
    if (std::optional<std::string> busy = hold_area(dir, held)) {
        err << "norve-info: " << *busy << '\n';
        return exit_status::trouble;
    }
    const std::optional<std::string> text = message_text(dir, *number);
    if (!text) {
        err << "norve-info: " << dir << ": no text of message " << *number << " (no marker line)\n";
        return exit_status::trouble;
    }
    if (as_json) {
        JsonWriter json(out);
        json.begin_object();
        json.field("area", dir);
        json.field("number", *number);
        json.field("text", cp437_to_utf8(*text));
        json.end_object();
    } else {
        // The text goes out with nothing added, not even a line end.
        out << cp437_to_utf8(*text);
    }
    return exit_status::ok;
}

// Needs at least one record in area.records: record 0 is not a message and is left out of the
// count and the list, and on an empty list the size less one would wrap round.
void print_json(const std::string& dir, const AreaFiles& area, std::ostream& out) {
    JsonWriter json(out);
    json.begin_object();
    json.field("area", dir);
    json.field("control_file", area.control_path);
    json.field("messages", area.records.size() - 1);
    // What the file holds after its last whole block; 0 when its length is a multiple of
    // block_size.
    json.field("bytes_past_records", area.control_length % block_size);
    json.key("next_number");
    // used_up is a sign that no number is left, not a number to print, so it becomes null.
    if (area.next_number == MessageNumbering::used_up) json.null(); else json.value(area.next_number);
    json.key("export_mark");
    if (area.mark) {
        json.begin_object();
        json.field("file", area.mark_path);
        json.field("resume_record", area.mark->resume_record());
        json.end_object();
    } else {
        json.null();
    }
    json.key("records");
    json.begin_array();
    for (std::size_t k = 1; k < area.records.size(); ++k) {
        const GtControlRecord& record = area.records[k];
        json.begin_object();
        // The record's place in the control file, which is what resume_record counts in too; the
        // message's own number is the next field.
        json.field("record", k);
        json.field("number", record.number());
        json.field("from", shown(record.from()));
        json.field("to", shown(record.to()));
        json.field("subject", shown(record.subject()));
        json.field("date", date_of(record));
        json.field("time", time_of(record));
        json.field("private", record.private_flag() == gt_private);
        json.field("exchanged", exchanged(record));
        json.field("to_send", is_export_candidate(record));
        json.end_object();
    }
    json.end_array();
    json.end_object();
}

// Has the same need as print_json of a record 0 in area.records. An area without messages ends
// after the lines on the next number and the mark, with no table.
void print_text(const std::string& dir, const AreaFiles& area, std::ostream& out) {
    const std::size_t messages = area.records.size() - 1;
    out << dir << ": " << messages << " message" << (messages == 1 ? "" : "s") << '\n';
    if (area.next_number == MessageNumbering::used_up)
        out << "The import gives no further number: 65535 is used.\n";
    else
        out << "The next import numbers from " << area.next_number << ".\n";
    if (area.mark)
        out << "The next export reads from record " << area.mark->resume_record() << " on (" << area.mark_path << ").\n";
    else
        out << "No NORVE.CTL yet: the first export reads from record 1 on.\n";
    if (messages == 0) return;
    // Names of up to 30 characters (from HEADERS.DAT, say) widen their columns.
    std::size_t names = 25;
    // The width stays between 25 and 30: a longest name of 12 characters leaves 25, one of 28
    // gives 28, one of 40 gives 30.
    for (std::size_t k = 1; k < area.records.size(); ++k)
        names = std::max({names, std::min<std::size_t>(30, area.records[k].from().size()),
                          std::min<std::size_t>(30, area.records[k].to().size())});
    out << "\nNumber  " << column("From", names) << "  " << column("To", names) << "  " << column("Subject", 30)
        << "  Date      Time   Flags\n";
    for (std::size_t k = 1; k < area.records.size(); ++k) {
        const GtControlRecord& record = area.records[k];
        // Six places and two blanks bring the row under "Number  "; a 16-bit number has five
        // digits at most, so the buffer is large enough.
        char number[16];
        std::snprintf(number, sizeof number, "%6u  ", static_cast<unsigned>(record.number()));
        // The single blank after the time and the one each flag begins with make up the two blanks
        // before "Flags". A row without flags would end in blanks, which are cut off before it is
        // shown.
        std::string row = number + column(shown(record.from()), names) + "  " + column(shown(record.to()), names) +
                          "  " + column(shown(record.subject()), 30) + "  " + column(date_of(record), 8) +
                          "  " + column(time_of(record), 5) + " ";
        if (record.private_flag() == gt_private) row += " private";
        if (exchanged(record)) row += " exchanged";
        if (is_export_candidate(record)) row += " to send";
        while (row.back() == ' ') row.pop_back();
        out << row << '\n';
    }
}

}  // namespace

// Needs one operand at least in the command line. --text is looked at first, so with it a new area
// does not get the new area's report.
int area_command(const CommandLine& line, std::ostream& out, std::ostream& err) {
    const std::string& dir = line.operands[0];
    if (std::optional<std::string> wanted = line.value_of("--text"))
        return show_text(dir, *wanted, line.has("--json"), out, err);
    // Has to come before read_area, which reports a missing MESSAGE.CTL as a failure; a new area
    // is an ordinary answer here, with the ok status.
    if (is_new_area(dir)) {
        print_new_area(dir, line.has("--json"), false, out);
        return exit_status::ok;
    }
    // Holds the locked control file as well as what was read, so the area stays held until the
    // printing is done.
    AreaFiles area;
    if (std::optional<std::string> failed = read_area(dir, area)) {
        err << "norve-info: " << *failed << '\n';
        return exit_status::trouble;
    }
    if (line.has("--json"))
        print_json(dir, area, out);
    else
        print_text(dir, area, out);
    return exit_status::ok;
}

}  // namespace norve::info
