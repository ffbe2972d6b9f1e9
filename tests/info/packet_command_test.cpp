// norve-info packet: what the packets of other QWK software, the sample board's and damaged ones
// hold, compared with what their CONTROL.DAT and MESSAGES.DAT say.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "info/info_run.hpp"
#include "qwk_writer.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

// A conference's row: number, name, messages, votes, index; then what norve.cnf does with it.
std::string row(unsigned number, const std::string& name, unsigned messages, unsigned votes,
                const std::string& index, const std::string& config = "") {
    // With a name of up to 30 characters the columns before config take 75, which leaves 84 for
    // config and one for the closing null. A longer text is cut by snprintf, not written past the
    // buffer.
    char text[160];
    // These widths have to stay those of the command's own table, since the tests compare whole
    // lines.
    std::snprintf(text, sizeof text, "%10u  %-30s  %8u  %5u  %-12s  %s", number, name.c_str(), messages,
                  votes, index.c_str(), config.c_str());
    // An empty config leaves the padding of the index column at the end, which the command does
    // not print. The loop needs no check for an empty string, because the number always leaves a
    // digit.
    std::string line = text;
    while (line.back() == ' ') line.pop_back();
    return line;
}

// What a real packet should show for one conference. It has no field for votes, as the test passes
// 0 for them.
struct Conf {
    unsigned number;
    std::string name;
    unsigned messages;
    std::string index;
};

TEST(InfoPacket, RealPacketsAsTheirFilesSay) {
    // The index is named as the packet spells it: conference 1 has 001.ndx in one packet and
    // 0001.ndx in another, and "-" stands where there is none, as for Email in UQWKTEST.QWK. The
    // counts of a packet's conferences add up to its total: 30 + 20 + 12 = 62, and 1 + 15 + 10 =
    // 26.
    const struct {
        std::string file, board, id;
        unsigned messages;
        std::string oldest, newest;
        std::vector<Conf> conferences;
    } cases[] = {
        {"UQWKTEST.QWK", "UQWK Test", "UQWKTEST", 62, "12-31-25 11:50", "01-02-26 14:21",
         {{0, "comp.sys.msx", 30, "000.ndx"}, {1, "alt.bbs.synchronet", 20, "001.ndx"}, {2, "Email", 12, "-"}}},
        {"UQWKBW.QWK", "UQWK Test", "UQWKBW", 62, "12-31-25 11:50", "01-02-26 14:21",
         {{0, "comp.sys.msx", 30, "000.ndx"}, {1, "alt.bbs.synchronet", 20, "001.ndx"}, {2, "Email", 12, "002.ndx"}}},
        {"ENIGTEST.QWK", "ENiGMA Test Board", "ENIGTEST", 26, "12-31-25 11:50", "01-29-26 10:00",
         {{0, "System Internal - Private", 1, "000.ndx"},
          {1000, "DOVE-Net - General", 15, "1000.ndx"},
          {1001, "Synchronet - C/C++", 10, "1001.ndx"}}},
        {"ENIGNET.QWK", "ENiGMA Test Board", "ENIGNET", 26, "12-31-25 11:50", "01-29-26 10:00",
         {{0, "System Internal - Private", 1, "000.ndx"},
          {1, "DOVE-Net - General", 15, "0001.ndx"},
          {2, "Synchronet - C/C++", 10, "0002.ndx"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A new directory for each packet: the check that it stays empty then speaks of this
        // packet alone, and no norve.cnf lies in it, which the "norve_cnf":false below depends on.
        TempDir dir;
        RunResult shown = run_info({"packet", real_fixture(c.file)});
        EXPECT_EQ(shown.exit_code, 0) << shown.output;
        // The search starts at the colon, since the path in front of it depends on where the
        // source tree lies.
        EXPECT_NE(shown.output.find(": board \"" + c.board + "\", id " + c.id + "\n"), std::string::npos) << shown.output;
        EXPECT_TRUE(has_line(shown.output, std::to_string(c.messages) + " messages, 0 votes, from " + c.oldest +
                                               " to " + c.newest))
            << shown.output;
        for (const Conf& conf : c.conferences)
            EXPECT_TRUE(has_line(shown.output, row(conf.number, conf.name, conf.messages, 0, conf.index))) << shown.output;
        // Nothing of the packet lands in the current directory.
        EXPECT_TRUE(fs::is_empty(dir.path()));

        RunResult json = run_info({"packet", "--json", real_fixture(c.file)});
        EXPECT_EQ(json.exit_code, 0);
        EXPECT_NE(json.output.find("\"board_id\":\"" + c.id + "\",\"messages\":" + std::to_string(c.messages)),
                  std::string::npos) << json.output;
        for (const Conf& conf : c.conferences)
            EXPECT_NE(json.output.find("{\"number\":" + std::to_string(conf.number) + ",\"name\":\"" + conf.name +
                                       "\",\"listed\":true,\"messages\":" + std::to_string(conf.messages) + ","),
                      std::string::npos) << conf.number << json.output;
        // The text runs to the end of the object, so a packet in order must list no trouble at
        // all.
        EXPECT_NE(json.output.find("\"norve_cnf\":false,\"trouble\":[]}\n"), std::string::npos) << json.output;
    }
}

// A packet of the given messages, conferences named as listed.
void write_packet(const std::string& path, const std::vector<qwk::Message>& messages,
                  const std::vector<std::pair<std::uint16_t, std::string>>& names) {
    qwk::PacketWriter writer("ABC", ".");
    // Names and messages are independent: a conference can hold messages without being listed, or
    // be listed without holding any. The tests below use both.
    for (const auto& [number, name] : names) writer.add_conference(number, name);
    for (const qwk::Message& m : messages) writer.add_message(m);
    writer.write(path);
}

// Status 'V' makes the message a vote. The time is left at the writer's default, the 12:34 of the
// expected output. The text fits one block, so with its header a message takes two blocks of 128
// bytes, which the block numbers and lengths in the later tests build on.
qwk::Message message(std::uint16_t conference, std::string date = "01-15-24", char status = ' ') {
    qwk::Message m;
    m.conference = conference;
    m.date = std::move(date);
    m.status = status;
    m.text = "Some text.\n";
    return m;
}

// Two-digit years need their century: 99 must come before 23 and 24. Ordered by the bare year,
// 03-01-99 would be the newest; ordered as text, 12-31-23 would be.
TEST(InfoPacket, VotesCountApartAndDatesSpanCenturies) {
    TempDir dir;
    fs::create_directory("qwk");
    write_packet("qwk/ABC.QWK",
                 {message(4001, "03-01-99"), message(4001, "12-31-23"), message(4001, "01-02-24", 'V'),
                  message(7, "06-15-24"), message(300, "01-01-24", 'V')},
                 {{4001, "Synchronet Polls"}, {7, "Seven"}, {12, "Quiet"}});
    RunResult shown = run_info({"packet", "qwk/ABC.QWK"});
    EXPECT_EQ(shown.exit_code, 0) << shown.output;
    // Five messages were written, and the two with status 'V' are counted as votes only.
    EXPECT_TRUE(has_line(shown.output, "3 messages, 2 votes, from 03-01-99 12:34 to 06-15-24 12:34")) << shown.output;
    // Index names are padded to three digits, so 7 gives 007.NDX, while 4001 below keeps its four.
    EXPECT_TRUE(has_line(shown.output, row(7, "Seven", 1, 0, "007.NDX"))) << shown.output;
    // CONTROL.DAT does not list 300, so the row makes up a name from the number. With votes alone
    // it has no index either.
    EXPECT_TRUE(has_line(shown.output, row(300, "Conference 300", 0, 1, "-"))) << shown.output;
    EXPECT_TRUE(has_line(shown.output, row(4001, "Synchronet Polls", 2, 1, "4001.NDX"))) << shown.output;
    // Every conference gets a line, each with its area under the root: those of MESSAGES.DAT
    // (300 holds votes alone) and those CONTROL.DAT lists without mail today (12).
    RunResult lines = run_info({"packet", "--lines", "/gt/abc", "qwk/ABC.QWK"});
    EXPECT_EQ(lines.exit_code, 0);
    // The order is that of the numbers, neither that of CONTROL.DAT, where 4001 comes first, nor
    // that of text, where 12 would come before 7.
    EXPECT_EQ(lines.output, "ABC 7 x /gt/abc/7\nABC 12 x /gt/abc/12\nABC 300 x /gt/abc/300\nABC 4001 x /gt/abc/4001\n");
}

// The limit is tested from both sides: a line of exactly 78 characters is printed, one of 79 is
// refused.
TEST(InfoPacket, LinesThatNorveCouldNotReadAreRefused) {
    TempDir dir;
    write_packet("abc.qwk", {message(1), message(2)}, {});
    // The area's own number counts as well: 8 characters for "ABC 1 x ", 68 for the root and 2 for
    // "/1" make 78.
    const std::string long_root = "/" + std::string(67, 'r');  // "ABC 1 x " and the root: 78 characters
    RunResult fits = run_info({"packet", "--lines", long_root, "abc.qwk"});
    EXPECT_EQ(fits.exit_code, 0) << fits.output;
    EXPECT_EQ(fits.output, "ABC 1 x " + long_root + "/1\nABC 2 x " + long_root + "/2\n");
    RunResult too_long = run_info({"packet", "--lines", long_root + "r", "abc.qwk"});
    EXPECT_EQ(too_long.exit_code, 1);
    EXPECT_NE(too_long.output.find("longer than the 78 characters of a norve.cnf line"), std::string::npos)
        << too_long.output;
    // Blanks separate the fields of a norve.cnf line, so a root with a blank in it could not be
    // read back. This is refused as a wrong argument, with 2 and not the 1 of a line that is too
    // long.
    EXPECT_EQ(run_info({"packet", "--lines", "/gt/my areas", "abc.qwk"}).exit_code, 2);
}

// First the packet command has to foretell, line by line, what the import will do with this
// norve.cnf; then the import itself runs on the same files and the areas are counted. The two must
// agree, so a change in how the import reads its list has to be followed in norve-info.
TEST(InfoPacket, NorveCnfHereTellsWhatIsImportedWhere) {
    TempDir dir;
    fs::create_directory("qwk");
    // Conference 4 holds a vote alone and is not listed; conference 2 holds two messages, so that
    // a second import of it would show in the count.
    write_packet("qwk/ABC.QWK", {message(1), message(2), message(2), message(4, "01-15-24", 'V'), message(5)},
                 {{1, "One"}, {2, "Two"}, {5, "Five"}});
    write_file("norve.cnf", "qwk\nrep\nx\nx\nBoard\n"
                            "ABC 1 x gt/one\n"
                            "ABC 2 x gt/two\n"
                            "ABC 2 x gt/two-again\n"
                            "ABC 9 x gt/nine\n"
                            "ABC 4 x gt/votes\n"
                            "XYZ 5 x gt/xyz5\n"
                            "abc 5 x gt/five-later\n"
                            " ABC 5 x gt/five\n");
    RunResult shown = run_info({"packet", "qwk/ABC.QWK"});
    EXPECT_EQ(shown.exit_code, 0) << shown.output;
    for (const std::string& line :
         {row(1, "One", 1, 0, "001.NDX", "line 6 into gt/one"), row(2, "Two", 2, 0, "002.NDX", "line 7 into gt/two"),
          row(4, "Conference 4", 0, 1, "-", "-"),
          // Another board's line, a later run of this board's lines and a line after the end of
          // the import's list import nothing of it.
          row(5, "Five", 1, 0, "005.NDX", "not imported"),
          std::string("norve.cnf line 8: conference 2 into gt/two-again imports nothing: imported at line 7 already"),
          std::string("norve.cnf line 9: conference 9 into gt/nine imports nothing: no messages for it in this packet"),
          std::string("norve.cnf line 10: conference 4 into gt/votes imports nothing: no messages for it in this packet"),
          std::string("norve.cnf line 12: conference 5 into gt/five-later imports nothing: the packet is gone by then: "
                      "the import moved it aside at line 6")})
        EXPECT_TRUE(has_line(shown.output, line)) << line << "\n" << shown.output;
    RunResult json = run_info({"packet", "--json", "qwk/ABC.QWK"});
    EXPECT_NE(json.output.find("\"imported_into\":[{\"line\":7,\"area\":\"gt/two\"}]"), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("\"lines_importing_nothing\":[{\"line\":8,\"conference\":2,\"area\":\"gt/two-again\","
                               "\"reason\":\"imported at line 7 already\"},{\"line\":9,"),
              std::string::npos) << json.output;

    // What the import does with the same norve.cnf.
    fs::create_directories("rep");
    // gt/xyz5 and gt/five are not made: the import has to succeed without them.
    for (const char* area : {"gt/one", "gt/two", "gt/two-again", "gt/nine", "gt/votes", "gt/five-later"})
        fs::create_directories(area);
    ASSERT_EQ(run_norve({"-i"}).exit_code, 0);
    for (auto [area, messages] : {std::pair{"gt/one", 1}, std::pair{"gt/two", 2}, std::pair{"gt/two-again", 0},
                                  std::pair{"gt/nine", 0}, std::pair{"gt/votes", 0}, std::pair{"gt/five-later", 0}}) {
        SCOPED_TRACE(area);
        RunResult listed = run_info({"area", "--json", area});
        // An area in which the import wrote nothing at all is still reported as new, without a
        // message count to compare.
        const bool made = listed.output.find("\"new_area\":true") == std::string::npos;
        // For an expected 0 both outcomes pass, an area never made and one made but empty.
        // Otherwise the exact count is needed, and the comma keeps 1 from matching 10.
        EXPECT_TRUE(messages == 0 ? !made || listed.output.find("\"messages\":0,") != std::string::npos
                                  : listed.output.find("\"messages\":" + std::to_string(messages) + ",") != std::string::npos)
            << listed.output;
    }
}

TEST(InfoPacket, DamagedPacketsAreNamedNeverCrash) {
    TempDir dir;
    // Puts raw bytes behind one good message. Blocks count from 0: the packet header is block 0
    // and the good message blocks 1 and 2, so the raw bytes begin at block 3. A lone header there
    // that claims 3 blocks is therefore reported as the message at block 3 with the file ending
    // after 1.
    auto with_messages = [](const std::string& raw) {
        qwk::PacketWriter writer("ABC", ".");
        writer.add_message(message(1));
        writer.add_raw(raw);
        auto entries = writer.entries();
        qwk::write_zip("ABC.QWK", entries);
    };
    // Builds a good packet but exchanges one file of it, in its old place; empty data leaves the
    // file out altogether.
    auto replaced = [](const std::string& name, const std::string& data) {
        qwk::PacketWriter writer("ABC", ".");
        writer.add_message(message(1));
        std::vector<qwk::ZipEntry> entries;
        for (qwk::ZipEntry& e : writer.entries()) {
            if (e.name != name) entries.push_back(std::move(e));
            else if (!data.empty()) entries.push_back(qwk::bytes_entry(name, data));
        }
        qwk::write_zip("ABC.QWK", entries);
    };
    // The text given here goes into the header's count field in place of the real count, so 0 and
    // -3 can be written as well. The length is passed along so that all 128 bytes are kept,
    // whatever they hold.
    auto header_with_count = [](const std::string& count) {
        qwk::Message m = message(1);
        m.block_count_field = count;
        return std::string(qwk::header_block(m, 1).data(), qwk::block_size);
    };
    const struct {
        const char* what;
        std::function<void()> make;
        std::string shown;
    } cases[] = {
        {"not a zip", [] { write_file("ABC.QWK", "PK this is no archive"); }, "ABC.QWK: Not a zip archive"},
        {"an empty file", [] { write_file("ABC.QWK", ""); }, "ABC.QWK: "},
        {"truncated archive",
         [&] {
             with_messages("");
             const std::string zip = read_file("ABC.QWK");
             // A zip archive has its directory at the end, so the first half lacks it.
             write_file("ABC.QWK", zip.substr(0, zip.size() / 2));
         },
         "ABC.QWK: "},
        {"data that fails its CRC",
         [&] {
             qwk::PacketWriter writer("ABC", ".");
             writer.add_message(message(1));
             auto entries = writer.entries();
             // Stored without compression, so that the byte changed below is a byte of
             // MESSAGES.DAT itself and the CRC is what fails, not the unpacking.
             for (auto& e : entries) e.stored = true;
             qwk::write_zip("ABC.QWK", entries);
             std::string zip = read_file("ABC.QWK");
             // Byte 200 lies in block 1, the message's header. The exclusive or with a value other
             // than 0 changes it whatever it was, while the CRC in the archive stays the old one.
             zip[qwk::entry_data_offset(zip, "MESSAGES.DAT") + 200] ^= 0x55;
             write_file("ABC.QWK", zip);
         },
         "trouble: MESSAGES.DAT: MESSAGES.DAT: CRC error"},
        {"a message cut off", [&] { with_messages(header_with_count("3")); },
         "trouble: MESSAGES.DAT: the message at block 3 claims 3 blocks, the file ends after 1"},
        {"a block cut off", [&] { with_messages(std::string(100, ' ')); },
         "trouble: MESSAGES.DAT ends in a cut-off block of 100 bytes"},
        {"a zero count before the end", [&] { with_messages(header_with_count("0") + header_with_count("1")); },
         "trouble: MESSAGES.DAT: the header at block 3 has the block count 0: the 1 blocks behind it are not read"},
        {"a negative count", [&] { with_messages(header_with_count("-3")); },
         "trouble: MESSAGES.DAT: the header at block 3 has the block count -3"},
        {"no MESSAGES.DAT", [&] { replaced("MESSAGES.DAT", ""); },
         "trouble: no MESSAGES.DAT in the packet: norve imports nothing of it"},
        {"no CONTROL.DAT", [&] { replaced("CONTROL.DAT", ""); }, "trouble: no CONTROL.DAT in the packet"},
        {"a count of conferences beyond its lines",
         [&] { replaced("CONTROL.DAT", "B\r\nC\r\nP\r\nS\r\n0,ABC\r\nD\r\nU\r\n\r\n0\r\n1\r\n99999\r\n1\r\nOne\r\n"); },
         "trouble: CONTROL.DAT: lists 100000 conferences, holds 1"},
        {"no count of conferences",
         [&] { replaced("CONTROL.DAT", "B\r\nC\r\nP\r\nS\r\n0,ABC\r\nD\r\nU\r\n\r\n0\r\n1\r\nmany\r\n"); },
         "trouble: CONTROL.DAT: no count of conferences on its line 11"},
        {"a conference number that is none",
         [&] { replaced("CONTROL.DAT", "B\r\nC\r\nP\r\nS\r\n0,ABC\r\nD\r\nU\r\n\r\n0\r\n1\r\n0\r\n70000\r\nBig\r\n"); },
         "trouble: CONTROL.DAT: line 12 is no conference number: 70000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A packet left from the case before could otherwise answer for this one. In the first
        // round there is nothing to remove, which is no error.
        fs::remove("ABC.QWK");
        c.make();
        RunResult shown = run_info({"packet", "ABC.QWK"});
        // Damage inside the packet gives 1 just as an unreadable archive does, so a script can
        // rely on the exit code alone.
        EXPECT_EQ(shown.exit_code, 1) << shown.output;
        EXPECT_NE(shown.output.find(c.shown), std::string::npos) << shown.output;
        RunResult json = run_info({"packet", "--json", "ABC.QWK"});
        EXPECT_EQ(json.exit_code, 1) << json.output;
    }
    // Nothing was extracted beside the packet.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "ABC.QWK");
}

// Cuts the file at every length from 0 to 640 bytes, one run of norve-info each, so every border
// between blocks is met from both sides.
TEST(InfoPacket, EveryCutOfMessagesDatIsNamedAsSuch) {
    TempDir dir;
    qwk::PacketWriter writer("ABC", ".");
    writer.add_message(message(1));
    writer.add_message(message(2));
    std::vector<qwk::ZipEntry> entries = writer.entries();
    // Relies on the writer putting MESSAGES.DAT first and leaving it as a file that can be read.
    // The size checked next, one block of packet header and two for each message, would hardly fit
    // another entry.
    const std::string whole = read_file(entries.front().file);
    ASSERT_EQ(whole.size(), 5 * qwk::block_size);
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE(length);
        // The other entries stay those of the packet with two messages; the cut is judged by
        // MESSAGES.DAT itself.
        entries.front() = qwk::bytes_entry("MESSAGES.DAT", whole.substr(0, length));
        qwk::write_zip("ABC.QWK", entries);
        RunResult shown = run_info({"packet", "ABC.QWK"});
        // Only the packet header, or it and whole messages, are no trouble.
        const bool whole_messages = length == 128 || length == 384 || length == 640;
        // 128 is the packet header alone, 384 adds the first message and 640 the second. At 256
        // the file ends on a block border too, but behind a header without its text, so that is
        // trouble.
        ASSERT_EQ(shown.exit_code, whole_messages ? 0 : 1) << shown.output;
        // A header counts once it stands whole, its text cut off or not.
        const unsigned headers = (length >= 256 ? 1u : 0u) + (length >= 512 ? 1u : 0u);
        // The first header fills bytes 128 to 255 and the second 384 to 511. A cut at 300 thus
        // gives 1 message together with exit code 1. The newline in front keeps the number from
        // matching the end of a longer one.
        EXPECT_NE(shown.output.find("\n" + std::to_string(headers) + (headers == 1 ? " message, " : " messages, ")),
                  std::string::npos) << shown.output;
    }
}

}  // namespace
}  // namespace norve::test
