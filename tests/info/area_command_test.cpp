// norve-info area: a GT area's records, the number the next import gives and the export's mark,
// and a message's text, compared with what MESSAGE.CTL, NORVE.CTL and the message files hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "info/info_run.hpp"
#include "support/gt_area_builder.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

// Puts resume in the first two bytes of the mark, low byte first, and leaves the other 120 bytes
// zero: 2 is written as 02 00, and 300 would be 2C 01.
void write_mark(const fs::path& area, std::uint16_t resume) {
    std::string mark(122, '\0');
    mark[0] = static_cast<char>(resume & 0xFF);
    mark[1] = static_cast<char>(resume >> 8);
    write_file(area / "NORVE.CTL", mark);
}

// Every case builds its own area and asks for it twice, as JSON and as text, so the two forms of
// the answer are held to the same records and the same mark.
TEST(InfoArea, RecordsNextNumberAndMarkAsTheFilesHoldThem) {
    TempDir dir;
    // The next number is the last record's plus one while no record has it, else the highest plus
    // one. Records 5, 3 give 4. Records 4, 9, 3 would give 4 again, which the first record holds,
    // so it is 9 + 1 = 10. After 65535 a 16-bit number has no room for another, so the JSON gives
    // null.
    const struct {
        const char* what;
        std::vector<GtMessage> messages;
        std::optional<std::uint16_t> mark;
        std::string facts;  // of the JSON object
        std::string line;   // of the text
    } cases[] = {
        // On from the last record, as its next number is free.
        {"numbers out of order", {{.number = 5}, {.number = 3}}, std::nullopt,
         "\"messages\":2,\"bytes_past_records\":0,\"next_number\":4,\"export_mark\":null,",
         "The next import numbers from 4."},
        // On from the highest, as the last record's next number is used.
        {"the next number used", {{.number = 4}, {.number = 9}, {.number = 3}}, std::nullopt,
         "\"next_number\":10,", "The next import numbers from 10."},
        {"a mark", {{.number = 1}, {.number = 2}, {.number = 3}}, 2,
         "\"next_number\":4,\"export_mark\":{\"file\":\"gt/a/NORVE.CTL\",\"resume_record\":2},",
         "The next export reads from record 2 on (gt/a/NORVE.CTL)."},
        {"numbering used up", {{.number = 65535}}, std::nullopt, "\"next_number\":null,",
         "The import gives no further number: 65535 is used."},
        {"no mark yet", {}, std::nullopt, "\"messages\":0,", "No NORVE.CTL yet: the first export reads from record 1 on."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The area of the case before must go first. The third case leaves a NORVE.CTL behind, and
        // the last one expects that there is none.
        fs::remove_all("gt");
        GtAreaBuilder area("gt/a");
        for (const GtMessage& m : c.messages) area.add(m);
        // A case without a mark gets no file at all, which is not the same as a file holding 0:
        // the JSON then says null and the text says that there is no NORVE.CTL yet.
        if (c.mark) write_mark(area.dir(), *c.mark);
        RunResult json = run_info({"area", "--json", "gt/a"});
        EXPECT_EQ(json.exit_code, 0) << json.output;
        // The facts are a run of neighbouring members and not the whole object, so they are
        // searched for. Their order and the commas between them count.
        EXPECT_NE(json.output.find(c.facts), std::string::npos) << json.output;
        RunResult text = run_info({"area", "gt/a"});
        EXPECT_EQ(text.exit_code, 0);
        EXPECT_TRUE(has_line(text.output, c.line)) << text.output;
    }
}

TEST(InfoArea, FieldsAndFlagsOfEachRecordInUtf8) {
    TempDir dir;
    GtAreaBuilder area("gt/a");
    // The header bytes are in code page 437: 8E, 81 and E1 come out as the UTF-8 pairs C3 84, C3
    // BC and C3 9F below. The literal is split before the last e, as the e is a hex digit and
    // would be read as part of the escape \xE1.
    area.add({.number = 1, .from = "J\x8E RGEN", .to = "ALL", .subject = "Gr\x81\xE1" "e", .date = "02-29-24",
              .time = "23:59"});
    // A private message with status 18 counts as exchanged and no longer to be sent. Record 1,
    // left at the builder's own status and lead byte, is the one still to send.
    area.add({.number = 2, .private_flag = 1, .status = 18});
    // Neither exchanged nor to be sent: the two flags are not each other's opposite, so both have
    // to be looked at.
    area.add({.number = 3, .status = 17, .lead_byte = 1});
    RunResult json = run_info({"area", "--json", "gt/a"});
    EXPECT_EQ(json.exit_code, 0);
    for (const char* record :
         {"{\"record\":1,\"number\":1,\"from\":\"J\xC3\x84 RGEN\",\"to\":\"ALL\",\"subject\":\"Gr\xC3\xBC\xC3\x9F" "e\","
          "\"date\":\"02-29-24\",\"time\":\"23:59\",\"private\":false,\"exchanged\":false,\"to_send\":true}",
          "{\"record\":2,\"number\":2,\"from\":\"LOCAL USER\",\"to\":\"ALL\",\"subject\":\"Hello\",\"date\":\"01-15-24\","
          "\"time\":\"12:34\",\"private\":true,\"exchanged\":true,\"to_send\":false}",
          "\"record\":3,\"number\":3,\"from\":\"LOCAL USER\",\"to\":\"ALL\",\"subject\":\"Hello\",\"date\":\"01-15-24\","
          "\"time\":\"12:34\",\"private\":false,\"exchanged\":false,\"to_send\":false}"})
        EXPECT_NE(json.output.find(record), std::string::npos) << record << "\n" << json.output;
    RunResult text = run_info({"area", "gt/a"});
    // The row is compared from the padding of its number to its line end, so a changed column
    // width or a further word behind the flags fails here.
    EXPECT_NE(text.output.find("     2  LOCAL USER                 ALL                        Hello                           "
                               "01-15-24  12:34  private exchanged\n"),
              std::string::npos) << text.output;
}

TEST(InfoArea, TextOfAMessageAsItsFileHoldsIt) {
    TempDir dir;
    GtAreaBuilder area("gt/a");
    // Ten messages share a message file, so 1 to 10 fill the first and 11 and 12 begin the second.
    // Message 11 is then the first of its file and 9 the last but one of its own, and both have a
    // marker line behind them where their text must end. The byte E2 is a Greek capital gamma in
    // code page 437, CE 93 in UTF-8.
    for (std::uint16_t n = 1; n <= 12; ++n)
        area.add({.number = n, .text = "Text of " + std::to_string(n) + ".\n\xE2 end\n", .tagline = " * tag"});
    // This message has a record but no text in the message file. It counts among the 13 messages
    // below, and asking for its text is refused.
    area.add({.number = 13, .write_text = false});
    // The area absolute (as --lines writes it), relative, and through "..".
    for (const std::string& spelling : {std::string("gt/a"), (fs::current_path() / "gt/a").string(), std::string("gt/../gt/a")}) {
        SCOPED_TRACE(spelling);
        RunResult eleventh = run_info({"area", "--text", "11", spelling});
        EXPECT_EQ(eleventh.exit_code, 0);
        // Up to the next marker line: the line end that opens the next message is the text's too.
        EXPECT_EQ(eleventh.output, "Text of 11.\n\xCE\x93 end\n\n * tag\n\n");
        // Position 0 means that the output begins with the area as it was typed, not with a path
        // brought into some normal form.
        EXPECT_EQ(run_info({"area", spelling}).output.find(spelling + ": 13 messages\n"), 0u);
    }
    RunResult ninth = run_info({"area", "--json", "--text", "9", "gt/a"});
    // In JSON the line ends become \n escapes, while the gamma stays as its two UTF-8 bytes.
    EXPECT_EQ(ninth.output, "{\"area\":\"gt/a\",\"number\":9,\"text\":\"Text of 9.\\n\xCE\x93 end\\n\\n * tag\\n\\n\"}\n");

    // Exit code 1 is for a number that is valid but has no text in this area, 2 for an argument
    // that is no message number. 0 and 65536 are the nearest values outside the range on either
    // side.
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string shown;
    } refused[] = {
        {{"area", "--text", "13", "gt/a"}, 1, "norve-info: gt/a: no text of message 13 (no marker line)\n"},
        {{"area", "--text", "0", "gt/a"}, 2, "norve-info: --text 0: a message number is 1 to 65535\n"},
        {{"area", "--text", "65536", "gt/a"}, 2, "norve-info: --text 65536: a message number is 1 to 65535\n"},
        {{"area", "--text", "x1", "gt/a"}, 2, "norve-info: --text x1: a message number is 1 to 65535\n"},
    };
    for (const auto& c : refused) {
        // args[2] is the number asked for, the only word in which the cases differ.
        SCOPED_TRACE(c.args[2]);
        RunResult shown = run_info(c.args);
        EXPECT_EQ(shown.exit_code, c.exit_code);
        EXPECT_EQ(shown.output, c.shown);
    }
}

TEST(InfoArea, WhatIsNoAreaIsNamed) {
    TempDir dir;
    write_file("short/MESSAGE.CTL", std::string(100, '\0'));
    write_file("file", "x");
    // An empty directory is a valid area to begin with, so this is the one case that ends with
    // exit code 0 and without the program's name in front.
    fs::create_directory("new");
    const struct {
        const char* dir;
        int exit_code;
        std::string shown;
    } cases[] = {
        {"missing", 1, "norve-info: missing: not a directory\n"},
        {"file", 1, "norve-info: file: not a directory\n"},
        {"short", 1, "norve-info: short/MESSAGE.CTL: 100 bytes, shorter than its control header (norve stops with exit code 99)\n"},
        {"new", 0, "new: no MESSAGE.CTL yet, a new area (the first run makes it)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        RunResult shown = run_info({"area", c.dir});
        EXPECT_EQ(shown.exit_code, c.exit_code);
        EXPECT_EQ(shown.output, c.shown);
    }
}

}  // namespace
}  // namespace norve::test
