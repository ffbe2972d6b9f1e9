// A reply packet that the export writes, read by a real QWK offline reader: MultiMail 0.52
// opens a packet of the board together with the board's REP and shows every reply with its
// conference, addressee, subject and text.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "host/zip.hpp"
#include "qwk_writer.hpp"
#include "support/gt_area_builder.hpp"
#include "support/multimail_session.hpp"
#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

namespace fs = std::filesystem;
using test::GtAreaBuilder;
using test::GtMessage;

// Fields not passed here keep the defaults of GtMessage; a test sets private_flag or from on the
// returned copy, which must happen before the message is added to an area.
GtMessage reply(std::uint16_t number, std::string to, std::string subject, std::string text) {
    GtMessage m;
    m.number = number;
    m.to = std::move(to);
    m.subject = std::move(subject);
    m.text = std::move(text);
    return m;
}

// The pattern is a regular expression searched for anywhere on the screen. Callers write " +"
// between columns because the padding varies, and text they put in unescaped is read as a pattern
// too: the dot in "Only for you." matches any character.
bool has_line(const std::string& screen, const std::string& pattern) {
    return std::regex_search(screen, std::regex(pattern));
}

// The reader's home: the board's own packet as the reader downloaded it, its CONTROL.DAT
// listing the main board and the given conferences, and the export's reply beside it.
fs::path reader_home(const test::TempDir& dir, const std::vector<std::pair<std::uint16_t, std::string>>& conferences) {
    const fs::path home = dir.path() / "mm";
    test::write_mmailrc(home);
    qwk::PacketWriter packet("TESTBBS", dir.path().string());
    // Conference 0 is listed here, so callers name only the others.
    packet.add_conference(0, "Main Board");
    for (const auto& [number, name] : conferences) packet.add_conference(number, name);
    qwk::Message welcome;
    welcome.subject = "Welcome";
    welcome.text = "Welcome to the board.\n";
    packet.add_message(welcome);
    packet.set_door_id({{"DOOR", "norve test"}, {"VERSION", "1.0"}, {"SYSTEM", "norve"}, {"CONTROLNAME", "NORVE"}});
    packet.write((home / "down" / "testbbs.qwk").string());
    // The source path is relative, so the export must already have written its packet under the
    // current directory. copy_file throws when the source is missing or the target exists, which
    // ends the test there.
    fs::copy_file("rep/TESTBBS.REP", home / "up" / "testbbs.rep");
    return home;
}

TEST(MultiMail, ReadsTheRepliesOfAnExport) {
    // A missing program fails the test instead of skipping it.
    ASSERT_TRUE(test::program_on_path("mm") && test::program_on_path("tmux") && test::program_on_path("unzip"))
        << "needs the Debian packages multimail, tmux and unzip (scripts/install-deps.sh)";
    test::TempDir dir;
    GtAreaBuilder chat("chat"), talk("talk");
    chat.add(reply(1, "SYSOP", "First reply", "Hello from the chat area.\n"));
    chat.add(reply(2, "ALL", "Second reply", "Another line here.\nAnd a second one.\n"));
    // Message numbers count per area, so 1 is used again in the second area.
    GtMessage secret = reply(1, "A FRIEND", "Private matter", "Only for you.\n");
    secret.private_flag = 1;
    talk.add(secret);
    fs::create_directory("rep");
    // The conference numbers must be the ones given to reader_home below, since the reader's area
    // names are looked for through them: 4 is "Local Chat", 7 is "Private Talk".
    test::write_config("rep", "TESTBBS 4 x chat\nTESTBBS 7 x talk\n");
    auto run = test::run_norve({"-e"});
    ASSERT_EQ(run.exit_code, 0) << run.output;

    const fs::path home = reader_home(dir, {{4, "Local Chat"}, {7, "Private Talk"}});
    test::MultiMailSession mm(home, home / "down" / "testbbs.qwk");
    std::string shown = mm.wait_for("Existing replies found");
    // The keys that follow answer this prompt, so without it the test stops and prints the screen
    // it got.
    ASSERT_NE(shown.find("Existing replies found"), std::string::npos) << shown;
    mm.keys("Enter");  // keep them
    shown = mm.wait_for("Letters written by you");
    // Two replies from chat and one from talk make 3; the space after it keeps 30 or 31 from
    // matching.
    EXPECT_TRUE(has_line(shown, "REPLY +Letters written by you +3 ")) << shown;
    mm.keys("Home Enter");
    shown = mm.wait_for("Private matter");
    // The reader numbers the replies of both areas in one run, so message 1 of talk is row 3.
    EXPECT_TRUE(has_line(shown, "1 +SYSOP +First reply +Local Chat")) << shown;
    EXPECT_TRUE(has_line(shown, "2 +ALL +Second reply +Local Chat")) << shown;
    EXPECT_TRUE(has_line(shown, "3 +A FRIEND +Private matter +Private Talk")) << shown;

    struct Letter {
        std::string to, subject;
        std::vector<std::string> lines;
        bool is_private;
    };
    // The order must be that of the list above, because the loop steps from one letter to the next
    // and derives the position from the index.
    const Letter letters[] = {
        {"SYSOP", "First reply", {"Hello from the chat area."}, false},
        {"ALL", "Second reply", {"Another line here.", "And a second one."}, false},
        {"A FRIEND", "Private matter", {"Only for you."}, true},
    };
    mm.keys("Enter");
    for (std::size_t i = 0; i < std::size(letters); ++i) {
        const Letter& l = letters[i];
        SCOPED_TRACE(l.subject);
        // For i = 1 this is "(2 of 3)". It is looked up with find, as a regular expression would
        // take the parentheses for a group.
        std::string of = "(" + std::to_string(i + 1) + " of 3)";
        shown = mm.wait_for(of);
        EXPECT_NE(shown.find(of), std::string::npos) << shown;
        // The space after the addressee rejects a longer name that merely starts with it.
        EXPECT_TRUE(has_line(shown, "To: " + l.to + " ")) << shown;
        EXPECT_TRUE(has_line(shown, "Subj: " + l.subject)) << shown;
        // Only spaces may stand between the line break and the text, so each line has to begin a
        // screen row of its own; two lines run together would fail.
        for (const std::string& line : l.lines) EXPECT_TRUE(has_line(shown, "\n *" + line)) << shown;
        EXPECT_TRUE(has_line(shown, "NOR-VE1\\.7.? Test Board - telnet test\\.example")) << shown;
        // The status line shows "Pvt" in reverse video for a private letter only.
        std::string attributes = mm.screen(true);
        // Comparing the two truth values checks both directions: the mark must be there for the
        // private letter and absent for the others.
        EXPECT_EQ(attributes.find("\x1b[7mPvt") != std::string::npos, l.is_private) << attributes;
        mm.keys("+");
    }
}

// Replies to a conference above 255 and to one below reach MultiMail each in its own area.
TEST(MultiMail, FilesRepliesToConferencesAbove255InTheirOwnArea) {
    ASSERT_TRUE(test::program_on_path("mm") && test::program_on_path("tmux") && test::program_on_path("unzip"))
        << "needs the Debian packages multimail, tmux and unzip (scripts/install-deps.sh)";
    test::TempDir dir;
    GtAreaBuilder chat("chat"), net("net");
    chat.add(reply(1, "SYSOP", "Local reply", "To conference four.\n"));
    net.add(reply(1, "ALL", "Network reply", "To conference four thousand and one.\n"));
    fs::create_directory("rep");
    test::write_config("rep", "TESTBBS 4 x chat\nTESTBBS 4001 x net\n");
    auto run = test::run_norve({"-e"});
    ASSERT_EQ(run.exit_code, 0) << run.output;

    // 161 is the low byte of 4001 (15 * 256 + 161). Listing it gives a number cut to eight bits an
    // area to land in, so the mistake shows by name.
    const fs::path home = reader_home(dir, {{4, "Local Chat"}, {161, "Wrong Area"}, {4001, "Network Chat"}});
    test::MultiMailSession mm(home, home / "down" / "testbbs.qwk");
    std::string shown = mm.wait_for("Existing replies found");
    ASSERT_NE(shown.find("Existing replies found"), std::string::npos) << shown;
    mm.keys("Enter");
    shown = mm.wait_for("Letters written by you");
    EXPECT_TRUE(has_line(shown, "REPLY +Letters written by you +2 ")) << shown;
    mm.keys("Home Enter");
    shown = mm.wait_for("Network reply");
    EXPECT_TRUE(has_line(shown, "1 +SYSOP +Local reply +Local Chat")) << shown;
    EXPECT_TRUE(has_line(shown, "2 +ALL +Network reply +Network Chat")) << shown;
    // This absence means something only because the wait above has already brought up the list
    // with the network reply.
    EXPECT_FALSE(has_line(shown, "Wrong Area")) << shown;
}

// A reply packet with a HEADERS.DAT beside its reply file (a subject of 30 characters, a sender
// of 28) is read as any other: the reply with the subject its header block holds.
TEST(MultiMail, ReadsAReplyPacketThatCarriesHeadersDat) {
    ASSERT_TRUE(test::program_on_path("mm") && test::program_on_path("tmux") && test::program_on_path("unzip"))
        << "needs the Debian packages multimail, tmux and unzip (scripts/install-deps.sh)";
    test::TempDir dir;
    GtAreaBuilder chat("chat");
    // The subject and the sender below are both longer than the 25 characters that a QWK message
    // header has for each.
    GtMessage long_one = reply(1, "SYSOP", "Thirty characters in all, here", "A reply with long fields.\n");
    long_one.from = "Bartholomew Aloysius Longnam";
    chat.add(long_one);
    fs::create_directory("rep");
    test::write_config("rep", "TESTBBS 4 x chat\n");
    auto run = test::run_norve({"-e"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    std::vector<std::string> names;
    ASSERT_TRUE(list_entries("rep/TESTBBS.REP", names).ok());
    // Without this check the test could pass on a packet that has no HEADERS.DAT. The comparison
    // covers the order of the entries as well.
    ASSERT_EQ(names, (std::vector<std::string>{"TESTBBS.MSG", "HEADERS.DAT"}));

    const fs::path home = reader_home(dir, {{4, "Local Chat"}});
    test::MultiMailSession mm(home, home / "down" / "testbbs.qwk");
    std::string shown = mm.wait_for("Existing replies found");
    ASSERT_NE(shown.find("Existing replies found"), std::string::npos) << shown;
    mm.keys("Enter");
    shown = mm.wait_for("Letters written by you");
    EXPECT_TRUE(has_line(shown, "REPLY +Letters written by you +1 ")) << shown;
    mm.keys("Home Enter");
    // These 24 characters fit in the 25 of the header field, so the text matches whether the list
    // shows the subject whole or cut.
    shown = mm.wait_for("Thirty characters in all");
    EXPECT_TRUE(has_line(shown, "1 +SYSOP +Thirty characters in all")) << shown;
    mm.keys("Enter");
    shown = mm.wait_for("(1 of 1)");
    EXPECT_TRUE(has_line(shown, "\n *A reply with long fields\\.")) << shown;
}

}  // namespace
}  // namespace norve
