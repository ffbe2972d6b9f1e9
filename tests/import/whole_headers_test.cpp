// Header fields and texts of today's QWK networks: the whole fields of HEADERS.DAT and of the
// QWKE lines, up to the 30 characters of a GT field; the QWKE and kludge lines left out of the
// text; UTF-8 stored in CP437; every status of mail not for everyone private; killed mail
// passed over. A packet without any of these imports as it always did.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qwk_writer.hpp"
#include "info/info_run.hpp"
#include "support/gt_files.hpp"
#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

namespace fs = std::filesystem;
using test::control_records;
using test::read_file;
using test::run_norve;
using test::write_file;

// These tests build small QWK packets in memory, import them by running the real program on a
// fresh directory, and compare the control records and the message file it leaves with literal
// bytes. The usual path is message() for the parts of a mail, packet_of() for the zip entries,
// import_entries() for the run, then from_of(), to_of(), subject_of() and text_of() to cut the
// results out. Tests that need two boards or the lister set up their directory themselves. No
// state passes from one import to the next except through the Imported value a test keeps.
const std::string tag = " \xFE NOR-VE1.7\xE1 Test Board";

// What one import left behind, read while its directory still exists. messages stays empty when no
// message file was written, which text_of() then turns into its failure value.
struct Imported {
    std::string output;
    std::vector<std::string> records;  // record 0, the control header, included
    std::string messages;              // GTMSGS/00001.MES
};

// Imports a packet of the entries (conference 1) into a fresh area.
Imported import_entries(const std::vector<qwk::ZipEntry>& entries) {
    // Has to stand before the first relative path is used, so that the packet and the area of this
    // import meet nothing from an earlier one. It lives until the return, so the results are read
    // into strings first.
    test::TempDir dir;
    // The last line ties conference 1 of board ABC to the directory area; the packet has to be
    // called ABC.QWK to match it. The board name on the fifth line is the one in tag, so the two
    // change together.
    write_file("norve.cnf", "qwk\r\nrep\r\nx\r\nx\r\nTest Board\r\nABC 1 x area\r\n");
    fs::create_directories("qwk");
    fs::create_directories("area");
    qwk::write_zip("qwk/ABC.QWK", entries);
    test::RunResult r = run_norve({"-i"});
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns one. After a failure the caller still gets whatever was written, so callers
    // check the number of records before they index.
    EXPECT_EQ(r.exit_code, 0) << r.output;
    Imported imported{r.output, control_records("area/MESSAGE.CTL"), ""};
    // A packet whose import stores nothing may leave no message file, and that should show up as a
    // failed comparison in the test, not as a read error here.
    if (fs::exists("area/GTMSGS/00001.MES")) imported.messages = read_file("area/GTMSGS/00001.MES");
    return imported;
}

// The names are in capitals on purpose: the tests expect John Smith and All, so they also show
// that names from the header are recased. The conference has to stay 1, the one that
// import_entries() configures.
qwk::Message message(std::string text, std::string subject = "Short subject") {
    qwk::Message m;
    m.conference = 1;
    m.to = "ALL";
    m.from = "JOHN SMITH";
    m.subject = std::move(subject);
    m.text = std::move(text);
    return m;
}

// A packet of the messages; with headers, a HEADERS.DAT of those bytes beside them.
std::vector<qwk::ZipEntry> packet_of(const std::vector<qwk::Message>& messages, const std::string* headers = nullptr,
                                     qwk::Style style = qwk::Style::plain) {
    qwk::PacketWriter writer("ABC", ".");
    writer.set_style(style);
    for (const qwk::Message& m : messages) writer.add_message(m);
    std::vector<qwk::ZipEntry> entries = writer.entries();
    // An entry that points to a file is turned into one that holds the bytes. packet_of() runs
    // before import_entries() makes its own directory, so the entries must not depend on files
    // left in this one.
    for (qwk::ZipEntry& e : entries)
        if (!e.file.empty()) e = qwk::bytes_entry(e.name, qwk::read_bytes(e.file));
    // Added after the writer's own entries and just when the caller gives bytes; a null pointer
    // leaves the writer's entries as they are. An empty string would still add an empty
    // HEADERS.DAT, which is why callers turn an empty table cell into nullptr.
    if (headers != nullptr) entries.push_back(qwk::bytes_entry("HEADERS.DAT", *headers));
    return entries;
}

// A record's text field: its bytes up to the NUL of its 31-byte area.
std::string field(const std::string& record, std::size_t offset) {
    // The three areas follow each other directly: 3 + 31 = 34 and 34 + 31 = 65. Without a NUL in
    // the area find() gives npos and the whole 31 bytes come back, so a field that was not ended
    // fails its comparison. A record shorter than the offset makes substr() throw.
    const std::string area = record.substr(offset, 31);
    return area.substr(0, area.find('\0'));
}
std::string from_of(const std::string& record) { return field(record, 3); }
std::string to_of(const std::string& record) { return field(record, 34); }
std::string subject_of(const std::string& record) { return field(record, 65); }

// The stored text of the only message: between its marker line and its tagline.
std::string text_of(const Imported& imported) {
    const std::string& file = imported.messages;
    // For a file that begins with \x18SOM0 and CR LF this is 7. For an empty file find() gives
    // npos and the sum wraps round to 1, which does no harm since the tagline is not found either.
    const std::size_t begin = file.find("\r\n") + 2;
    // The CR LF before the tagline belongs to the search, not to the text. With Body and its line
    // end stored, begin is 7 and end is 13, which gives the six bytes of Body CR LF. The last
    // tagline counts, so with several messages the result would run across all of them.
    const std::size_t end = file.rfind("\r\n" + tag);
    // Equal positions are a stored text of no bytes and give an empty string, which some tests
    // expect. A missing tagline gives the words in brackets instead, so an empty text and a failed
    // import cannot be confused.
    return begin <= end && end != std::string::npos ? file.substr(begin, end - begin) : "(no text)";
}

const std::string long30 = "Bartholomew Aloysius Longname-";  // 30 characters

// Offset 80 is hexadecimal: block 0 of MESSAGES.DAT takes 128 bytes, so the first message's header
// block is at 128. Offset 100 is 256, inside that message's text, and so must match no header.
// Names are expected with capitals at their words, while subjects keep their case. A subject from
// the header block has 28 characters with its blanks, one from HEADERS.DAT or a QWKE line has no
// padding.
TEST(WholeHeaders, FieldsComeFromHeadersDatThenQwkeLinesThenTheHeader) {
    // Each value is longer than the 25 bytes that the header block has for it, so a full 30
    // characters in the record can only have come from these lines. The name in To has exactly 30
    // and must arrive uncut.
    const std::string qwke = "To: Wilhelmina Catherine Abernathy\nFrom: Bartholomew Aloysius Longname-Fitzgerald\n"
                             "Subject: A subject line far longer than twenty-five characters\n";
    const struct {
        const char* what;
        std::string headers;  // HEADERS.DAT; empty for none
        std::string text;
        std::string from, to, subject, stored_text;
    } cases[] = {
        {"HEADERS.DAT only",
         "[80]\r\nSender = Bartholomew Aloysius Longname-Fitzgerald\r\nTo = Wilhelmina Catherine Abernathy\r\n"
         "Subject = A subject line far longer than twenty-five characters\r\n",
         "Body\n", long30, "Wilhelmina Catherine Abernathy", "A subject line far longer than", "Body\r\n"},
        {"QWKE lines only", "", qwke + "Body\n", long30, "Wilhelmina Catherine Abernathy",
         "A subject line far longer than", "Body\r\n"},
        {"both: HEADERS.DAT wins, the QWKE lines go",
         "[80]\r\nSender: Someone Else Entirely\r\nTo: Another Reader\r\nSubject: From HEADERS.DAT\r\n",
         qwke + "Body\n", "Someone Else Entirely", "Another Reader", "From HEADERS.DAT", "Body\r\n"},
        {"QWKE lines in any letter case, one field",
         "", "SUBJECT: Twenty-six chars, exactly!\nbody\n", "John Smith", "All",
         "Twenty-six chars, exactly!", "body\r\n"},
        {"25, 26 and 31 characters",
         "[80]\r\nSender = Twenty-five chars exactly\r\nTo = Twenty-six chars, exactly!\r\n"
         "Subject = Thirty-one characters, just one\r\n",
         "Body\n", "Twenty-five Chars Exactly", "Twenty-six Chars, Exactly!", "Thirty-one characters, just on",
         "Body\r\n"},
        {"30 characters", "[80]\r\nSubject = Thirty characters in all, here\r\n", "Body\n", "John Smith", "All",
         "Thirty characters in all, here", "Body\r\n"},
        {"a section for another offset: the header's fields",
         "[100]\r\nSender = Bartholomew Aloysius Longname-Fitzgerald\r\n", "Body\n", "John Smith", "All",
         "Short subject               ", "Body\r\n"},
        {"empty values give no field", "[80]\r\nSender =\r\nTo:\r\nSubject = \r\n", "Subject:\nBody\n",
         "John Smith", "All", "Short subject               ", "Body\r\n"},
        {"one field of the section, the others from the header", "[80]\r\nSubject = Only the subject here\r\n",
         "Body\n", "John Smith", "All", "Only the subject here", "Body\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Imported imported = import_entries(packet_of({message(c.text)}, c.headers.empty() ? nullptr : &c.headers));
        // Record 0 is the control header, so one message makes two records. The test stops here on
        // a failure, since record 1 is read next.
        ASSERT_EQ(imported.records.size(), 2u) << imported.output;
        const std::string& record = imported.records[1];
        EXPECT_EQ(from_of(record), c.from);
        EXPECT_EQ(to_of(record), c.to);
        EXPECT_EQ(subject_of(record), c.subject);
        EXPECT_EQ(text_of(imported), c.stored_text);
        // Every field ends within its area: at most 30 characters and a NUL.
        for (std::size_t area : {3u, 34u, 65u}) EXPECT_EQ(record.substr(area, 31).find('\0') <= 30, true);
    }
}

TEST(WholeHeaders, DamagedHeadersDatLeavesEveryMessageAsWithoutIt) {
    // Two messages, so that damage in the first section can also be seen to leave the second
    // message alone; their subjects differ to keep the records apart.
    const std::vector<qwk::Message> messages = {message("One\n"), message("Two\n", "Second subject")};
    const Imported plain = import_entries(packet_of(messages));
    // The import without HEADERS.DAT is the yardstick, so it has to be complete first: two imports
    // that both stored nothing would compare as equal.
    ASSERT_EQ(plain.records.size(), 3u);
    const std::string binary = std::string("[80]\r\nSubject\x00\xFF = \x01\x02", 18) + "\r\n[100\x00]\r\n";
    const struct {
        const char* what;
        std::string headers;
    } cases[] = {
        {"a section name without ]", "[80\r\nSender = Bartholomew Aloysius Longname-Fitzgerald\r\n"},
        {"a section without a key", "[80]\r\n\r\n[100]\r\nnothing here\r\n"},
        {"a line of 1 MB", "[80]\r\nSubject = " + std::string(1 << 20, 'x') + "\r\n"},
        {"binary bytes", binary},
        {"no line end at all", std::string(5000, '[')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Imported damaged = import_entries(packet_of(messages, &c.headers));
        // Compares whole records, record 0 included, and not just the three text fields. Any byte
        // that differed between two imports of the same messages would make this fail.
        EXPECT_EQ(damaged.records, plain.records);
        EXPECT_EQ(damaged.messages, plain.messages);
    }
}

// The top of a text ends at the first line that is neither a QWKE nor a kludge line, and a blank
// line is enough to end it. After that the same words are ordinary text. The name must match up to
// its colon, so @MSGIDX: and a From without a colon stay.
TEST(WholeHeaders, OnlyTheLinesAtTheTopOfATextAreLeftOut) {
    const struct {
        const char* what;
        std::string text, stored;
    } cases[] = {
        {"kludges at the top", "@MSGID: <1.uuid@enigma-bbs>\n@TZ: 1000\nHello\n", "Hello\r\n"},
        {"every kludge, any order", "@VIA: hub\n@REPLY: <0.x>\n@REPLYTO: a@b\n@MSGID: 1\nHi\n", "Hi\r\n"},
        {"QWKE lines, then kludges", "From: Someone\n@MSGID: <2>\n@TZ: 0\nText\n", "Text\r\n"},
        {"@MSGID: in the middle stays", "Hello\n@MSGID: <3>\nTo: here too\n", "Hello\r\n@MSGID: <3>\r\nTo: here too\r\n"},
        {"a blank line ends the top", "\n@MSGID: <4>\nText\n", "\r\n@MSGID: <4>\r\nText\r\n"},
        {"a text that is only kludge lines", "@MSGID: <5>\n@TZ: 1000\n", ""},
        {"the last line a kludge without a line end", "@MSGID: <6>", ""},
        {"a line that only begins like one", "@MSGIDX: no\nFrom the desk of\n", "@MSGIDX: no\r\nFrom the desk of\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Imported imported = import_entries(packet_of({message(c.text)}));
        // For the texts made up of kludges alone the expected value is empty, which text_of()
        // gives only when marker and tagline are both there: the message is still imported, with
        // no text.
        EXPECT_EQ(text_of(imported), c.stored);
    }
}

TEST(WholeHeaders, Utf8IsStoredInCp437) {
    // The three headers differ in spelling as well as in value: colon or equals sign, Utf8 or
    // UTF8, true or YES. The cases therefore cover the reading of the flag along with its effect.
    const std::string flagged_true = "[80]\r\nUtf8: true\r\n";
    const std::string flagged_false = "[80]\r\nUtf8 = false\r\n";
    const std::string word_yes = "[80]\r\nUTF8 = YES\r\n";
    // A character that CP437 lacks becomes one question mark, however many bytes it had: the
    // four-byte emoji gives one. In the case with pi the line ends must be told apart before the
    // conversion, because pi becomes 0xE3 itself and would then be taken for a line end. Flagged
    // text that is not valid UTF-8 keeps its bytes, and an explicit false switches off the
    // detection that unflagged text gets.
    const struct {
        const char* what;
        std::string headers, text, stored;
    } cases[] = {
        {"flagged: characters CP437 has, and those it lacks", flagged_true,
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x96\xA0 \xE2\x82\xAC \xE2\x98\x83 \xF0\x9F\x98\x80\n",
         "Gr\x81\xE1"
         "e \xFE ? ? ?\r\n"},
        {"flagged: typographic quotes, dashes, ellipsis by ASCII", word_yes,
         "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x98s\xE2\x80\x99 a\xE2\x80\x93"
         "b\xE2\x80\x94"
         "c\xE2\x80\xA6\n",
         "\"q\" 's' a-b-c...\r\n"},
        // 0xE3 begins the sequences of these characters and also ends the QWK lines.
        {"CJK with 0xE3 line ends", flagged_true, "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\x82\xE3\x81\x84\nnext\n",
         "????\r\nnext\r\n"},
        {"pi, whose CP437 byte is 0xE3, stays a character", flagged_true, "\xCF\x80r\xC2\xB2\nend\n",
         "\xE3r\xFD\r\nend\r\n"},
        {"broken UTF-8 flagged true: kept as bytes", flagged_true, "ab\xC3(\xFF\xE2\x82\n", "ab\xC3(\xFF\xE2\x82\r\n"},
        {"unflagged valid UTF-8", "", "Gr\xC3\xBC\xC3\x9F"
                                      "e",
         "Gr\x81\xE1"
         "e"},
        {"unflagged UTF-8 with 0xE3 line ends, CJK among them", "",
         "Gr\xC3\xBC\xC3\x9F"
         "e\n\xE3\x81\x82\xE3\x81\x84\nend\n",
         "Gr\x81\xE1"
         "e\r\n??\r\nend\r\n"},
        {"unflagged CP437 box lines: unchanged", "", "\xDA\xC4\xC4\xBF\n\xC0\xC4\xC4\xD9\n",
         "\xDA\xC4\xC4\xBF\r\n\xC0\xC4\xC4\xD9\r\n"},
        {"unflagged CP437, no valid UTF-8: unchanged", "", "Gr\x81\xE1"
                                                            "e \xFE\n",
         "Gr\x81\xE1"
         "e \xFE\r\n"},
        {"Utf8 = false: valid UTF-8 bytes unchanged", flagged_false, "Gr\xC3\xBC\xC3\x9F"
                                                                     "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Imported imported = import_entries(packet_of({message(c.text)}, c.headers.empty() ? nullptr : &c.headers));
        EXPECT_EQ(text_of(imported), c.stored);
    }
    // The fields of a UTF-8 message, from HEADERS.DAT, in CP437 as well.
    const std::string headers = "[80]\r\nUtf8: true\r\nSender: J\xC3\xBCrgen M\xC3\xBCller\r\n"
                                "Subject: Caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve \xE2\x96\xA0\r\n";
    const Imported imported = import_entries(packet_of({message("Text\n")}, &headers));
    ASSERT_EQ(imported.records.size(), 2u);
    EXPECT_EQ(from_of(imported.records[1]), "J\x81rgen M\x81ller");
    // The en dash becomes a plain hyphen here as it does in a text, and the accented letters and
    // the square become single CP437 bytes.
    EXPECT_EQ(subject_of(imported.records[1]), "Caf\x82 - na\x8Bve \xFE");
    // Without HEADERS.DAT: a header block's field of valid UTF-8 makes the message UTF-8; one in
    // CP437 stays as it was, the three bytes behind the subject included.
    const Imported header_utf8 = import_entries(packet_of({message("Text\n", "Caf\xC3\xA9 cr\xC3\xA8me")}));
    ASSERT_EQ(header_utf8.records.size(), 2u);
    // The text is plain ASCII, so the subject alone shows that this message is UTF-8. Its 12 bytes
    // become 10 characters and the padding is gone.
    EXPECT_EQ(subject_of(header_utf8.records[1]), "Caf\x82 cr\x8Ame");
    const Imported header_cp437 = import_entries(packet_of({message("Text\n", "Caf\x82 cr\x8Ame")}));
    ASSERT_EQ(header_cp437.records.size(), 2u);
    // The same 10 characters already in CP437 take the untouched path: 10 and 18 blanks make the
    // 28 bytes copied from the header block.
    EXPECT_EQ(subject_of(header_cp437.records[1]), "Caf\x82 cr\x8Ame" + std::string(18, ' '));
}

// Blank, - and $ are the statuses expected to be public, the others in the table private. The
// active byte decides first: with 0xE2 a message is passed over whatever its status, while 0xFF
// counts as active like 0xE1.
TEST(WholeHeaders, StatusesOfMailNotForEveryoneArePrivateAndKilledMailIsPassedOver) {
    const struct {
        char status;
        std::uint8_t active;
        int private_flag;  // -1: passed over
    } cases[] = {
        {' ', 0xE1, 0}, {'-', 0xE1, 0}, {'+', 0xE1, 1}, {'*', 0xE1, 1}, {'~', 0xE1, 1}, {'`', 0xE1, 1},
        {'%', 0xE1, 1}, {'^', 0xE1, 1}, {'!', 0xE1, 1}, {'#', 0xE1, 1}, {'$', 0xE1, 0},
        {' ', 0xFF, 0},   // ENiGMA's active flag
        {' ', 0xE2, -1},  // killed
        {'+', 0xE2, -1},
    };
    std::vector<qwk::Message> messages;
    std::vector<int> expected;
    for (const auto& c : cases) {
        qwk::Message m = message("Text\n", std::string("Status ") + c.status);
        m.status = c.status;
        m.active = c.active;
        messages.push_back(m);
        // Killed messages get no entry, which keeps expected[i] in step with records[i + 1] after
        // they have been left out.
        if (c.private_flag >= 0) expected.push_back(c.private_flag);
    }
    const Imported imported = import_entries(packet_of(messages));
    ASSERT_EQ(imported.records.size(), expected.size() + 1) << imported.output;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Each subject ends with its status character, so a failure names the status that caused
        // it.
        SCOPED_TRACE(subject_of(imported.records[i + 1]));
        EXPECT_EQ(imported.records[i + 1][118], expected[i]);
        EXPECT_EQ(test::record_number(imported.records[i + 1]), i + 1) << "killed mail takes no number";
    }
    // The totals belong to the table above: 14 cases, 2 of them killed, leave 12. A case added
    // there changes these numbers too.
    EXPECT_NE(imported.output.find("\n12 Messages Imported into GT\n2 Killed messages passed over\n"), std::string::npos)
        << imported.output;
}

TEST(WholeHeaders, PacketsInTheStylesOfSynchronetAndEnigma) {
    // All three values exceed 30 characters: the sender has 40 and the receiver 37, so both the
    // whole fields and the cut at 30 are tested.
    qwk::Message long_one = message("First line of the text.\n", "A subject line far longer than twenty-five characters");
    long_one.from = "Bartholomew Aloysius Longname-Fitzgerald";
    long_one.to = "Wilhelmina Catherine Abernathy-Smythe";
    const qwk::Message short_one = message("Short.\n");
    qwk::Message utf8_one = message("\xE2\x96\xA0 Gr\xC3\xBC\xC3\x9F"
                                    "e\n",
                                    "Caf\xC3\xA9");
    for (qwk::Style style : {qwk::Style::synchronet, qwk::Style::enigma}) {
        SCOPED_TRACE(style == qwk::Style::synchronet ? "Synchronet" : "ENiGMA");
        std::vector<qwk::Message> messages = {long_one, short_one};
        // The third message goes only into the ENiGMA packet, so record 3 and marker SOM2 may be
        // looked at only in that style.
        if (style == qwk::Style::enigma) messages.push_back(utf8_one);
        test::TempDir dir;
        const Imported imported = import_entries(packet_of(messages, nullptr, style));
        ASSERT_EQ(imported.records.size(), messages.size() + 1) << imported.output;
        EXPECT_EQ(from_of(imported.records[1]), long30);
        EXPECT_EQ(to_of(imported.records[1]), "Wilhelmina Catherine Abernathy");
        EXPECT_EQ(subject_of(imported.records[1]), "A subject line far longer than");
        // The short message follows the long one to show that no field of the first is carried
        // over to the second. Its subject comes without the blanks that a plain packet's subject
        // keeps.
        EXPECT_EQ(from_of(imported.records[2]), "John Smith");
        EXPECT_EQ(subject_of(imported.records[2]), "Short subject");
        // No line of the top left in any text.
        for (const char* top : {"To: ", "From: ", "Subject: ", "@MSGID:", "@TZ:"})
            EXPECT_EQ(imported.messages.find(top), std::string::npos) << top << imported.messages;
        // Marker numbers count from 0 and records from 1: record 1 has its text behind SOM0,
        // record 3 behind SOM2. The text has to follow the marker line at once, so nothing of the
        // removed lines may remain between them.
        EXPECT_NE(imported.messages.find("\x18SOM0\r\nFirst line of the text.\r\n"), std::string::npos);
        if (style == qwk::Style::enigma) {
            EXPECT_EQ(subject_of(imported.records[3]), "Caf\x82");
            EXPECT_NE(imported.messages.find("\x18SOM2\r\n\xFE Gr\x81\xE1"
                                             "e\r\n"),
                      std::string::npos);
        }
    }
}

// The HEADERS.DAT of one board's packet never names the messages of the next board's packet,
// which has none.
TEST(WholeHeaders, AnEarlierPacketsHeadersDatNamesNoMessageOfTheNext) {
    // Both packets go through one run of the program, which import_entries() cannot do, as it
    // knows one board and one packet.
    test::TempDir dir;
    write_file("norve.cnf", "qwk\r\nrep\r\nx\r\nx\r\nTest Board\r\nAAA 1 x a\r\nBBB 1 x b\r\n");
    fs::create_directories("qwk");
    fs::create_directories("a");
    fs::create_directories("b");
    // The first message of either packet is at offset 80, so a section kept from AAA would match
    // the message of BBB and give it the long subject.
    const std::string headers = "[80]\r\nSubject = A subject line far longer than twenty-five characters\r\n";
    qwk::write_zip("qwk/AAA.QWK", packet_of({message("One\n")}, &headers));
    qwk::write_zip("qwk/BBB.QWK", packet_of({message("Two\n", "Plain subject")}));
    const test::RunResult r = run_norve({"-i"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::vector<std::string> a = control_records("a/MESSAGE.CTL"), b = control_records("b/MESSAGE.CTL");
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(subject_of(a[1]), "A subject line far longer than");
    // 13 characters and 15 blanks are the 28 bytes of the header block, so the subject came from
    // BBB's own header.
    EXPECT_EQ(subject_of(b[1]), "Plain subject" + std::string(15, ' '));
}

// norve-info counts the UTF-8 messages of a packet as the import tells them, and lists an area
// with its whole fields.
TEST(WholeHeaders, NorveInfoShowsWhatTheImportStores) {
    test::TempDir dir;
    qwk::Message long_one = message("Text.\n", "A subject line far longer than twenty-five characters");
    long_one.from = "Bartholomew Aloysius Longname-Fitzgerald";
    const qwk::Message utf8_one = message("Gr\xC3\xBC\xC3\x9F" "e\n");
    const qwk::Message unflagged = message("Stra\xC3\x9F" "e");  // valid UTF-8 without a line end
    std::vector<qwk::ZipEntry> entries = packet_of({long_one, utf8_one, unflagged}, nullptr, qwk::Style::enigma);
    write_file("norve.cnf", "qwk\r\nrep\r\nx\r\nx\r\nTest Board\r\nABC 1 x area\r\n");
    fs::create_directories("qwk");
    fs::create_directories("area");
    qwk::write_zip("qwk/ABC.QWK", entries);
    // The packet is listed before the import touches it; the tests with real packets find an
    // imported DEMO.QWK under the name DEMO.Q01.
    const test::RunResult packet = test::run_info({"packet", "--json", "qwk/ABC.QWK"});
    // Two of the three messages count as UTF-8: utf8_one and the one whose text ends without a
    // line end. The long one is plain ASCII and must not be counted.
    EXPECT_NE(packet.output.find("\"messages\":3,\"votes\":0,\"killed\":0,\"utf8\":2,"), std::string::npos) << packet.output;
    ASSERT_EQ(run_norve({"-i"}).exit_code, 0);
    const test::RunResult area = test::run_info({"area", "area"});
    // The sender fills its column of 30 characters completely, so a field cut at 25 would leave
    // blanks there and the line would not be found.
    EXPECT_NE(area.output.find("     1  " + long30 + "  All                             A subject line far longer than"),
              std::string::npos)
        << area.output;
}

}  // namespace
}  // namespace norve
