// Whole import runs of the built program, headless, in a directory of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>

#include <sys/stat.h>

#include "qwk_writer.hpp"
#include "support/gt_files.hpp"
#include "driver/run_frame.hpp"
#include "support/run_binary.hpp"
#include "support/run_in_process.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

const std::string sysop_text = "Test Board";
// The text before the padding is 24 characters (14 around the name and 10 of "Test Board"); 70
// blanks make it 94, and the cut leaves exactly 80.
const std::string tagline = (" \xFE NOR-VE1.7\xE1 " + sysop_text + std::string(70, ' ')).substr(0, 80);
// The progress mark 0xF0 as standard output shows it.
const std::string mark = "\u2261";

// The fifth line is the board name that ends up in the tagline, and the conference lines follow
// it. The area directories are left to each test, since a missing one is itself a case under test.
void write_config(const std::string& conference_lines) {
    write_file("norve.cnf", "qwk\r\nrep\r\nx\r\nx\r\n" + sysop_text + "\r\n" + conference_lines);
    fs::create_directories("qwk");
    fs::create_directories("rep");
}

qwk::Message message(std::uint16_t conference, std::string from, std::string subject, std::string text) {
    qwk::Message m;
    m.conference = conference;
    m.from = std::move(from);
    m.subject = std::move(subject);
    m.text = std::move(text);
    return m;
}

// The packet goes into qwk/, which write_config makes, so tests call that first. Messages keep the
// order given here, which need not be the order of the lines in norve.cnf.
void write_packet(const std::string& bbs_id, const std::vector<qwk::Message>& messages) {
    qwk::PacketWriter packet(bbs_id, ".");
    for (const auto& m : messages) packet.add_message(m);
    packet.write("qwk/" + bbs_id + ".QWK");
}

// The output with its dated start line taken off.
std::string after_start_line(const std::string& output) {
    // The date is matched loosely up to the end of its line, together with the blank line behind
    // it, so the rest can be compared byte for byte.
    std::smatch m;
    EXPECT_TRUE(std::regex_search(output, m, std::regex("^QWK to GT Import: [^\n]*\n\n")));
    return m.suffix();
}

// Counted downwards because the copies are moved from the oldest on: .Q05 has to make room before
// .Q04 can move up, and so on down to the new .Q01.
std::string archiving_lines() {
    std::string lines;
    for (int k = 5; k >= 1; --k) lines += "Archiving QWK files [Q0" + std::to_string(k) + "].........\n";
    return lines;
}

// What a message file holds for one message. The slot is the message number less one, modulo 10,
// and slot 0 opens a file, so it has no CR LF in front. For slot 3 and the line "Hi" the result is
// CR LF, 0x18 "SOM3" CR LF, "Hi" CR LF, an empty line, and the tagline with its CR LF.
std::string message_text(unsigned slot, const std::string& lines) {
    return std::string(slot == 0 ? "" : "\r\n") + "\x18SOM" + std::to_string(slot) + "\r\n" + lines + "\r\n" +
           tagline + "\r\n";
}

// The first run makes both areas from nothing; the second appends to them. Comparing whole files
// after both shows that numbering, slots, archive copies and the log carry on from where the first
// run stopped.
TEST(ImportRun, TwoConferencesOverTwoRunsGiveTheFilesByteForByte) {
    TempDir dir;
    write_config("ABC 1 x area1\r\nABC 2 x area2\r\n");
    fs::create_directories("area1");
    fs::create_directories("area2");
    qwk::Message m1 = message(1, "JOHN SMITH", "First", "Line one\nLine two\n");
    qwk::Message m2 = message(2, "mary-ann o'neil", "Private", "Secret\n");
    // The '+' status marks private mail; it must come out as the 1 in this message's record below.
    m2.status = '+';
    m2.to = "JOHN SMITH";
    // An empty text still gets a record, a marker line and a tagline, and it still takes up slot 1
    // of its file.
    qwk::Message m3 = message(1, "(SYSOP)", "Third", "");
    write_packet("ABC", {m1, m2, m3});
    // Read now, because the run moves the packet away and the bytes are needed to recognise the
    // archive copies later.
    std::string packet1 = read_file("qwk/ABC.QWK");

    RunResult first = run_norve({"-i"});
    ASSERT_EQ(first.exit_code, 0) << first.output;
    EXPECT_EQ(after_start_line(first.output),
              "\nProcessing New BBS ABC\nUnzipping qwk/ABC.QWK\n" + archiving_lines() +
                  "\nProcessing Mail from ABC   Conference No. 1\n"
                  "Opening MESSAGES.DAT...\n"
                  "Opening area1/MESSAGE.CTL\nUnable to open area1/MESSAGE.CTL\n"
                  "Created  area1/MESSAGE.CTL\narea1/GTMSGS Created\n"
                  "Extracting Mail...\n\n" + mark + mark + "\n2 Messages Imported into GT\n"
                  "\nProcessing Mail from ABC   Conference No. 2\n"
                  "Closing MESSAGES.DAT\nOpening MESSAGES.DAT...\n"
                  "Opening area2/MESSAGE.CTL\nUnable to open area2/MESSAGE.CTL\n"
                  "Created  area2/MESSAGE.CTL\narea2/GTMSGS Created\n"
                  "Extracting Mail...\n\n" + mark + "\n1 Messages Imported into GT\n"
                  "\nQWK to GT Process Completed \n");

    // Conference 2 comes first in this packet, yet the log expected below still has conference 1
    // first: the order of the lines in norve.cnf decides.
    write_packet("ABC", {message(2, "ZED", "Later", "Again\n"), message(1, "AL", "Fourth", "Four\n")});
    std::string packet2 = read_file("qwk/ABC.QWK");
    RunResult second = run_norve({"-i"});
    ASSERT_EQ(second.exit_code, 0) << second.output;

    // Archive copies: the newest packet in .Q01, the one before in .Q02, the packet gone.
    EXPECT_FALSE(fs::exists("qwk/ABC.QWK"));
    EXPECT_EQ(read_file("qwk/ABC.Q01"), packet2);
    EXPECT_EQ(read_file("qwk/ABC.Q02"), packet1);
    EXPECT_FALSE(fs::exists("qwk/ABC.Q03"));
    for (const char* ndx : {"001.NDX", "002.NDX"}) EXPECT_FALSE(fs::exists(ndx));

    // Records: the subject carries the three bytes behind it (blanks here), names are
    // capitalised word by word and trimmed with NUL bytes.
    auto subject = [](const std::string& s) { return (s + std::string(28, ' ')).substr(0, 28); };
    // Builds the expected record from what differs between the messages; the date, time and status
    // byte are the same for all of them.
    auto rec = [&](unsigned n, std::string from, std::string to, std::string subj, std::uint8_t priv) {
        return make_record({n, from, to, subject(subj), "01-15-24", "12:34", priv, 18, 0});
    };
    // A capital follows a blank or the start of the name, and the other letters become small.
    // "(SYSOP)" starts with a bracket, so it turns into "(sysop)", and "mary-ann o'neil" becomes
    // "Mary-ann O'neil" with nothing raised after the hyphen or the apostrophe.
    EXPECT_EQ(control_records("area1/MESSAGE.CTL"),
              (std::vector<std::string>{control_header(), rec(1, "John Smith", "All", "First", 0),
                                        rec(2, "(sysop)", "All", "Third", 0),
                                        rec(3, "Al", "All", "Fourth", 0)}));
    EXPECT_EQ(control_records("area2/MESSAGE.CTL"),
              (std::vector<std::string>{control_header(), rec(1, "Mary-ann O'neil", "John Smith", "Private", 1),
                                        rec(2, "Zed", "All", "Later", 0)}));

    // "Four" came with the second run but is message 3 of the area, so it goes into slot 2 of the
    // same file and not into a new one.
    EXPECT_EQ(read_file("area1/GTMSGS/00001.MES"),
              message_text(0, "Line one\r\nLine two\r\n") + message_text(1, "") + message_text(2, "Four\r\n"));
    EXPECT_EQ(read_file("area2/GTMSGS/00001.MES"), message_text(0, "Secret\r\n") + message_text(1, "Again\r\n"));

    std::string log = read_file("norve.log");
    // Dates differ from run to run, so each is replaced by a fixed word before the logs are
    // compared.
    std::string log_lines = std::regex_replace(log, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9:]{8} [0-9]{4}"), "DATE");
    // %1 and %2 stand for the message counts of the two conferences, which run_log fills in for
    // each run.
    std::string one_run = "QWK to GT Import: DATE\r\n\r\n\r\nProcessing New BBS ABC\r\n"
                          "\r\nProcessing Mail from ABC   Conference No. 1\r\n\r\n%1 Messages Imported into GT\r\n"
                          "\r\nProcessing Mail from ABC   Conference No. 2\r\n\r\n%2 Messages Imported into GT\r\n"
                          "\r\nQWK to GT Import Completed: DATE\r\n\r\n";
    auto run_log = [&](int a, int b) {
        return std::regex_replace(std::regex_replace(one_run, std::regex("%1"), std::to_string(a)), std::regex("%2"),
                                  std::to_string(b));
    };
    // The log is appended to: the first run's part (2 and 1 messages) stays in front of the
    // second's (1 and 1).
    EXPECT_EQ(log_lines, run_log(2, 1) + run_log(1, 1));
}

TEST(ImportRun, TheWorkedExampleOfSlotThree) {
    TempDir dir;
    write_config("ABC 4 x area4\r\n");
    fs::create_directories("area4/GTMSGS");
    std::string ctl = control_header();
    // Three records make the next message number 4, and (4 - 1) modulo 10 gives slot 3, hence the
    // three earlier texts in slots 0 to 2.
    for (unsigned n = 1; n <= 3; ++n) ctl += make_record({n, "A", "B", "C"});
    write_file("area4/MESSAGE.CTL", ctl);
    std::string earlier = message_text(0, "a\r\n") + message_text(1, "b\r\n") + message_text(2, "c\r\n");
    write_file("area4/GTMSGS/00001.MES", earlier);
    write_packet("ABC", {message(4, "X", "Y", "Hi\n")});

    RunResult r = run_norve({"-i"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // The marker is spelled out in bytes here, 0x53 0x4F 0x4D 0x33 being "SOM3", so that this
    // check does not lean on message_text for the part it is about.
    EXPECT_EQ(read_file("area4/GTMSGS/00001.MES"),
              earlier + "\r\n\x18\x53\x4F\x4D\x33\r\nHi\r\n\r\n" + tagline + "\r\n");
    auto records = control_records("area4/MESSAGE.CTL");
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(record_number(records[4]), 4u);
    // Bytes that the conversion does not set come from the area's last record.
    EXPECT_EQ(records[4].substr(28, 6), records[3].substr(28, 6));
}

}  // namespace
}  // namespace norve::test

namespace norve::test {
namespace {

// One way to make an import of a single good message end early. The setup is complete before
// prepare runs, and prepare spoils just one thing in it, so the code can be put down to that
// change.
struct FatalCase {
    const char* name;
    std::function<void()> prepare;  // in a directory with norve.cnf naming area "area" for ABC 1
    int code;
    const char* last_line;          // the last line in the window before the ending
};

TEST(ImportRun, EachFatalCodeOfTheImport) {
    const FatalCase cases[] = {
        {"area directory missing", [] { fs::remove("area"); }, 20, "Unable to open area/MESSAGE.CTL\n"},
        {"GTMSGS without MESSAGE.CTL", [] { fs::create_directories("area/GTMSGS"); }, 16,
         "Created  area/MESSAGE.CTL\n"},
        {"MESSAGE.CTL shorter than a record", [] { write_file("area/MESSAGE.CTL", std::string(127, '\0')); }, 99,
         "Opening area/MESSAGE.CTL\n"},
        {"message file cannot be made",
         [] {
             // A directory under the message file's name cannot be opened for writing by any user,
             // root included, which a file without write permission would not ensure.
             write_file("area/MESSAGE.CTL", control_header());
             fs::create_directories("area/GTMSGS/00001.MES");
         },
         28, "Unable to Create Message File: area/GTMSGS/00001.MES"},
        {"message numbers used up",
         [] { write_file("area/MESSAGE.CTL", control_header() + make_record({65535, "A", "B", "C"})); }, 24,
         "\nMessage numbers of area are used up at 65535: nothing more can be imported there\n"},
    };
    // The built program, and the same run in this process, where the ending unwinds to the
    // caller.
    for (const bool in_process : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + std::string(in_process ? " (in process)" : ""));
            TempDir dir;
            write_config("ABC 1 x area\r\n");
            // Made before prepare is called, since the first case removes it again and the others
            // put their files into it.
            fs::create_directories("area");
            write_packet("ABC", {message(1, "X", "Y", "Text\n")});
            c.prepare();
            RunResult r;
            if (in_process) {
                InProcessResult run = run_in_process(import_with_frame);
                // A run that returns without an exit code becomes -1, which matches no case, so it
                // fails the comparison below.
                r = {run.exit_code.value_or(-1), run.output};
            } else {
                r = run_norve({"-i"});
            }
            EXPECT_EQ(r.exit_code, c.code);
            std::string ending = std::string(c.last_line) + "Program Terminated Error Code (" + std::to_string(c.code) + ")\n";
            // Must stop the test here: with a shorter output the subtraction below would wrap
            // around, and substr would throw.
            ASSERT_GE(r.output.size(), ending.size());
            EXPECT_EQ(r.output.substr(r.output.size() - ending.size()), ending);
            // In the log the same ending stands between rows of asterisks and closes with CR LF.
            EXPECT_NE(read_file("norve.log").find("********Program Terminated Error Code (" + std::to_string(c.code) +
                                                  ")********\r\n"),
                      std::string::npos);
        }
    }
}

TEST(ImportRun, AReadOnlyMessagesDatEndsWithCode4) {
    TempDir dir;
    write_config("ABC 1 x area\r\n");
    fs::create_directories("area");
    write_packet("ABC", {message(1, "X", "Y", "Text\n")});
    // The run below gives up its user id, and it still has to read the packet and create files in
    // this tree.
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) fs::permissions(e.path(), fs::perms::all);
    fs::permissions(dir.path(), fs::perms::all);
    // Unpacked under a umask that leaves new files read-only, by a user that is not root.
    RunResult r = run_norve({"-i"}, [] {
        // New files come out as 0444 at most (0666 without 0222). Root would open them for writing
        // all the same, so the user has to change too.
        umask(0222);
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Changing either id needs root: started by another user, the child ends with 77 and
        // the test fails on the exit code.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(77);
    });
    EXPECT_EQ(r.exit_code, 4) << r.output;
    EXPECT_NE(r.output.find("Unable to open MESSAGES.DAT\nProgram Terminated Error Code (4)\n"), std::string::npos);
}

// A message's progress mark follows the opening of its message file: the message whose file
// cannot be made shows none, and keeps its record without a text.
TEST(ImportRun, NoProgressMarkForAMessageWhoseFileCannotBeMade) {
    TempDir dir;
    write_config("ABC 1 x area\r\n");
    // Message file 2 holds messages 11 to 20, so a directory in its place lets ten messages
    // through and stops the eleventh.
    fs::create_directories("area/GTMSGS/00002.MES");
    write_file("area/MESSAGE.CTL", control_header());
    std::vector<qwk::Message> messages;
    // Twelve messages, so that there is one more behind the failing one; the records below show it
    // is not written.
    for (int i = 1; i <= 12; ++i) messages.push_back(message(1, "X", "S" + std::to_string(i), "Text\n"));
    write_packet("ABC", messages);
    RunResult r = run_norve({"-i"});
    EXPECT_EQ(r.exit_code, 28);
    std::string marks;
    for (int i = 0; i < 10; ++i) marks += mark;
    // The error text follows the tenth mark directly, with no line end between them: the eleventh
    // message had shown nothing yet.
    EXPECT_NE(r.output.find("Extracting Mail...\n\n" + marks + "Unable to Create Message File: area/GTMSGS/00002.MES"
                            "Program Terminated Error Code (28)\n"),
              std::string::npos)
        << r.output;
    auto records = control_records("area/MESSAGE.CTL");
    ASSERT_EQ(records.size(), 12u);  // the header, messages 1 to 10, and message 11 without its text
    EXPECT_EQ(record_number(records[11]), 11u);
    EXPECT_TRUE(fs::is_directory("area/GTMSGS/00002.MES"));
}

// The area stands at 65534, so the first message takes 65535, the highest 16-bit number, and the
// second has none left. The run ends with code 24 but keeps what fitted.
TEST(ImportRun, NumberingStopsBeforeItWraps) {
    TempDir dir;
    write_config("ABC 1 x area\r\n");
    fs::create_directories("area/GTMSGS");
    write_file("area/MESSAGE.CTL", control_header() + make_record({65534, "A", "B", "C"}));
    write_packet("ABC", {message(1, "X", "Last", "Fits\n"), message(1, "X", "Wraps", "Lost\n")});
    RunResult r = run_norve({"-i"});
    EXPECT_EQ(r.exit_code, 24);
    auto records = control_records("area/MESSAGE.CTL");
    ASSERT_EQ(records.size(), 3u);  // 65535 written, nothing numbered 0 or 1
    EXPECT_EQ(record_number(records[2]), 65535u);
    // Number 65535 less one is 65534: divided by 10 that gives 6553, so the file is number 6554,
    // and the remainder 4 is the slot.
    EXPECT_EQ(read_file("area/GTMSGS/06554.MES"), message_text(4, "Fits\r\n"));
    EXPECT_FALSE(fs::exists("area/GTMSGS/00001.MES"));
}

TEST(ImportRun, AnAreaOutOfNumberOrderGetsNoNumberTwice) {
    TempDir dir;
    write_config("ABC 1 x area\r\n");
    fs::create_directories("area/GTMSGS");
    // The last record is not the highest number: numbering on from it would give 6 twice.
    write_file("area/MESSAGE.CTL", control_header() + make_record({6, "A", "B", "C", "01-01-24", "10:00", 0, 18}) +
                                       make_record({5, "A", "B", "C", "01-01-24", "10:00", 0, 18}));
    write_packet("ABC", {message(1, "X", "New", "Text\n")});
    RunResult r = run_norve({"-i"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    auto records = control_records("area/MESSAGE.CTL");
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(record_number(records[3]), 7u);
    // Number 7 is slot 6. The message file is new, yet its text still starts with CR LF: the slot
    // decides that, not whether the file is empty.
    EXPECT_EQ(read_file("area/GTMSGS/00001.MES"), message_text(6, "Text\r\n"));
}

// MESSAGE.CTL with 50 bytes behind its control header that are no record: the last record is
// its last 128 bytes, and the import numbers on from it, not from the bytes that straddle two
// records ("xw" would be 30584).
TEST(ImportRun, AControlFileOfPartRecordsNumbersOnFromItsLastRecord) {
    TempDir dir;
    write_config("ABC 1 x area\r\n");
    fs::create_directories("area/GTMSGS");
    // The 50 odd bytes shift both records off the 128-byte grid. Counting records from the front
    // would read "xw" as a number, 0x7778 with its low byte first; reading back from the end finds
    // 41.
    const std::string held = control_header() + "xw" + std::string(48, 'j') +
                             make_record({40, "A", "B", "C", "01-01-24", "10:00", 0, 18}) +
                             make_record({41, "A", "B", "C", "01-01-24", "10:00", 0, 18});
    write_file("area/MESSAGE.CTL", held);
    write_packet("ABC", {message(1, "X", "New", "Text\n")});
    RunResult r = run_norve({"-i"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string after = read_file("area/MESSAGE.CTL");
    // The new record goes straight behind the old end, and the odd bytes stay where they were:
    // nothing is realigned or cut off.
    ASSERT_EQ(after.size(), held.size() + 128);
    EXPECT_EQ(record_number(after.substr(held.size())), 42u);
    // Number 42 less one is 41, which gives file 5 (41 / 10 + 1) and slot 1.
    EXPECT_EQ(read_file("area/GTMSGS/00005.MES"), message_text(1, "Text\r\n"));
}

TEST(ImportRun, RemoteTextCannotBreakTheMessageFile) {
    TempDir dir;
    write_config("ABC 1 x area\r\n");
    fs::create_directories("area");
    // A NUL-filled block, an end-of-file byte and lines that look like marker lines.
    qwk::Message hostile = message(1, "X", "Y", std::string("\x18SOM1 fake\n\x18SOM\nok \x1A tail\nzero\0byte\n", 36));
    write_packet("ABC", {hostile, message(1, "X", "Y", "Second\n")});
    RunResult r = run_norve({"-i"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::string file = read_file("area/GTMSGS/00001.MES");
    // The bytes 0x18, 0x1A and NUL each become one blank, so the lines keep their length but can
    // no longer be taken for a marker line or the end of the file.
    EXPECT_EQ(file, message_text(0, " SOM1 fake\r\n SOM\r\nok   tail\r\nzero byte\r\n") + message_text(1, "Second\r\n"));
}

// Text blocks as the message file holds them: 0xE3 as CR LF, at most 127 closing blanks dropped.
std::string as_stored(std::string_view blocks) {
    // A text is padded to whole blocks of 128 bytes, so padding can be 127 blanks at most, and
    // more than that must belong to the text. "T" and 0xE3 with 126 blanks behind them come out as
    // "T" and CR LF.
    std::size_t end = blocks.size();
    for (int dropped = 0; end > 0 && blocks[end - 1] == ' ' && dropped < 127; ++dropped) --end;
    std::string stored;
    for (char c : blocks.substr(0, end)) stored += c == '\xE3' ? std::string("\r\n") : std::string(1, c);
    return stored;
}

TEST(ImportRun, LongTextsAreReadWholeAndACutOffOneUpToTheEnd) {
    // 100 text blocks, far more than one read takes, with a run of 200 blanks across the 64th
    // block's end that must stay whole.
    std::string text;
    while (text.size() < 8100) text += std::string(70, 'a' + text.size() % 26) + "\n";
    // A run of 200 blanks is longer than a block, so a block border falls inside it wherever it
    // starts. Blanks at such a border are text, and trimming block by block would lose them.
    text += std::string(8192 - 8100 + 100, 'b') + std::string(200, ' ') + "c\n";
    while (text.size() < 99 * 128 + 10) text += std::string(70, 'd') + "\n";
    const qwk::Message long_message = message(1, "X", "Long", text);
    const std::string blocks = qwk::message_blocks(long_message);
    // One header block and 100 text blocks; the cut lengths below are counted from this.
    ASSERT_EQ(blocks.size(), 101u * 128);

    const struct {
        const char* name;
        std::size_t kept;  // bytes of the message's text blocks left in MESSAGES.DAT
    } cases[] = {{"whole", 100 * 128}, {"cut inside block 71", 70 * 128 + 50},
                 {"cut at the end of block 64", 64 * 128}, {"cut inside the first block", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_config("ABC 1 x area\r\n");
        fs::create_directories("area");
        qwk::PacketWriter packet("ABC", ".");
        packet.add_message(message(1, "X", "First", "One\n"));
        // The header block is kept whole and still announces all 100 text blocks, so in the cut
        // cases the reader meets the end of MESSAGES.DAT before the announced length.
        packet.add_raw(blocks.substr(0, 128 + c.kept));
        packet.write("qwk/ABC.QWK");
        RunResult r = run_norve({"-i"});
        ASSERT_EQ(r.exit_code, 0) << r.output;
        // A text that was cut off still counts as an imported message.
        EXPECT_NE(r.output.find("\n2 Messages Imported into GT\n"), std::string::npos) << r.output;
        // The cut text gets the same ending as a whole one, so the file stays well formed. With
        // five bytes kept, the text is "aaaaa" followed directly by the usual CR LF and tagline.
        EXPECT_EQ(read_file("area/GTMSGS/00001.MES"),
                  message_text(0, "One\r\n") + message_text(1, as_stored(blocks.substr(128, c.kept))));
    }
}

// 100 messages give one full row of 72 marks with a line end, and 28 more in a second row that the
// count line closes.
TEST(ImportRun, ProgressMarksComeInRowsOf72) {
    TempDir dir;
    write_config("ABC 4 x area\r\n");
    fs::create_directories("area");
    std::vector<qwk::Message> messages(100, message(4, "X", "Y", "T\n"));
    write_packet("ABC", messages);
    RunResult r = run_norve({"-i"});
    ASSERT_EQ(r.exit_code, 0);
    std::string marks;
    for (int i = 0; i < 72; ++i) marks += mark;
    marks += "\n";
    for (int i = 0; i < 28; ++i) marks += mark;
    EXPECT_NE(r.output.find("Extracting Mail...\n\n" + marks + "\n100 Messages Imported into GT\n"), std::string::npos);
}

TEST(ImportRun, CountsPast32767DoNotWrap) {
    TempDir dir;
    write_config("ABC 0 x area\r\n");
    fs::create_directories("area");
    qwk::PacketWriter packet("ABC", ".");
    // 32768 is one more than a signed 16-bit number can hold; a counter of that size would show
    // -32768. Empty texts keep the packet small.
    for (int i = 0; i < 32768; ++i) packet.add_message(message(0, "X", "Y", ""));
    packet.write("qwk/ABC.QWK");
    RunResult r = run_norve({"-i"});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_NE(r.output.find("\n32768 Messages Imported into GT\n"), std::string::npos);
}

TEST(ImportRun, BoardsWithoutUsablePacketsArePassedOver) {
    TempDir dir;
    // Two lines for each board: a damaged packet, a missing one and a good one, the good board
    // coming last to show that the others do not stop the run.
    write_config("BAD 1 x area\r\nBAD 2 x area\r\nGONE 1 x area\r\nGONE 2 x area\r\nABC 1 x area\r\nABC 1 x area\r\n");
    fs::create_directories("area");
    write_file("qwk/BAD.QWK", "this is not a zip archive");
    write_packet("ABC", {message(1, "X", "Y", "T\n")});
    RunResult r = run_norve({"-i"});
    // A kept packet ends the run with its own code once the other boards are done.
    ASSERT_EQ(r.exit_code, 32) << r.output;
    // The damaged packet is kept where it was and named; its lines and the missing board's
    // lines import nothing; the same conference listed twice is skipped the second time.
    EXPECT_EQ(read_file("qwk/BAD.QWK"), "this is not a zip archive");
    EXPECT_FALSE(fs::exists("qwk/BAD.Q01"));
    EXPECT_NE(r.output.find("qwk/BAD.QWK"), std::string::npos);
    EXPECT_NE(read_file("norve.log").find("qwk/BAD.QWK"), std::string::npos);
    std::size_t gone = r.output.find("Processing New BBS GONE\n");
    ASSERT_NE(gone, std::string::npos);
    // The message comes twice in a row, once for each of the missing board's lines. The search
    // starts at the board's heading so that it cannot match anything before it.
    EXPECT_NE(r.output.find("Unable to find qwk/GONE.QWK\nUnable to find qwk/GONE.QWK\n", gone), std::string::npos);
    EXPECT_NE(r.output.find("Skipping Conference 001 - No Messages Found\n"), std::string::npos);
    EXPECT_EQ(control_records("area/MESSAGE.CTL").size(), 2u);
}

// The conferences of a board may share an area, named by one path or another: each line takes
// the area in turn, after the lines before it, whose areas are put on the disk meanwhile.
TEST(ImportRun, ConferencesSharingAnAreaEachGetIt) {
    TempDir dir;
    // Four lines for one directory: by its name, through a link, with a closing slash, and by its
    // name again. Comparing the paths as text would take the first three for different areas.
    write_config("ABC 1 x area\r\nABC 2 x link\r\nABC 3 x area/\r\nABC 4 x area\r\n");
    fs::create_directories("area");
    fs::create_directory_symlink("area", "link");
    write_packet("ABC", {message(1, "A", "One", "1\n"), message(2, "B", "Two", "2\n"), message(3, "C", "Three", "3\n"),
                         message(4, "D", "Four", "4\n"), message(1, "E", "Five", "5\n")});
    RunResult r = run_norve({"-i"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // The lines of one run follow each other into the same area, and one must not take the lock of
    // another for that of a second run.
    EXPECT_EQ(r.output.find("Another norve run"), std::string::npos) << r.output;
    std::vector<std::string> subjects;
    for (const std::string& record : control_records("area/MESSAGE.CTL")) {
        // The subject field starts at byte 65 of a record and is 25 bytes long. Blanks and NUL
        // bytes at its end are trimmed; in a field of nothing else the search gives npos, which
        // plus one is 0, and the whole field is erased.
        std::string subject = record.substr(65, 25);
        subjects.push_back(subject.erase(subject.find_last_not_of(std::string(" \0", 2)) + 1));
    }
    // The control header is in the list too, so its own value is put in front to match itself.
    // "Five" stands second because it belongs to conference 1, whose line takes all of its mail
    // before the next line starts.
    EXPECT_EQ(subjects, (std::vector<std::string>{subjects.front(), "One", "Five", "Two", "Three", "Four"}));
    EXPECT_FALSE(fs::exists("qwk/ABC.QWK"));
}

TEST(ImportRun, HostileArchiveWritesNothingOutside) {
    TempDir dir;
    fs::create_directories("work/area");
    // One level down, so that a name climbing one folder would still land inside the temporary
    // directory, where it can be found.
    fs::current_path("work");
    write_config("ABC 1 x area\r\n");
    qwk::PacketWriter packet("ABC", ".");
    packet.add_message(message(1, "X", "Y", "T\n"));
    auto entries = packet.entries();
    entries.push_back(qwk::bytes_entry("../../escaped.NDX", "x"));
    entries.push_back(qwk::bytes_entry("/tmp/absolute.NDX", "x"));
    qwk::write_zip("qwk/ABC.QWK", entries);
    RunResult r = run_norve({"-i"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // Where "../../escaped.NDX" would land depends on the folder it is resolved from: two levels
    // up from here, or one if the archive is unpacked in a folder below this one. Both places are
    // checked.
    EXPECT_FALSE(fs::exists("../escaped.NDX"));
    EXPECT_FALSE(fs::exists("../../escaped.NDX"));
    // The header and one record: the ordinary mail is imported despite the entries beside it.
    EXPECT_EQ(control_records("area/MESSAGE.CTL").size(), 2u);
}

// A packet as a Synchronet board writes it: conferences numbered above 255 (2001, 3025 and 4049
// share their low byte with 209), index files named by four digits, one conference without an
// index file, and poll votes (status "V") among the messages.
TEST(ImportRun, ASynchronetPacketFillsEachAreaWithItsOwnConferenceAndNoVote) {
    TempDir dir;
    write_config("SBBS 1001 x a1001\r\nSBBS 209 x a209\r\nSBBS 2001 x a2001\r\nSBBS 3025 x a3025\r\n"
                 "SBBS 4049 x a4049\r\nSBBS 4001 x a4001\r\nSBBS 7 x a7\r\nSBBS 2001 x again\r\n");
    qwk::PacketWriter packet("SBBS", ".");
    packet.set_index_digits(4);
    packet.leave_out_index(3025);
    // Votes stand before, between and after the mail of the same conferences, so passing one over
    // must not end or shift the reading of the rest.
    const std::pair<std::uint16_t, char> order[] = {
        {1001, ' '}, {2001, 'V'}, {2001, ' '}, {3025, ' '}, {3025, 'V'}, {4049, ' '}, {209, ' '},
        {1001, '+'}, {4001, 'V'}, {3025, ' '}, {2001, 'V'}, {4049, 'V'}, {2001, ' '},
    };
    // What each area should hold, filled while the packet is built. Conference 4001 has just a
    // vote and so gets no entry here, which also means that no directory is made for it.
    std::map<std::uint16_t, std::vector<std::string>> subjects;
    for (const auto& [conference, status] : order) {
        std::string subject = (status == 'V' ? "Vote in " : "Mail in ") + std::to_string(conference);
        if (status != 'V') subject += " #" + std::to_string(subjects[conference].size() + 1);
        qwk::Message m = message(conference, "VOTER", subject, status == 'V' ? "" : "Text of " + subject + "\n");
        m.status = status;
        packet.add_message(m);
        if (status != 'V') subjects[conference].push_back(subject);
    }
    packet.write("qwk/SBBS.QWK");
    for (const auto& [conference, expected] : subjects) fs::create_directories("a" + std::to_string(conference));

    RunResult r = run_norve({"-i"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    for (const auto& [conference, expected] : subjects) {
        SCOPED_TRACE(conference);
        const std::string area = "a" + std::to_string(conference);
        std::vector<std::string> records = control_records(area + "/MESSAGE.CTL");
        ASSERT_EQ(records.size(), expected.size() + 1);
        std::string file;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Numbers run from 1 without gaps, so a vote that was passed over has not used one up.
            EXPECT_EQ(record_number(records[i + 1]), i + 1);
            EXPECT_EQ(records[i + 1].substr(65, expected[i].size()), expected[i]);
            file += message_text(static_cast<unsigned>(i), "Text of " + expected[i] + "\r\n");
        }
        EXPECT_EQ(read_file(area + "/GTMSGS/00001.MES"), file);
    }
    // Record 2 of area a1001 is the message sent with status '+'; byte 118 is where the private
    // mark is kept.
    EXPECT_EQ(control_records("a1001/MESSAGE.CTL")[2][118], 1) << "the private one";
    // The conference without an index file comes from MESSAGES.DAT like the others; votes are
    // counted below the count line.
    EXPECT_NE(r.output.find("\nProcessing Mail from SBBS   Conference No. 3025\n"
                            "Closing MESSAGES.DAT\nOpening MESSAGES.DAT...\n"
                            "Opening a3025/MESSAGE.CTL\nUnable to open a3025/MESSAGE.CTL\n"
                            "Created  a3025/MESSAGE.CTL\na3025/GTMSGS Created\n"
                            "Extracting Mail...\n\n" + mark + mark + "\n2 Messages Imported into GT\n"
                            "1 Votes passed over\n\nProcessing Mail from SBBS   Conference No. 4049\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\n2 Messages Imported into GT\n2 Votes passed over\n"), std::string::npos) << r.output;
    // Conference 1001 had no votes, so its count line is followed directly by the next heading,
    // with no line about zero votes.
    EXPECT_NE(r.output.find("\n2 Messages Imported into GT\n\nProcessing Mail from SBBS   Conference No. 209\n"),
              std::string::npos) << r.output;
    // Votes alone, nothing at all, and a conference imported once already: skipped.
    for (const char* skipped : {"4001", "007", "2001"})
        EXPECT_NE(r.output.find(std::string("Skipping Conference ") + skipped + " - No Messages Found\n"),
                  std::string::npos) << skipped << r.output;
    // A skipped conference must not create its area; none of these directories existed before the
    // run.
    for (const char* area : {"a4001", "a7", "again"}) EXPECT_FALSE(fs::exists(area)) << area;
    const std::string log = read_file("norve.log");
    EXPECT_NE(log.find("\r\n1 Votes passed over\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Skipping Conference 4001 - No Messages Found\r\n"), std::string::npos) << log;
    for (const char* ndx : {"1001.NDX", "0209.NDX", "2001.NDX", "4049.NDX"}) EXPECT_FALSE(fs::exists(ndx)) << ndx;
}

// An index file is any name of digits that give the conference's number, in any letter case.
TEST(ImportRun, IndexFilesAreFoundByTheirNumber) {
    TempDir dir;
    write_config("ABC 4 x a4\r\nABC 1000 x a1000\r\nABC 12 x a12\r\n");
    qwk::PacketWriter packet("ABC", ".");
    for (std::uint16_t conference : {4, 1000, 12, 12}) packet.add_message(message(conference, "X", "Y", "T\n"));
    std::vector<qwk::ZipEntry> entries;
    for (qwk::ZipEntry& e : packet.entries()) {
        // The first index gets a leading zero and small letters, the second mixed case. Matching
        // the exact text "004.NDX" would miss the first.
        if (e.name == "004.NDX") e.name = "0004.ndx";
        if (e.name == "1000.NDX") e.name = "1000.Ndx";
        if (e.name == "012.NDX") continue;
        entries.push_back(e);
    }
    // An index that lists other mail than its conference's is only a sign that there is some.
    entries.push_back(qwk::bytes_entry("00012.NDX", "x"));
    qwk::write_zip("qwk/ABC.QWK", entries);
    for (const char* area : {"a4", "a1000", "a12"}) fs::create_directories(area);
    RunResult r = run_norve({"-i"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(control_records("a4/MESSAGE.CTL").size(), 2u);
    EXPECT_EQ(control_records("a1000/MESSAGE.CTL").size(), 2u);
    // The header and both messages, although the index lists neither: the mail is found in
    // MESSAGES.DAT itself.
    EXPECT_EQ(control_records("a12/MESSAGE.CTL").size(), 3u);
    for (const char* ndx : {"0004.ndx", "1000.Ndx", "00012.NDX"}) EXPECT_FALSE(fs::exists(ndx)) << ndx;
}

}  // namespace
}  // namespace norve::test
