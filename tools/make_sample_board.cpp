// make_sample_board DIR: builds the sample board that scripts/demo.sh imports and exports, in
// DIR (made when missing; it must hold nothing yet):
//   norve.cnf         packet directory qwk, reply directory rep, three conference lines of DEMO
//   qwk/DEMO.QWK      a packet as the remote board's mail door writes it, three conferences
//   rep/              where the export puts DEMO.REP
//   gt/general, gt/programming   GT areas holding messages that local users wrote, not yet sent
//   gt/trading        an empty area directory, which the import sets up
#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "qwk_writer.hpp"
#include "stores/gt_record.hpp"

namespace {

namespace fs = std::filesystem;
using namespace norve;

constexpr std::string_view bbs_id = "DEMO";

const char* const config_text =
    "qwk\r\n"
    "rep\r\n"
    "unused\r\n"
    "unused\r\n"
    "The norve sample board\r\n"
    "DEMO 1 GEN gt/general\r\n"
    "DEMO 2 PRG gt/programming\r\n"
    "DEMO 3 TRD gt/trading\r\n";

std::vector<qwk::Message> packet_messages() {
    std::vector<qwk::Message> messages;
    auto add = [&](std::uint16_t conference, char status, std::string from, std::string to,
                   std::string subject, std::string text) {
        qwk::Message m;
        m.number = static_cast<unsigned>(messages.size() + 1);
        m.conference = conference;
        m.status = status;
        m.from = std::move(from);
        m.to = std::move(to);
        m.subject = std::move(subject);
        m.date = "03-14-24";
        m.time = "21:0" + std::to_string(messages.size());
        m.text = std::move(text);
        messages.push_back(std::move(m));
    };
    add(1, ' ', "JOHN SMITH", "ALL", "Welcome to the network",
        "Hello everybody,\n"
        "\n"
        "this conference now reaches three boards. Messages you write here are picked\n"
        "up by each board's mail door and carried to the others on the next call, so\n"
        "allow a day or two for an answer.\n"
        "\n"
        "Happy reading,\n"
        "John\n");
    add(1, '+', "MARY-ANN JONES", "JOHN SMITH", "Your account",
        "John, your account on our board is set up. The password is the one you gave me\n"
        "on the phone.\n");
    add(2, '-', "ALAN KAY", "ALL", "Sorting big files",
        "Has anybody sorted a file larger than memory in Turbo Pascal?\n");
    add(2, ' ', "2ND OFFICER", "ALAN KAY", "Re: Sorting big files",
        "Split it into runs that fit, sort each run, then merge the runs.\n");
    add(3, ' ', "(SYSOP)", "ALL", "For sale: 2400 baud modem", "Works fine, manual included.\n");
    return messages;
}

void write_packet(const fs::path& packet_dir) {
    qwk::PacketWriter writer(std::string(bbs_id), packet_dir.string());
    writer.add_conference(1, "General");
    writer.add_conference(2, "Programming");
    writer.add_conference(3, "Trading Post");
    for (const qwk::Message& m : packet_messages()) writer.add_message(m);
    writer.write((packet_dir / (std::string(bbs_id) + ".QWK")).string());
}

// A message that a local user wrote in GT: its record, not yet exchanged, and its text.
struct LocalMessage {
    std::string_view from, to, subject, date, time;
    bool is_private;
    std::string_view text;  // LF line ends
};

std::string as_bytes(const Block& block) { return {reinterpret_cast<const char*>(block.data()), block.size()}; }

void put_text(GtControlRecord& record, Field field, std::string_view text) {
    std::span<std::uint8_t> area = record.area(field);
    if (text.size() > area.size()) throw std::runtime_error("field text too long: " + std::string(text));
    std::copy(text.begin(), text.end(), area.begin());
}

// MESSAGE.CTL (the control header, then a record per message) and GTMSGS/00001.MES as GT
// leaves them: per message a line end unless it is in slot 0, the marker line, the text lines,
// CR LF throughout. Ten messages at most, so that all lie in the first message file.
void write_area(const fs::path& area, const std::vector<LocalMessage>& messages) {
    if (messages.size() > 10) throw std::logic_error("a sample area holds at most ten messages");
    fs::create_directories(area / "GTMSGS");
    std::string control = as_bytes(fresh_control_header().bytes);
    std::string texts;
    std::uint16_t number = 0;
    for (const LocalMessage& m : messages) {
        GtControlRecord record;
        record.set_number(++number);
        put_text(record, gt_field::from, m.from);
        put_text(record, gt_field::to, m.to);
        put_text(record, gt_field::subject, m.subject);
        put_text(record, gt_field::date, m.date);
        put_text(record, gt_field::time, m.time);
        record.set_private_flag(m.is_private ? gt_private : 0);
        control += as_bytes(record.bytes);

        unsigned slot = number - 1u;
        if (slot != 0) texts += "\r\n";
        texts += "\x18SOM" + std::to_string(slot) + "\r\n";
        for (char c : m.text) texts += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    qwk::write_bytes((area / "MESSAGE.CTL").string(), control);
    qwk::write_bytes((area / "GTMSGS" / "00001.MES").string(), texts);
}

void make_sample_board(const fs::path& dir) {
    fs::create_directories(dir);
    if (!fs::is_empty(dir)) throw std::runtime_error(dir.string() + ": not empty");
    qwk::write_bytes((dir / "norve.cnf").string(), config_text);
    fs::create_directory(dir / "qwk");
    fs::create_directory(dir / "rep");
    write_packet(dir / "qwk");
    write_area(dir / "gt" / "general",
               {{"Sysop", "All", "Board rules", "03-12-24", "09:15", false,
                 "Be kind, stay on topic, and sign your messages.\n"},
                {"Jane Doe", "John Smith", "Hello from our board", "03-13-24", "18:40", false,
                 "Hi John,\nwe read your conference here too now.\nJane\n"}});
    write_area(dir / "gt" / "programming",
               {{"Jane Doe", "Alan Kay", "Re: Sorting big files", "03-15-24", "07:30", true,
                 "Alan, a heap over the runs keeps the merge fast.\n"}});
    fs::create_directories(dir / "gt" / "trading");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 1 && !args[0].starts_with("-")) {
            make_sample_board(args[0]);
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "make_sample_board: " << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: make_sample_board DIR\n";
    return 2;
}
