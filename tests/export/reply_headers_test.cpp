// A GT field of 26 to 30 characters reaches the reply packet whole: the header block takes its
// first 25 as always, and the packet's HEADERS.DAT the whole field, in a section named by the
// hex offset of the message's header block in <id>.MSG.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "export/reply_expect.hpp"
#include "info/info_run.hpp"
#include "qwk_writer.hpp"
#include "support/gt_area_builder.hpp"
#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

namespace fs = std::filesystem;
using test::GtAreaBuilder;
using test::GtMessage;

const std::string subject30 = "Thirty characters in all, here";
const std::string sender28 = "Bartholomew Aloysius Longnam";

GtMessage message(std::uint16_t number, std::string subject, std::string from = "LOCAL USER") {
    GtMessage m;
    m.number = number;
    m.subject = std::move(subject);
    m.from = std::move(from);
    return m;
}

std::string section(unsigned offset, const std::string& to, const std::string& from, const std::string& subject) {
    char name[16];
    std::snprintf(name, sizeof name, "[%x]\r\n", offset);
    return name + ("To = " + to + "\r\nSender = " + from + "\r\nSubject = " + subject + "\r\nUtf8 = false\r\n\r\n");
}

// The entries of the board's reply packet; an entry that is not there reads as empty.
std::string entry(const std::string& name) { return test::reply_in_packet("rep/ABC.REP", name); }

TEST(ReplyHeaders, LongFieldsGoWholeIntoHeadersDat) {
    test::TempDir dir;
    GtAreaBuilder area("area");
    area.add(message(1, subject30, sender28));
    area.add(message(2, "Short one"));
    area.add(message(3, "Twenty-six chars, exactly!"));
    fs::create_directory("rep");
    test::write_config("rep", "ABC 4 x area\n");
    const test::RunResult run = test::run_norve({"-e"});
    ASSERT_EQ(run.exit_code, 0) << run.output;

    const std::string msg = entry("ABC.MSG");
    ASSERT_GE(msg.size(), 7u * 128);
    // Each message takes two blocks: its header at 0x80, 0x180 and 0x280.
    EXPECT_EQ(msg.substr(128 + 71, 25), subject30.substr(0, 25));
    EXPECT_EQ(msg.substr(128 + 46, 25), sender28.substr(0, 25));
    EXPECT_EQ(msg.substr(128 + 96, 20), std::string(20, '\0'));
    EXPECT_EQ(entry("HEADERS.DAT"), section(0x80, "ALL", sender28, subject30) +
                                        section(0x280, "ALL", "LOCAL USER", "Twenty-six chars, exactly!"));

    const test::RunResult shown = test::run_info({"reply", "rep/ABC.REP"});
    EXPECT_EQ(shown.exit_code, 0) << shown.output;
    EXPECT_NE(shown.output.find(sender28 + "    ALL"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find(subject30 + "       2"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("HEADERS.DAT gives the whole fields of 2 of them.\n"), std::string::npos) << shown.output;
    const test::RunResult json = test::run_info({"reply", "--json", "rep/ABC.REP"});
    EXPECT_NE(json.output.find("\"subject\":\"" + subject30 + "\""), std::string::npos) << json.output;
}

TEST(ReplyHeaders, AReplyWhoseFieldsAllFitHasNoHeadersDat) {
    test::TempDir dir;
    GtAreaBuilder area("area");
    area.add(message(1, "Twenty-five chars exactly", "Twenty-five chars exactly"));
    fs::create_directory("rep");
    test::write_config("rep", "ABC 4 x area\n");
    ASSERT_EQ(test::run_norve({"-e"}).exit_code, 0);
    std::vector<std::string> names;
    ASSERT_TRUE(list_entries("rep/ABC.REP", names).ok());
    EXPECT_EQ(names, std::vector<std::string>{"ABC.MSG"});
}

TEST(ReplyHeaders, ACarriedReplyKeepsItsSectionsAtTheirNewPlaces) {
    test::TempDir dir;
    GtAreaBuilder area("area"), other("other");
    area.add(message(1, subject30, sender28));
    other.add(message(1, "Another long subject, 29 ch."));
    fs::create_directory("rep");
    test::write_config("rep", "ABC 4 x area\nABC 5 x other\n");
    ASSERT_EQ(test::run_norve({"-e"}).exit_code, 0);
    EXPECT_EQ(entry("HEADERS.DAT"), section(0x80, "ALL", sender28, subject30) +
                                        section(0x180, "ALL", "LOCAL USER", "Another long subject, 29 ch."));

    // Not uploaded yet: the next export carries both, and its new message follows them.
    GtMessage third = message(11, "A third subject of 30 letters!");
    area.add(third);
    const test::RunResult second = test::run_norve({"-e"});
    ASSERT_EQ(second.exit_code, 0) << second.output;
    EXPECT_NE(second.output.find("2 Messages of Earlier Exports Carried"), std::string::npos) << second.output;
    EXPECT_EQ(entry("HEADERS.DAT"), section(0x80, "ALL", sender28, subject30) +
                                        section(0x180, "ALL", "LOCAL USER", "Another long subject, 29 ch.") +
                                        section(0x280, "ALL", "LOCAL USER", "A third subject of 30 letters!"));
    EXPECT_EQ(entry("ABC.MSG").substr(0x280 + 71, 25), std::string("A third subject of 30 letters!").substr(0, 25));
}

// A reply that cannot be packed keeps its sections beside it (<id>.HDR), without those of the
// messages the waiting packet holds; the export that packs it carries them on.
TEST(ReplyHeaders, AReplyKeptUnpackedKeepsItsSectionsForTheNextExport) {
    test::TempDir dir;
    GtAreaBuilder area("area");
    area.add(message(1, subject30, sender28));
    test::write_config("rep", "ABC 4 x area\n");
    // No reply directory: the packet cannot be written.
    const test::RunResult failed = test::run_norve({"-e"});
    EXPECT_EQ(failed.exit_code, 12) << failed.output;
    EXPECT_EQ(test::read_file("ABC.HDR"), section(0x80, "ALL", sender28, subject30));

    fs::create_directory("rep");
    area.add(message(11, "A third subject of 30 letters!"));
    const test::RunResult packed = test::run_norve({"-e"});
    ASSERT_EQ(packed.exit_code, 0) << packed.output;
    EXPECT_EQ(entry("HEADERS.DAT"), section(0x80, "ALL", sender28, subject30) +
                                        section(0x180, "ALL", "LOCAL USER", "A third subject of 30 letters!"));
    EXPECT_FALSE(fs::exists("ABC.MSG"));
    EXPECT_FALSE(fs::exists("ABC.HDR"));
}

// A section that does not begin as its message's header block does names another message: it
// is not carried.
TEST(ReplyHeaders, ASectionThatDoesNotFitItsMessageIsNotCarried) {
    test::TempDir dir;
    GtAreaBuilder area("area");
    area.add(message(1, subject30, sender28));
    fs::create_directory("rep");
    test::write_config("rep", "ABC 4 x area\n");
    ASSERT_EQ(test::run_norve({"-e"}).exit_code, 0);
    const std::string msg = entry("ABC.MSG");
    const std::string wrong = section(0x80, "ALL", sender28, "Another subject altogether, long");
    qwk::write_zip("rep/ABC.REP", {qwk::bytes_entry("ABC.MSG", msg), qwk::bytes_entry("HEADERS.DAT", wrong)});
    ASSERT_EQ(test::run_norve({"-e"}).exit_code, 0);
    EXPECT_EQ(entry("ABC.MSG"), msg);
    EXPECT_EQ(entry("HEADERS.DAT"), "");
}

}  // namespace
}  // namespace norve
