// norve-info reply: the reply packets of other QWK software and of norve's own export, and
// damaged ones, compared with what their reply files hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "info/info_run.hpp"
#include "qwk_writer.hpp"
#include "support/gt_area_builder.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

// The row the reply command should print for one message, in the widths of its table. The blocks
// end the row for a public message, so there is no padding to strip as in the packet table.
std::string reply_row(unsigned conference, const std::string& from, const std::string& to,
                      const std::string& subject, unsigned blocks, bool is_private) {
    // The columns take 99 characters and "  private" 9 more, so 200 is enough for names and
    // subjects of up to 25.
    char text[200];
    std::snprintf(text, sizeof text, "%10u  %-25s  %-25s  %-25s  %6u%s", conference, from.c_str(), to.c_str(),
                  subject.c_str(), blocks, is_private ? "  private" : "");
    return text;
}

TEST(InfoReply, RealRepliesAsTheirFilesSay) {
    TempDir dir;
    RunResult hispamsx = run_info({"reply", real_fixture("hispamsx.rep")});
    EXPECT_EQ(hispamsx.exit_code, 0) << hispamsx.output;
    // The packet's name here is in small letters, yet the board id is shown in capitals.
    EXPECT_NE(hispamsx.output.find("hispamsx.rep: reply to board HISPAMSX, 2 messages\n"), std::string::npos)
        << hispamsx.output;
    // Conferences above 255, as bytes 123 and 124 hold them.
    EXPECT_TRUE(has_line(hispamsx.output, reply_row(4001, "Tbytecreator", "poindexter FORTRAN", "Re: '", 6, false)))
        << hispamsx.output;
    // The low byte comes first: 177 and 15 give 15 * 256 + 177 = 4017, where the low byte alone
    // would show 177. The subject ends in the middle of a word because the header's field has 25
    // characters.
    EXPECT_TRUE(has_line(hispamsx.output,
                         reply_row(4017, "Tbytecreator", "All", "Testing a reply packet fr", 3, false)))
        << hispamsx.output;
    RunResult json = run_info({"reply", "--json", real_fixture("hispamsx.rep")});
    EXPECT_EQ(json.exit_code, 0);
    EXPECT_NE(json.output.find("\"board_id\":\"HISPAMSX\",\"messages\":[{\"conference\":4001,\"from\":\"Tbytecreator\","
                               "\"to\":\"poindexter FORTRAN\",\"subject\":\"Re: '\",\"blocks\":6,\"private\":false}"),
              std::string::npos) << json.output;

    RunResult vision = run_info({"reply", real_fixture("VISION3.REP")});
    EXPECT_EQ(vision.exit_code, 0) << vision.output;
    EXPECT_TRUE(has_line(vision.output, reply_row(1, "TestUser", "SysOp", "Re: Welcome", 2, false))) << vision.output;
    // Reading both replies must leave no unpacked file behind.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A round trip: norve -e writes the packet from a GT area, and norve-info must read back the same
// names, subjects, conference and private mark.
TEST(InfoReply, NorvesOwnReplyShowsItsBoardAndPrivateMessages) {
    TempDir dir;
    fs::create_directories("rep");
    GtAreaBuilder area("gt/a");
    area.add({.number = 1, .from = "Jane Doe", .to = "John", .subject = "Hi there", .text = "Hello.\n"});
    area.add({.number = 2, .from = "Jane Doe", .to = "Alan", .subject = "Secret", .private_flag = 1});
    // The configuration has to stand before the export, which takes the board id and the
    // conference number 4001 from this line.
    write_config("rep", "ABC 4001 x gt/a\n");
    ASSERT_EQ(run_norve({"-e"}).exit_code, 0);
    RunResult shown = run_info({"reply", "rep/ABC.REP"});
    EXPECT_EQ(shown.exit_code, 0) << shown.output;
    // The output begins with the path just as it was given on the command line.
    EXPECT_EQ(shown.output.find("rep/ABC.REP: reply to board ABC, 2 messages\n"), 0u) << shown.output;
    // Whole lines are compared, so the first row also shows that a public message gets no mark.
    // Two blocks are a header and one block of text.
    for (const std::string& line : {reply_row(4001, "Jane Doe", "John", "Hi there", 2, false),
                                    reply_row(4001, "Jane Doe", "Alan", "Secret", 2, true)})
        EXPECT_TRUE(has_line(shown.output, line)) << line << "\n" << shown.output;
}

// The packet's one reply file is read whatever the packet is called: a second download saved
// by a browser, a packet renamed. Of two, the one named after the packet.
TEST(InfoReply, ReplyFileFoundWhateverThePacketIsCalled) {
    TempDir dir;
    // Three letters and 125 blanks fill the identification block of 128 bytes that opens a reply
    // file.
    const std::string id = "ABC" + std::string(125, ' ');
    qwk::Message m;
    m.conference = 7;
    m.text = "Hello.\n";
    // Identification, a header that counts itself and one block of text, and that text block, here
    // all blanks: three whole blocks with nothing cut off.
    const std::string reply = id + std::string(qwk::header_block(m, 2).data(), qwk::block_size) + std::string(128, ' ');
    qwk::write_zip("abc (1).rep", {qwk::bytes_entry("ABC.MSG", reply)});
    qwk::write_zip("XYZ.REP", {qwk::bytes_entry("abc.msg", reply)});
    // Just def.msg holds a message; ABC.MSG ends after its identification. "1 message" therefore
    // proves that the file named after the packet was taken, with case ignored. The board is still
    // ABC, since it comes from the identification block and not from the name.
    qwk::write_zip("DEF.REP", {qwk::bytes_entry("ABC.MSG", id), qwk::bytes_entry("def.msg", reply)});
    for (const char* file : {"abc (1).rep", "XYZ.REP", "DEF.REP"}) {
        SCOPED_TRACE(file);
        RunResult shown = run_info({"reply", file});
        EXPECT_EQ(shown.exit_code, 0) << shown.output;
        EXPECT_EQ(shown.output.find(std::string(file) + ": reply to board ABC, 1 message\n"), 0u) << shown.output;
    }
}

// Two kinds of failure are told apart: a packet with no reply file to choose is refused by its own
// name, while damage inside the chosen file is shown as trouble. Both end with exit code 1.
TEST(InfoReply, DamagedRepliesAreNamed) {
    TempDir dir;
    auto reply_of = [](const std::string& msg) { qwk::write_zip("ABC.REP", {qwk::bytes_entry("ABC.MSG", msg)}); };
    // Writes the given text as the header's block count, so the count can contradict what follows.
    auto header = [](const std::string& count) {
        qwk::Message m;
        m.block_count_field = count;
        return std::string(qwk::header_block(m, 1).data(), qwk::block_size);
    };
    // The identification is block 0, so the first header stands at block 1. Claiming 3 blocks with
    // one block of text behind it, the message has 2, which is what the file is said to end after.
    const std::string id = "ABC" + std::string(125, ' ');
    const std::string text(128, ' ');
    // With two reply files and none named ABC there is no rule to choose by, so the command gives
    // their number and stops.
    const struct {
        const char* what;
        std::function<void()> make;
        std::string shown;
    } cases[] = {
        {"not a zip", [] { write_file("ABC.REP", "nothing"); }, "ABC.REP: Not a zip archive"},
        {"no reply file in it", [] { qwk::write_zip("ABC.REP", {qwk::bytes_entry("ABC.TXT", "x")}); },
         "ABC.REP: no reply file (<BBS id>.MSG) in the packet"},
        {"two reply files, neither its own",
         [&] { qwk::write_zip("ABC.REP", {qwk::bytes_entry("XYZ.MSG", id), qwk::bytes_entry("UVW.MSG", id)}); },
         "ABC.REP: 2 reply files (.MSG) in the packet, none named after it"},
        {"an empty reply file", [&] { reply_of(""); }, "trouble: ABC.MSG holds no identification block"},
        {"a message cut off", [&] { reply_of(id + header("3") + text); },
         "trouble: the message at block 1 claims 3 blocks, the file ends after 2"},
        {"a block cut off", [&] { reply_of(id + header("1") + "abc"); },
         "trouble: ABC.MSG ends in a cut-off block of 3 bytes"},
        {"a zero count before the end", [&] { reply_of(id + header("0") + header("1")); },
         "trouble: the header at block 1 has the block count 0: what follows it is not read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove("ABC.REP");
        c.make();
        RunResult shown = run_info({"reply", "ABC.REP"});
        EXPECT_EQ(shown.exit_code, 1) << shown.output;
        EXPECT_NE(shown.output.find(c.shown), std::string::npos) << shown.output;
        // The exit code must not depend on the form of the output.
        EXPECT_EQ(run_info({"reply", "--json", "ABC.REP"}).exit_code, 1);
    }
}

}  // namespace
}  // namespace norve::test
