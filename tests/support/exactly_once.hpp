#pragma once
// What the tests of whole runs judge by: every message of a packet in its area exactly once
// with its text, every local message in exactly one reply. Messages are told apart by their
// subjects ("Msg 17", "Local 3"), and every text begins with a line naming its subject.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/gt_area_builder.hpp"
#include "support/gt_files.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {

inline std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The checker of both directions: every name of expected stands in found exactly once, and
// found holds no other name.
inline void expect_each_once(const std::multiset<std::string>& found, const std::vector<std::string>& expected) {
    const std::set<std::string> wanted(expected.begin(), expected.end());
    std::vector<std::string> missing, doubled, other;
    for (const std::string& name : wanted) {
        const std::size_t n = found.count(name);
        if (n == 0) missing.push_back(name);
        if (n > 1) doubled.push_back(name);
    }
    for (const std::string& name : found)
        if (!wanted.contains(name)) other.push_back(name);
    auto first_of = [](const std::vector<std::string>& list) {
        std::string shown;
        for (std::size_t i = 0; i < list.size() && i < 5; ++i) shown += " \"" + list[i] + "\"";
        return shown;
    };
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing:" << first_of(missing);
    EXPECT_TRUE(doubled.empty()) << doubled.size() << " more than once:" << first_of(doubled);
    EXPECT_TRUE(other.empty()) << other.size() << " not expected:" << first_of(other);
}

inline std::vector<std::string> names(const std::string& prefix, unsigned first, unsigned count) {
    std::vector<std::string> out;
    for (unsigned i = first; i < first + count; ++i) out.push_back(prefix + " " + std::to_string(i));
    return out;
}

inline std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every message's text begins with this line, so that a record can be matched to its text.
inline std::string text_for(const std::string& subject) { return "Text of " + subject + "\n"; }

// Appends local messages to an area (made when it is not there), numbered on from first and
// named "<prefix> <number>"; text_size pads each text.
inline void add_local_messages(const std::filesystem::path& area, unsigned first, unsigned count,
                               std::size_t text_size = 0, const std::string& prefix = "Local") {
    if (!std::filesystem::exists(area / "MESSAGE.CTL")) GtAreaBuilder{area};
    for (unsigned n = first; n < first + count; ++n) {
        GtMessage m;
        m.number = static_cast<std::uint16_t>(n);
        m.subject = prefix + " " + std::to_string(n);
        m.text = text_for(m.subject) + std::string(text_size, 'o') + "\n";
        Record r = gt_record_of(m);
        std::ofstream(area / "MESSAGE.CTL", std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
        std::string bytes = (n - 1) % 10 == 0 ? "" : "\r\n";
        bytes += "\x18SOM" + std::to_string((n - 1) % 10) + "\r\n" + crlf(m.text) + "\r\n" + m.tagline + "\r\n";
        std::ofstream(area / "GTMSGS" / message_file_name(m.number), std::ios::binary | std::ios::app) << bytes;
    }
}

// The subjects of an area's records from record index `from` on that have their text; every
// such record must have it, no number may come twice, no message file may hold a slot twice.
inline std::multiset<std::string> area_messages(const std::filesystem::path& area, std::size_t from = 1) {
    std::multiset<std::string> found;
    std::set<unsigned> numbers;
    std::vector<std::string> records = control_records(area / "MESSAGE.CTL");
    std::map<std::string, std::string> files;  // each message file read once
    std::size_t without_text = 0;
    std::string first_without_text;
    EXPECT_EQ(std::filesystem::file_size(area / "MESSAGE.CTL") % 128, 0u) << "MESSAGE.CTL holds part of a record";
    for (std::size_t i = 1; i < records.size(); ++i) {
        const unsigned n = record_number(records[i]);
        EXPECT_TRUE(numbers.insert(n).second) << "number used twice: " << n;
        if (i < from) continue;
        std::string subject = records[i].substr(65, 28);
        subject = trimmed(subject.substr(0, subject.find('\0')));
        const std::string name = message_file_name(static_cast<std::uint16_t>(n));
        auto [entry, fresh] = files.try_emplace(name);
        if (fresh) entry->second = read_file(area / "GTMSGS" / name);
        const std::string& file = entry->second;
        const std::string marker = "\x18SOM" + std::to_string((n - 1) % 10) + "\r\n";
        const std::size_t at = file.find(marker);
        EXPECT_EQ(file.find(marker, at + 1), std::string::npos) << message_file_name(n) << " holds a slot twice";
        if (at != std::string::npos && file.compare(at + marker.size(), 8 + subject.size() + 2,
                                                    crlf(text_for(subject))) == 0)
            found.insert(subject);
        else if (++without_text <= 5)
            first_without_text += " " + std::to_string(n) + " (" + subject + ")";
    }
    EXPECT_EQ(without_text, 0u) << "messages without their text, the first:" << first_without_text;
    return found;
}

inline std::size_t marked_records(const std::filesystem::path& area) {
    std::size_t marked = 0;
    std::vector<std::string> records = control_records(area / "MESSAGE.CTL");
    for (std::size_t i = 1; i < records.size(); ++i) marked += static_cast<std::uint8_t>(records[i][119]) == 18;
    return marked;
}

}  // namespace norve::test
