#pragma once
// An import's parts as the area writer takes them, for the tests that drive the writer and the
// settling over a disk of their own: messages of the given text lengths, ten to a message file
// of an area "area", and what a clean run leaves there.
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/area_writer.hpp"
#include "stores/gt_area.hpp"
#include "stores/message_file.hpp"
#include "support/fake_disk.hpp"

namespace norve::test {

inline constexpr std::string_view area = "area";
inline const std::string control_path = "area/MESSAGE.CTL";

inline std::string message_path(std::uint16_t file_number) {
    char name[32];
    std::snprintf(name, sizeof name, "area/GTMSGS/%05u.MES", static_cast<unsigned>(file_number));
    return name;
}

// The parts of messages of the given text lengths, ten to a message file, a message's text
// split into parts of at most part_text bytes; and what a clean run leaves. The first message
// file may hold messages of an earlier import already, ended by a 0x1A that the writer cuts off.
struct Import {
    FakeDisk::Bytes existing;                        // of the first message file
    std::size_t kept = 0;                            // of it, its 0x1A cut off
    std::vector<AreaWriter::Part> parts;
    FakeDisk::Bytes records;                         // behind the control header
    std::map<std::uint16_t, FakeDisk::Bytes> files;  // by number
    std::vector<std::pair<std::uint16_t, std::size_t>> message_ends;  // file and end, by message
};

inline Import import_of(const std::vector<std::size_t>& lengths, std::size_t part_text, FakeDisk::Bytes existing = {}) {
    Import import;
    import.existing = existing;
    if (!existing.empty() && existing.back() == 0x1A) existing.pop_back();
    import.kept = existing.size();
    import.files[1] = existing;
    MessageText text;
    AreaWriter::Part part;
    auto hand_over = [&](bool in_message) {
        part.text = text.take();
        part.ends_in_message = in_message;
        FakeDisk::Bytes& file = import.files[part.file_number];
        file.insert(file.end(), part.text.bytes.begin(), part.text.bytes.end());
        const std::uint16_t number = part.file_number;
        import.parts.push_back(std::move(part));
        part = AreaWriter::Part{};
        part.file_number = number;
    };
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const auto file_number = static_cast<std::uint16_t>(1 + i / 10);
        if (i > 0 && file_number != part.file_number) hand_over(false);
        if (i % 10 == 0) {
            part.file_number = file_number;
            part.first_of_file = true;
        }
        GtControlRecord record;
        record.set_number(static_cast<std::uint16_t>(i + 1));
        part.records.insert(part.records.end(), record.bytes.begin(), record.bytes.end());
        import.records.insert(import.records.end(), record.bytes.begin(), record.bytes.end());
        part.fingerprints.push_back(i + 1);
        text.begin_message(static_cast<unsigned>(i % 10));
        const std::vector<std::uint8_t> line(1000, static_cast<std::uint8_t>('a' + i % 26));
        for (std::size_t written = 0; written < lengths[i]; written += line.size()) {
            text.write_qwk_text(std::span(line).first(std::min(line.size(), lengths[i] - written)));
            if (text.size() >= part_text) hand_over(true);
        }
        text.end_message("tagline");
        import.message_ends.emplace_back(file_number, import.files[file_number].size() + text.size());
    }
    hand_over(false);
    return import;
}

}  // namespace norve::test
