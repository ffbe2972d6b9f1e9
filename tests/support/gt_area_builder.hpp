#pragma once
// Builds GT message areas for tests and benchmarks, byte by byte as GT and the import leave
// them: MESSAGE.CTL (control header, then a 128-byte record per message) and GTMSGS/nnnnn.MES
// (per message: a line end unless slot 0, the marker line, the text, a line end, the tagline,
// a line end; CR LF throughout).
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace norve::test {

struct GtMessage {
    std::uint16_t number = 1;
    std::string from = "LOCAL USER";
    std::string to = "ALL";
    std::string subject = "Hello";
    std::string date = "01-15-24";
    std::string time = "12:34";
    std::uint8_t private_flag = 0;
    std::uint8_t status = 0;
    std::uint8_t lead_byte = 0;
    std::string text = "A line of text.\n";  // LF line ends
    std::string tagline = " * local tagline";
    bool write_text = true;  // false: a record whose text is in no message file
};

using Record = std::array<std::uint8_t, 128>;

inline Record gt_control_header() {
    Record r{};
    std::string_view sys = "SYS CTL";
    for (std::size_t i = 0; i < sys.size(); ++i) r[34 + i] = static_cast<std::uint8_t>(sys[i]);
    return r;
}

inline Record gt_record_of(const GtMessage& m) {
    Record r{};
    auto put = [&r](std::size_t at, std::size_t room, std::string_view text) {
        for (std::size_t i = 0; i < text.size() && i < room; ++i) r[at + i] = static_cast<std::uint8_t>(text[i]);
    };
    r[0] = m.lead_byte;
    r[1] = static_cast<std::uint8_t>(m.number & 0xFF);
    r[2] = static_cast<std::uint8_t>(m.number >> 8);
    put(3, 30, m.from);
    put(34, 30, m.to);
    put(65, 30, m.subject);
    put(96, 8, m.date);
    put(107, 5, m.time);
    r[118] = m.private_flag;
    r[119] = m.status;
    r[120] = 0x5A;  // GT's own bytes, to be carried unchanged
    r[127] = 0xA5;
    return r;
}

inline std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

inline std::string message_file_name(std::uint16_t number) {
    char name[16];
    std::snprintf(name, sizeof name, "%05u.MES", static_cast<unsigned>((number - 1) / 10 + 1));
    return name;
}

class GtAreaBuilder {
public:
    explicit GtAreaBuilder(std::filesystem::path dir) : dir_(std::move(dir)) {
        std::filesystem::create_directories(dir_ / "GTMSGS");
        std::ofstream ctl(dir_ / "MESSAGE.CTL", std::ios::binary | std::ios::trunc);
        Record header = gt_control_header();
        ctl.write(reinterpret_cast<const char*>(header.data()), header.size());
    }

    // An area as it stands (one norve has imported into, say), for messages to be added.
    static GtAreaBuilder existing(std::filesystem::path dir) { return GtAreaBuilder(std::move(dir), true); }

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path control_path() const { return dir_ / "MESSAGE.CTL"; }
    std::filesystem::path message_path(std::uint16_t number) const {
        return dir_ / "GTMSGS" / message_file_name(number);
    }

    void add(const GtMessage& m) {
        Record r = gt_record_of(m);
        std::ofstream ctl(control_path(), std::ios::binary | std::ios::app);
        ctl.write(reinterpret_cast<const char*>(r.data()), r.size());
        if (m.write_text) append_text(m);
    }

    // The message's text in its message file, in the form the import writes.
    void append_text(const GtMessage& m) {
        unsigned slot = (m.number - 1u) % 10u;
        std::string bytes;
        if (slot != 0) bytes += "\r\n";
        bytes += '\x18';
        bytes += "SOM";
        bytes += static_cast<char>('0' + slot);
        bytes += "\r\n";
        bytes += crlf(m.text);
        bytes += "\r\n" + m.tagline + "\r\n";
        std::ofstream mes(message_path(m.number), std::ios::binary | std::ios::app);
        mes.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

private:
    GtAreaBuilder(std::filesystem::path dir, bool) : dir_(std::move(dir)) {}

    std::filesystem::path dir_;
};

// A norve.cnf: the five global lines, then the conference lines as given.
inline void write_config(std::string_view reply_dir, std::string_view conference_lines) {
    std::ofstream cnf("norve.cnf", std::ios::binary | std::ios::trunc);
    cnf << "qwk\n" << reply_dir << "\nunused\nunused\nTest Board - telnet test.example\n"
        << conference_lines;
}

}  // namespace norve::test
