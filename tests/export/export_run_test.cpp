// The export run, end to end: the built norve run with -e in a working directory of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "config/config_file.hpp"
#include "driver/run_frame.hpp"
#include "export/reply_expect.hpp"
#include "support/gt_area_builder.hpp"
#include "support/run_binary.hpp"
#include "support/run_in_process.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

namespace fs = std::filesystem;
using test::builder_reply_text;
using test::expected_identification;
using test::expected_message;
using test::GtAreaBuilder;
using test::GtMessage;
using test::read_file;
using test::run_norve;
using test::TempDir;
using test::write_config;
using test::write_file;

// The result is copied into a string before the temporary Tagline ends, so it never refers to a
// destroyed object. The expected messages match only while this text is the one write_config puts
// into norve.cnf.
std::string tagline() { return std::string(Tagline("Test Board - telnet test.example").for_message()); }

// Takes the message file out of the packet by relative path, so it reads what the run left in the
// test's working directory. The tests compare the whole of it, the identification block included.
std::string packet_of(const std::string& id) {
    return test::reply_in_packet("rep/" + id + ".REP", id + ".MSG");
}

// Fields not given here keep the defaults of GtMessage; a test that needs another status, lead
// byte or addressee sets it afterwards, before the message is added to an area.
GtMessage message(std::uint16_t number, std::string subject, std::string text = "A line of text.\n") {
    GtMessage m;
    m.number = number;
    m.subject = std::move(subject);
    m.text = std::move(text);
    return m;
}

// followed_in_file tells whether the text of another message stands behind this one in the same
// message file, which changes the text the reader gets. Ten numbers share a file: 1 to 10 lie in
// 00001.MES and 11 begins 00002.MES. So with messages 1 and 2 in an area, 1 is followed and 2 is
// not.
std::string exported(const GtMessage& m, unsigned conference, bool followed_in_file) {
    return expected_message(m, conference, builder_reply_text(m, followed_in_file), tagline());
}

// Expected NORVE.CTL: 122 bytes, the resume number low byte first, the rest zero. Records count
// from 1, the header being record 0, and a run that has scanned up to record N leaves N - 1. Two
// records give mark_of(1), a single one gives mark_of(0). The next scan therefore sees the last
// records again, and their status 18 keeps them from going out twice.
std::string mark_of(std::uint16_t resume) {
    std::string mark(122, '\0');
    mark[0] = static_cast<char>(resume & 0xFF);
    mark[1] = static_cast<char>(resume >> 8);
    return mark;
}

// The control file as it must be: the header, then each record, exported ones with status 18.
std::string control_of(const std::vector<std::pair<GtMessage, bool>>& records) {
    test::Record header = test::gt_control_header();
    std::string bytes(header.begin(), header.end());
    // The pair is bound by value, so the status set below changes a copy and the caller's message
    // can still be used for the expected reply.
    for (auto [m, exported_now] : records) {
        if (exported_now) m.status = 18;
        test::Record r = test::gt_record_of(m);
        bytes.append(r.begin(), r.end());
    }
    return bytes;
}

bool shows(const std::string& output, const std::string& text) {
    return output.find(text) != std::string::npos;
}

// The export run in this process, as main runs it; its fatal ending unwinds to here.
test::RunResult in_process_export() {
    // The qualified name means the driver's ExportRun; the fixture below has the same name inside
    // the unnamed namespace.
    norve::ExportRun run;
    test::InProcessResult result = test::run_in_process([&] { export_with_frame(run); });
    // An export that returns normally leaves no exit code, which counts as 0 here, so that the
    // result can be compared like that of the built program.
    return {result.exit_code.value_or(0), result.output};
}

class ExportRun : public testing::Test {
protected:
    // Runs after dir_ is constructed. The export does not make the reply directory itself: without
    // it the packing fails and the run ends with code 12.
    ExportRun() { fs::create_directory("rep"); }
    TempDir dir_;
};

// Two config lines of one board gather in one packet, in the order of the lines, while another
// board gets a packet of its own. Conference 0 is a valid number.
TEST_F(ExportRun, TwoBoardsGiveTwoPacketsByteForByte) {
    GtAreaBuilder a1("a1"), a2("a2"), b1("b1");
    GtMessage first = message(1, "First");
    first.to = "SYSOP";
    GtMessage second = message(2, "Second", "Line one\n\nLine three, a little longer than the others\n");
    GtMessage secret = message(1, "Private matter");
    secret.to = "A FRIEND";
    secret.private_flag = 1;
    GtMessage other = message(1, "Other board");
    a1.add(first);
    a1.add(second);
    a2.add(secret);
    b1.add(other);
    write_config("rep", "ABC 4 x a1\nABC 7 x a2\nXYZ 0 x b1\n");

    auto result = run_norve({"-e"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    // First and second share 00001.MES, so only first is followed; secret is alone in the file of
    // its own area.
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(first, 4, true) +
                                    exported(second, 4, false) + exported(secret, 7, false));
    EXPECT_EQ(packet_of("XYZ"), expected_identification("XYZ") + exported(other, 0, false));
    // Marks are kept per area: a1 had two records, so 2 - 1 = 1, and the areas with one record
    // have 0.
    EXPECT_EQ(read_file("a1/NORVE.CTL"), mark_of(1));
    EXPECT_EQ(read_file("a2/NORVE.CTL"), mark_of(0));
    EXPECT_EQ(read_file("b1/NORVE.CTL"), mark_of(0));
    EXPECT_EQ(read_file("a1/MESSAGE.CTL"), control_of({{first, true}, {second, true}}));
    EXPECT_EQ(read_file("a2/MESSAGE.CTL"), control_of({{secret, true}}));
    // Packed reply files live in their packets only.
    EXPECT_FALSE(fs::exists("ABC.MSG"));
    EXPECT_FALSE(fs::exists("XYZ.MSG"));
    const std::string& out = result.output;
    // One unbroken piece of output, so the order of opening and closing is checked and no other
    // line may come between.
    EXPECT_TRUE(shows(out, "\nProcessing New BBS ABC\nOpening ABC.MSG.....\nOpening a1/NORVE.CTL...\n"
                           "Created  a1/NORVE.CTL\nOpening a1/MESSAGE.CTL\n\n"
                           "Extracting Mail for Export to ABC Conference No. 4\n"
                           "Closing a1/GTMSGS/00001.MES\nClosing a1/NORVE.CTL\nClosing a1/MESSAGE.CTL\n"))
        << out;
    EXPECT_TRUE(shows(out, "Closing ABC.MSG\nZipping rep/ABC.REP\n3 Messages written to Remote .REP File\n"
                           "\nProcessing New BBS XYZ\n"))
        << out;
    // The log ends its lines with CR LF, where the terminal output has LF alone.
    std::string log = read_file("norve.log");
    EXPECT_TRUE(shows(log, "\r\nProcessing New BBS ABC\r\n")) << log;
    EXPECT_TRUE(shows(log, "\r\nExtracting Mail for Export to ABC Conference No. 7\r\n")) << log;
    // The count is per packet, not per run: ABC had 3 messages and XYZ begins again at 1.
    EXPECT_TRUE(shows(log, "1 Messages written to Remote .REP File\r\n")) << log;
}

// Status 17 does not keep a message from being exported. Status 18, lead byte 1 and message number
// 0 each do, and those records must come through the run unchanged.
TEST_F(ExportRun, OnlyCandidatesAreExportedAndOnlyTheirStatusChanges) {
    GtAreaBuilder area("area");
    GtMessage gt_status = message(1, "GT status 17");
    gt_status.status = 17;
    GtMessage imported = message(2, "Imported");
    imported.status = 18;
    GtMessage lead = message(3, "Lead byte 1");
    lead.lead_byte = 1;
    GtMessage unnumbered = message(0, "Number 0");
    // Number 0 belongs to no message file, so the builder gets only a record to write.
    unnumbered.write_text = false;
    GtMessage fresh = message(5, "Fresh");
    for (const GtMessage* m : {&gt_status, &imported, &lead, &unnumbered, &fresh}) area.add(*m);
    write_config("rep", "ABC 4 x area\n");

    auto result = run_norve({"-e"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    // Numbers 1 to 5 share 00001.MES. The message with status 17 is followed there by the texts of
    // skipped messages, which must not run into its reply; fresh is the last one in the file.
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(gt_status, 4, true) +
                                    exported(fresh, 4, false));
    EXPECT_EQ(read_file("area/MESSAGE.CTL"),
              control_of({{gt_status, true}, {imported, false}, {lead, false}, {unnumbered, false}, {fresh, true}}));
    // The scan went through all five records, the skipped ones too: 5 - 1 = 4.
    EXPECT_EQ(read_file("area/NORVE.CTL"), mark_of(4));
}

// 65535 is the highest 16-bit number, and it would be -1 if read as signed. Its message file is
// (65535 - 1) / 10 + 1 = 6554, written with five digits.
TEST_F(ExportRun, MessageNumbersMapUnsigned) {
    GtAreaBuilder area("area");
    GtMessage last = message(65535, "Last number");
    area.add(last);
    write_config("rep", "ABC 1 x area\n");
    auto result = run_norve({"-e"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(fs::exists("area/GTMSGS/06554.MES"));
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(last, 1, false));
    // Its record is record 1: the next scan begins there, not at record 65534.
    EXPECT_EQ(read_file("area/NORVE.CTL"), mark_of(0));
}

// Message numbers need not agree with record positions. Number 101 stands in record 1, and a mark
// made from the number would be 100, far behind record 2, so that message 111 would never be
// found.
TEST_F(ExportRun, NumbersAheadOfRecordsStillFindTheNextMessages) {
    GtAreaBuilder area("area");
    // The numbers lie in different tens, so the texts go to 00011.MES and 00012.MES and neither
    // message is followed by the other.
    GtMessage first = message(101, "Numbered ahead"), next = message(111, "Next one");
    area.add(first);
    write_config("rep", "ABC 1 x area\n");
    EXPECT_EQ(run_norve({"-e"}).exit_code, 0);
    EXPECT_EQ(read_file("area/NORVE.CTL"), mark_of(0));
    // Stands for the upload. A packet left here would be carried into the next reply, and first
    // would be in it again.
    fs::remove("rep/ABC.REP");
    area.add(next);
    EXPECT_EQ(run_norve({"-e"}).exit_code, 0);
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(next, 1, false));
    EXPECT_EQ(read_file("area/NORVE.CTL"), mark_of(1));
}

// Three runs over one growing area: the first finds messages 5 and 6 behind four imported ones,
// the second finds nothing new, the third finds only message 7.
TEST_F(ExportRun, ExportedOnceNeverAgainAndNewMessagesGoWithTheNext) {
    GtAreaBuilder area("area");
    std::vector<GtMessage> old;
    for (std::uint16_t n = 1; n <= 4; ++n) {
        old.push_back(message(n, "Imported " + std::to_string(n)));
        old.back().status = 18;
        area.add(old.back());
    }
    GtMessage five = message(5, "Five"), six = message(6, "Six");
    area.add(five);
    area.add(six);
    write_config("rep", "ABC 2 x area\n");

    auto first = run_norve({"-e"});
    EXPECT_EQ(first.exit_code, 0) << first.output;
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(five, 2, true) + exported(six, 2, false));
    // Six records scanned, so the mark is 6 - 1 = 5.
    EXPECT_EQ(read_file("area/NORVE.CTL"), mark_of(5));

    // The sysop uploads the packet and removes it; nothing new: an empty reply.
    fs::remove("rep/ABC.REP");
    // Taken after the first run has set its statuses, to show that a run without new mail leaves
    // the control file as it is.
    const std::string control = read_file("area/MESSAGE.CTL");
    auto second = run_norve({"-e"});
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_TRUE(shows(second.output, "\nAn Empty .REP File has been Produced for ABC\n")) << second.output;
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC"));
    EXPECT_EQ(read_file("area/MESSAGE.CTL"), control);
    // The second scan begins at record 5 and meets messages 5 and 6, both with status 18, so the
    // mark stays where it was.
    EXPECT_EQ(read_file("area/NORVE.CTL"), mark_of(5));

    // A local user writes another message: it goes out with the next export.
    fs::remove("rep/ABC.REP");
    GtMessage seven = message(7, "Seven");
    area.add(seven);
    auto third = run_norve({"-e"});
    EXPECT_EQ(third.exit_code, 0) << third.output;
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(seven, 2, false));
    EXPECT_EQ(read_file("area/NORVE.CTL"), mark_of(6));
}

// The first line sets status 18 in the area's control file, and the later lines find it there,
// whether they are of the same board or of another. The message goes to conference 3 of ABC, and
// XYZ gets a packet with nothing but its identification.
TEST_F(ExportRun, TwoLinesOfOneAreaExportItOnce) {
    GtAreaBuilder area("area");
    GtMessage m = message(1, "Once");
    area.add(m);
    write_config("rep", "ABC 3 x area\nABC 5 x area\nXYZ 9 x area\n");
    auto result = run_norve({"-e"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(m, 3, false));
    EXPECT_EQ(packet_of("XYZ"), expected_identification("XYZ"));
    EXPECT_TRUE(shows(result.output, "\nAn Empty .REP File has been Produced for XYZ\n")) << result.output;
}

// A reply to a conference above 255 carries its whole number, in the number field and as a
// 16-bit little-endian number in bytes 123-124; 4001 and 161 stay apart.
TEST_F(ExportRun, RepliesCarryTheWholeConferenceNumber) {
    // 4001 is 0x0FA1 and 161 is 0xA1: they have the same low byte, so a conference cut to eight
    // bits would put both in one place. 65535 is the top of the 16-bit range.
    const std::pair<unsigned, const char*> conferences[] = {{4001, "net"}, {161, "low"}, {65535, "top"}};
    std::string lines, expected = expected_identification("ABC");
    for (const auto& [number, area] : conferences) {
        const GtMessage m = message(1, "To conference " + std::to_string(number));
        // Each conference has an area of its own, so message number 1 can be used three times and
        // none of them is followed.
        GtAreaBuilder(area).add(m);
        lines += "ABC " + std::to_string(number) + " x " + area + "\n";
        expected += exported(m, number, false);
    }
    write_config("rep", lines);
    auto result = run_norve({"-e"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    const std::string reply = packet_of("ABC");
    EXPECT_EQ(reply, expected);
    // The substr calls below need these bytes: a start behind the end of the string would throw.
    // Block 0 is the identification and block 1 the header of the first message.
    ASSERT_GE(reply.size(), 2 * 128u);
    // The number field begins at byte 1 of the header and has seven characters, filled with blanks
    // on the right.
    EXPECT_EQ(reply.substr(128 + 1, 7), "4001   ");
    // Counted from 0 within the header; 0x0FA1 with its low byte first is A1 0F.
    EXPECT_EQ(reply.substr(128 + 123, 2), "\xA1\x0F");
    EXPECT_TRUE(shows(result.output, "\nExtracting Mail for Export to ABC Conference No. 4001\n")) << result.output;
    EXPECT_TRUE(shows(result.output, "\nExtracting Mail for Export to ABC Conference No. 65535\n")) << result.output;

    // The lister of reply packets shows the whole numbers.
    test::RunResult listed = test::run_program(NORVE_INFO, {"reply", "rep/ABC.REP"});
    ASSERT_EQ(listed.exit_code, 0) << listed.output;
    EXPECT_TRUE(shows(listed.output, "\n      4001  LOCAL USER                 ALL  ")) << listed.output;
    EXPECT_TRUE(shows(listed.output, "\n       161  LOCAL USER                 ALL  ")) << listed.output;
    EXPECT_TRUE(shows(listed.output, "\n     65535  LOCAL USER                 ALL  ")) << listed.output;
}

// A waiting reply packet whose name has another letter case is named as it stands.
TEST_F(ExportRun, ZippingNamesTheWaitingPacketAsItStands) {
    GtAreaBuilder area("area");
    GtMessage first = message(1, "First"), second = message(2, "Second");
    area.add(first);
    write_config("rep", "ABC 4 x area\n");
    ASSERT_EQ(run_norve({"-e"}).exit_code, 0);
    fs::rename("rep/ABC.REP", "rep/abc.rep");
    // Message 2 now stands behind message 1 in 00001.MES, but message 1 is carried from the packet
    // and not read from the area again.
    area.add(second);
    auto result = run_norve({"-e"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    // The count takes in the carried message as well as the new one. The message file keeps the
    // board's upper-case name although the packet's name is in lower case.
    EXPECT_TRUE(shows(result.output, "Closing ABC.MSG\nZipping rep/abc.rep\n2 Messages written to Remote .REP File\n"))
        << result.output;
    // The first message was exported while it stood alone in its message file.
    EXPECT_EQ(test::reply_in_packet("rep/abc.rep", "ABC.MSG"),
              expected_identification("ABC") + exported(first, 4, false) + exported(second, 4, false));
    // The packet is replaced under its own name, with no second one beside it for the sysop to
    // miss.
    EXPECT_FALSE(fs::exists("rep/ABC.REP"));
}

// With no board there is no packet at all, unlike a board without new mail, which still gets one
// holding its identification. The run ends normally.
TEST_F(ExportRun, NoConferenceLinesMakeNoReply) {
    write_config("rep", "");
    auto result = run_norve({"-e"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_FALSE(shows(result.output, "Zipping")) << result.output;
    EXPECT_TRUE(fs::is_empty("rep"));
    // The blank before the line end is part of the line as the program writes it.
    EXPECT_TRUE(shows(result.output, "Closing .CNF file\nEnd Of GT to QWK Process \n")) << result.output;
}

TEST_F(ExportRun, LineBeginningWithBlanksIsExported) {
    GtAreaBuilder area("area");
    GtMessage m = message(1, "Blanks");
    area.add(m);
    write_config("rep", "   ABC 6 x area\n");
    auto result = run_norve({"-e"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(m, 6, false));
}

// A resume number R starts the scan at record R, and 0 starts it at record 1. The cases go through
// marks that are missing, too short, valid, too large and impossible to open as a file.
TEST_F(ExportRun, MarkFileTellsWhereTheScanBegins) {
    struct Case {
        const char* name;
        std::function<void()> make_mark;  // in directory "area"
        std::vector<int> exported;        // message numbers, of 1 to 4
        std::string mark_after;           // empty: not a file afterwards
    };
    // Bytes 2 to 121 each hold their own index, so a byte that is lost, moved or cleared when the
    // mark is rewritten shows up in the comparison.
    std::string carried = mark_of(3);
    for (std::size_t i = 2; i < carried.size(); ++i) carried[i] = static_cast<char>(i);
    // Resume number 100 lies behind the four records: nothing is exported and the mark must come
    // back byte for byte.
    std::string beyond = carried;
    beyond[0] = 100;
    // Scanning up to record 4 gives 4 - 1 = 3, which is also the number this mark began with, so a
    // correct run writes the same bytes again.
    std::string after_carried = carried;
    after_carried[0] = 3;
    // A single byte is too short for the resume number; taken as 5 it would point behind record 4
    // and export nothing. Three bytes are enough: 02 00 gives 2, so messages 2 to 4 go out, and
    // the 07 is kept in its place. The length is given to std::string because the text holds a NUL
    // byte.
    const Case cases[] = {
        {"none: created", [] {}, {1, 2, 3, 4}, mark_of(3)},
        {"empty: as new", [] { write_file("area/NORVE.CTL", ""); }, {1, 2, 3, 4}, mark_of(3)},
        {"one byte: as new", [] { write_file("area/NORVE.CTL", "\x05"); }, {1, 2, 3, 4}, mark_of(3)},
        {"short: the rest zero", [] { write_file("area/NORVE.CTL", std::string("\x02\x00\x07", 3)); },
         {2, 3, 4}, [] { std::string m = mark_of(3); m[2] = 7; return m; }()},
        {"resume 3, other bytes carried", [&] { write_file("area/NORVE.CTL", carried); }, {3, 4}, after_carried},
        {"beyond the end", [&] { write_file("area/NORVE.CTL", beyond); }, {}, beyond},
        {"a directory: scanned from record 1, nothing saved",
         [] { fs::create_directories("area/NORVE.CTL"); }, {1, 2, 3, 4}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("area");
        // A packet left from the case before would be carried into this one's reply.
        fs::remove_all("rep");
        fs::create_directory("rep");
        GtAreaBuilder area("area");
        std::vector<GtMessage> messages;
        for (std::uint16_t n = 1; n <= 4; ++n) {
            messages.push_back(message(n, "Message " + std::to_string(n)));
            area.add(messages.back());
        }
        // Must follow the removal of the old area, which would take the mark away too, and the
        // building of the new one, since the mark lies inside it.
        c.make_mark();
        write_config("rep", "ABC 1 x area\n");
        auto result = run_norve({"-e"});
        EXPECT_EQ(result.exit_code, 0) << result.output;
        std::string expected = expected_identification("ABC");
        // Message n is at index n - 1. All four share 00001.MES, so only message 4 has nothing
        // behind it.
        for (int n : c.exported) expected += exported(messages[n - 1], 1, n < 4);
        EXPECT_EQ(packet_of("ABC"), expected);
        // The empty string stands for the directory case, where there is no file to read and the
        // directory must still be there.
        if (c.mark_after.empty())
            EXPECT_TRUE(fs::is_directory("area/NORVE.CTL"));
        else
            EXPECT_EQ(read_file("area/NORVE.CTL"), c.mark_after);
    }
}

// Control records are 128 bytes long. The 50 bytes at the end must neither be taken for a message
// nor be cut off when the status is written.
TEST_F(ExportRun, ShortLastRecordIsNotARecord) {
    GtAreaBuilder area("area");
    GtMessage m = message(1, "Whole");
    area.add(m);
    std::string control = read_file("area/MESSAGE.CTL");
    write_file("area/MESSAGE.CTL", control + std::string(50, '\0'));
    write_config("rep", "ABC 1 x area\n");
    auto result = run_norve({"-e"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(m, 1, false));
    EXPECT_EQ(read_file("area/MESSAGE.CTL").size(), control.size() + 50);
}

// A stop in the middle of a board packs what its reply file holds; the message that stopped
// the run keeps status 18, so the next run goes past it and exports the later ones.
TEST_F(ExportRun, StopInTheMiddleOfABoardPacksItsReply) {
    struct Case {
        const char* name;
        std::uint16_t broken;  // its record is there, its text is not
        std::uint16_t later;
        int code;
        std::string shown;
        bool first_followed;  // message 1 has another message behind it in its file
    };
    // Message 11 belongs to 00002.MES, which is never made, so the opening fails with code 8.
    // Message 2 belongs to 00001.MES, which is there because of messages 1 and 3 but lacks the
    // SOM1 marker, so the search fails with code 16. Marker numbers are the place within the ten:
    // (2 - 1) % 10 = 1.
    const Case cases[] = {
        {"message file missing", 11, 21, 8, "Unable to open a/GTMSGS/00002.MES\n", false},
        {"marker line missing", 2, 3, 16, "a/GTMSGS/00001.MES SOM1 message not found...", true},
    };
    // The fatal ending is tried in both ways of running: the built program, which really exits,
    // and the call in this process, which has to unwind.
    for (const bool in_process : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + std::string(in_process ? " (in process)" : ""));
            fs::remove_all("a");
            fs::remove_all("rep");
            fs::create_directory("rep");
            GtAreaBuilder area("a");
            GtMessage good = message(1, "Good"), broken = message(c.broken, "Broken"), later = message(c.later, "Later");
            // The record is still added, so the scan takes the message for a candidate and fails
            // only when it wants the text.
            broken.write_text = false;
            area.add(good);
            area.add(broken);
            area.add(later);
            write_config("rep", "ABC 4 x a\n");

            auto stopped = in_process ? in_process_export() : run_norve({"-e"});
            EXPECT_EQ(stopped.exit_code, c.code) << stopped.output;
            EXPECT_TRUE(shows(stopped.output, c.shown)) << stopped.output;
            EXPECT_TRUE(shows(stopped.output, "Zipping rep/ABC.REP\n1 Messages written to Remote .REP File\n"))
                << stopped.output;
            EXPECT_TRUE(shows(stopped.output, "Program Terminated Error Code (" + std::to_string(c.code) + ")"));
            EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(good, 4, c.first_followed));
            // The broken message has status 18 although it is in no packet; later was not reached
            // and is still new.
            EXPECT_EQ(read_file("a/MESSAGE.CTL"), control_of({{good, true}, {broken, true}, {later, false}}));

            // The packet has not been removed, so good is carried into the new reply ahead of
            // later.
            auto next = run_norve({"-e"});
            EXPECT_EQ(next.exit_code, 0) << next.output;
            EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(good, 4, c.first_followed) +
                                            exported(later, 4, false));
        }
    }
}

TEST_F(ExportRun, FatalEndingsOfTheAreaFiles) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        int code;
        std::string shown;
    };
    // A missing control file beside GTMSGS is created, but the run still ends, with code 16. A
    // directory in its place can be neither opened nor created, which gives code 20.
    const Case cases[] = {
        {"no norve.cnf", [] { fs::remove("norve.cnf"); }, 4, "Program Terminated Error Code (4)"},
        {"GTMSGS there, MESSAGE.CTL not", [] { fs::create_directories("a/GTMSGS"); }, 16,
         "Unable to open a/MESSAGE.CTL\nCreated  a/MESSAGE.CTL\n"},
        {"MESSAGE.CTL a directory", [] { fs::create_directories("a/MESSAGE.CTL"); }, 20,
         "Unable to open a/MESSAGE.CTL\n"},
    };
    for (const bool in_process : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + std::string(in_process ? " (in process)" : ""));
            // The case with GTMSGS leaves a MESSAGE.CTL file behind, and the next case could not
            // make a directory of that name over it.
            fs::remove_all("a");
            // Written anew for each case, since the first one removes norve.cnf, and before the
            // setup, which would otherwise have its removal undone.
            write_config("rep", "ABC 4 x a\n");
            c.setup();
            auto result = in_process ? in_process_export() : run_norve({"-e"});
            EXPECT_EQ(result.exit_code, c.code) << result.output;
            EXPECT_TRUE(shows(result.output, c.shown)) << result.output;
        }
    }
}

}  // namespace
}  // namespace norve
