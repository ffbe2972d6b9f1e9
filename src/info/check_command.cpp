// check DIR: an area's consistency. Every record's number is its own and its text stands behind
// its marker line; every message file and slot belongs to a record; NORVE.CTL's mark lies
// within the records; MESSAGE.CTL is whole records.
#include <map>
#include <set>

#include "host/fs.hpp"
#include "info/area_files.hpp"
#include "info/commands.hpp"
#include "info/json.hpp"
#include "stores/gt_area.hpp"
#include "stores/message_file.hpp"

namespace norve::info {
namespace {

// kind is the fixed word a script sorts findings by, and it reaches the JSON report only; text is
// the sentence both outputs show. Being a view, kind must be given a string literal or other
// storage that outlives the list.
struct Finding {
    std::string_view kind;
    std::string text;
};

std::string record_name(std::size_t index, std::uint16_t number) {
    return "record " + std::to_string(index) + " (message " + std::to_string(number) + ")";
}

// The file number of a message file's name, nnnnn.MES in any letter case.
std::optional<unsigned> file_number_of(std::string_view name) {
    // The length is tested first: substr(5) would throw on a name shorter than five characters.
    if (name.size() != 9 || (name.substr(5) != ".MES" && name.substr(5) != ".mes")) return std::nullopt;
    unsigned number = 0;
    for (char c : name.substr(0, 5)) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return number;
}

// Gathers the record indexes under each message number and reports the numbers with more than one,
// in one finding each: records 3 and 7 both numbered 12 give "message number 12 stands in records
// 3, 7". The count starts at 1 because record 0 is the control header.
void check_numbers(const AreaFiles& area, std::vector<Finding>& findings) {
    std::map<std::uint16_t, std::vector<std::size_t>> records_of;
    for (std::size_t k = 1; k < area.records.size(); ++k) records_of[area.records[k].number()].push_back(k);
    for (const auto& [number, records] : records_of) {
        if (records.size() < 2) continue;
        std::string list;
        for (std::size_t k : records) list += (list.empty() ? "" : ", ") + std::to_string(k);
        findings.push_back({"duplicate_number", "message number " + std::to_string(number) +
                                                    " stands in records " + list});
    }
}

// Goes from the records to their texts. The records are grouped by message file first, so a file
// is opened once however many of its messages are looked for. Records numbered 0 are left out, as
// no text is looked up for them.
void check_texts(const std::string& dir, const AreaFiles& area, std::vector<Finding>& findings) {
    MessageFileNames names;
    std::map<std::uint16_t, std::vector<std::size_t>> records_in_file;
    for (std::size_t k = 1; k < area.records.size(); ++k)
        if (area.records[k].number() != 0)
            records_in_file[message_location(area.records[k].number()).file_number].push_back(k);
    for (const auto& [file_number, records] : records_in_file) {
        const std::string path = names.path_of(dir, file_number);
        MessageFileReader reader;
        // One open serves the whole group, but a failed one is still reported once per record, so
        // that each message without its text is named.
        const bool opened = reader.open(path, dir);
        for (std::size_t k : records) {
            const std::uint16_t number = area.records[k].number();
            if (!opened)
                findings.push_back({"message_file_missing", record_name(k, number) + ": no message file " + path});
            else if (!reader.find_marker(message_location(number).slot))
                findings.push_back({"text_missing", record_name(k, number) + ": no marker line for slot " +
                                                        std::to_string(message_location(number).slot) + " in " + path});
        }
    }
}

// Goes the other way than check_texts: from the message files on disk back to the records.
void check_message_files(const std::string& dir, const AreaFiles& area, std::vector<Finding>& findings) {
    std::set<unsigned> numbers;
    for (std::size_t k = 1; k < area.records.size(); ++k) numbers.insert(area.records[k].number());
    const std::string gtmsgs = resolve_fixed_name(dir, "GTMSGS");
    // A GTMSGS that cannot be listed counts as empty here; the records that need its files are
    // reported by check_texts.
    for (const std::string& name : list_directory(gtmsgs).value_or(std::vector<std::string>{})) {
        const std::optional<unsigned> file_number = file_number_of(name);
        if (!file_number) continue;
        const std::string path = join_path(gtmsgs, name);
        // A file holds ten messages: file 3 gives first = (3 - 1) * 10 + 1 = 21, so 21 to 30. File
        // 0 has no messages of its own; first stays 0, the loop below does not run, and the file
        // is reported as one without a record.
        const unsigned first = *file_number == 0 ? 0 : (*file_number - 1) * 10 + 1;
        bool any = false;
        for (unsigned n = first; n < first + 10 && first != 0; ++n) any = any || numbers.contains(n);
        if (!any) {
            findings.push_back({"file_without_record", path + ": a message file of no record"});
            continue;
        }
        MessageFileReader reader;
        if (!reader.open(path, dir)) continue;
        // Slots count from 0, so slot 4 of file 3 is message 21 + 4 = 25.
        for (unsigned slot = 0; slot < 10; ++slot) {
            const unsigned number = first + slot;
            if (reader.find_marker(slot) && !numbers.contains(number))
                findings.push_back({"slot_without_record", path + ": slot " + std::to_string(slot) +
                                                               " (message " + std::to_string(number) +
                                                               ") has no record"});
        }
    }
}

void check_control_and_mark(const AreaFiles& area, std::vector<Finding>& findings) {
    // The remainder is what lies behind the last whole record. area.records holds whole records
    // only, so no other check would notice these bytes.
    if (const std::uint64_t rest = area.control_length % block_size; rest != 0)
        findings.push_back({"not_whole_records", area.control_path + ": " + std::to_string(rest) +
                                                     " bytes behind its last whole record"});
    // A mark equal to the number of records is in order: with records 0 to 4 a mark of 5 names the
    // next one to come, and only 6 or more is reported.
    if (area.mark && area.mark->resume_record() > area.records.size())
        findings.push_back({"mark_past_records", area.mark_path + ": the export's mark, record " +
                                                     std::to_string(area.mark->resume_record()) +
                                                     ", lies past the records (" +
                                                     std::to_string(area.records.size()) +
                                                     "): the export would miss the messages before it"});
}

}  // namespace

int check_command(const CommandLine& line, std::ostream& out, std::ostream& err) {
    const std::string& dir = line.operands[0];
    // A new area holds nothing to be at odds with.
    if (is_new_area(dir)) {
        print_new_area(dir, line.has("--json"), true, out);
        return exit_status::ok;
    }
    // area holds the shared lock on MESSAGE.CTL until this function returns, so the message files
    // are compared with the records while no run changes either.
    AreaFiles area;
    if (std::optional<std::string> failed = read_area(dir, area)) {
        err << "norve-info: " << *failed << '\n';
        return exit_status::trouble;
    }
    std::vector<Finding> findings;
    const std::string area_dir = host_path(dir);
    check_control_and_mark(area, findings);
    check_numbers(area, findings);
    check_texts(area_dir, area, findings);
    check_message_files(area_dir, area, findings);
    if (line.has("--json")) {
        JsonWriter json(out);
        json.begin_object();
        json.field("area", dir);
        // The control header is counted too: an area of four messages gives 5.
        json.field("records", area.records.size());
        json.key("findings");
        json.begin_array();
        for (const Finding& finding : findings) {
            json.begin_object();
            json.field("kind", finding.kind);
            json.field("text", finding.text);
            json.end_object();
        }
        json.end_array();
        json.end_object();
    } else {
        for (const Finding& finding : findings) out << dir << ": " << finding.text << '\n';
    }
    // An area with findings and one that cannot be read give the same status; only the latter
    // writes to err.
    return findings.empty() ? exit_status::ok : exit_status::trouble;
}

}  // namespace norve::info
