// Mail is never lost between exports: a packet that waits for its upload and a reply file that
// could not be packed are both carried into the board's next reply.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/status_log.hpp"
#include "config/config_file.hpp"
#include "driver/run_frame.hpp"
#include "export/reply_file.hpp"
#include "export/reply_expect.hpp"
#include "qwk_writer.hpp"
#include "support/captured_status.hpp"
#include "support/gt_area_builder.hpp"
#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

namespace fs = std::filesystem;
using test::expected_identification;
using test::GtAreaBuilder;
using test::GtMessage;
using test::read_file;
using test::run_norve;
using test::TempDir;
using test::write_config;

// As the run's norve.cnf gives it.
const Tagline board_tagline("Test Board - telnet test.example");

std::string exported(const GtMessage& m, unsigned conference) {
    return test::expected_message(m, conference, test::builder_reply_text(m, false),
                                  board_tagline.for_message());
}

GtMessage message(std::uint16_t number, std::string subject) {
    GtMessage m;
    m.number = number;
    m.subject = std::move(subject);
    return m;
}

std::string packet_of(const std::string& id) {
    return test::reply_in_packet("rep/" + id + ".REP", id + ".MSG");
}

bool shows(const std::string& output, const std::string& text) {
    return output.find(text) != std::string::npos;
}

// Messages 1 and 11 lie in message files of their own, so each reads as written.
class ReplyCarry : public testing::Test {
protected:
    ReplyCarry() : area_("area"), other_("other") {
        area_.add(first_);
        other_.add(elsewhere_);
        write_config("rep", "ABC 4 x area\nXYZ 5 x other\n");
    }
    TempDir dir_;
    GtAreaBuilder area_, other_;
    GtMessage first_ = message(1, "Before the first export");
    GtMessage second_ = message(11, "Before the second export");
    GtMessage elsewhere_ = message(1, "Another board");

    // Writes second_ into the reply under way, from a message file of its own.
    void write_second(ReplyFile& reply) {
        test::write_file("00002.MES", "\x18SOM0\r\nA line of text.\r\n\r\n * local tagline\r\n");
        MessageFileReader file;
        ASSERT_TRUE(file.open("00002.MES"));
        ASSERT_TRUE(file.find_marker(0));
        GtControlRecord record;
        record.bytes = test::gt_record_of(second_);
        reply.write_message(record, 4, file);
    }
};

TEST_F(ReplyCarry, SecondExportBeforeAnUploadKeepsTheFirstOnesMessages) {
    fs::create_directory("rep");
    EXPECT_EQ(run_norve({"-e"}).exit_code, 0);
    area_.add(second_);
    auto second = run_norve({"-e"});
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_TRUE(shows(second.output, "1 Messages of Earlier Exports Carried into ABC.MSG\n")) << second.output;
    EXPECT_TRUE(shows(second.output, "2 Messages written to Remote .REP File\n")) << second.output;
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(first_, 4) + exported(second_, 4));
    EXPECT_EQ(packet_of("XYZ"), expected_identification("XYZ") + exported(elsewhere_, 5));

    // Uploaded and removed: the next export holds only what is new.
    fs::remove("rep/ABC.REP");
    GtMessage third = message(21, "After the upload");
    area_.add(third);
    auto after = run_norve({"-e"});
    EXPECT_EQ(after.exit_code, 0) << after.output;
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(third, 4));
}

// A new message whose reply is byte for byte one in the waiting packet (the same sender, subject,
// minute and text; the reply header holds no message number) is another record's: it is sent,
// never taken for one that a cut-off run wrote and did not mark.
TEST_F(ReplyCarry, AMessageAlikeToOneInTheWaitingPacketIsSentToo) {
    fs::create_directory("rep");
    ASSERT_EQ(run_norve({"-e"}).exit_code, 0);
    GtMessage again = first_;
    again.number = 11;
    area_.add(again);
    auto second = run_norve({"-e"});
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_TRUE(shows(second.output, "2 Messages written to Remote .REP File\n")) << second.output;
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(first_, 4) + exported(again, 4));
    EXPECT_EQ(static_cast<std::uint8_t>(read_file("area/MESSAGE.CTL")[2 * 128 + 119]), 18);
}

TEST_F(ReplyCarry, PackingFailureKeepsTheReplyForTheNextRun) {
    // No reply directory: neither packet can be written.
    auto failed = run_norve({"-e"});
    EXPECT_EQ(failed.exit_code, 12) << failed.output;
    EXPECT_TRUE(shows(failed.output, "Reply packet rep/ABC.REP NOT written: ")) << failed.output;
    EXPECT_TRUE(shows(failed.output, "1 Messages kept in ABC.MSG for the next export\n")) << failed.output;
    EXPECT_TRUE(shows(failed.output, "1 Messages kept in XYZ.MSG for the next export\n")) << failed.output;
    EXPECT_FALSE(shows(failed.output, "Messages written to Remote .REP File")) << failed.output;
    EXPECT_TRUE(shows(read_file("norve.log"), "Reply packet rep/ABC.REP NOT written: "));
    EXPECT_EQ(read_file("ABC.MSG"), expected_identification("ABC") + exported(first_, 4));

    fs::create_directory("rep");
    area_.add(second_);
    auto next = run_norve({"-e"});
    EXPECT_EQ(next.exit_code, 0) << next.output;
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(first_, 4) + exported(second_, 4));
    EXPECT_EQ(packet_of("XYZ"), expected_identification("XYZ") + exported(elsewhere_, 5));
    EXPECT_FALSE(fs::exists("ABC.MSG"));
    EXPECT_FALSE(fs::exists("XYZ.MSG"));
}

TEST_F(ReplyCarry, AMessageWrittenButNotMarkedIsSentOnce) {
    // A run cut off after its reply reached the disk and before the marks did leaves the
    // message in the kept reply file and new in its area: the same bytes twice.
    const std::string control = read_file("area/MESSAGE.CTL");
    EXPECT_EQ(run_norve({"-e"}).exit_code, 12);  // no reply directory: the reply is kept
    EXPECT_EQ(read_file("ABC.MSG"), expected_identification("ABC") + exported(first_, 4));
    test::write_file("area/MESSAGE.CTL", control);
    fs::remove("area/NORVE.CTL");
    fs::create_directory("rep");
    area_.add(second_);
    auto next = run_norve({"-e"});
    EXPECT_EQ(next.exit_code, 0) << next.output;
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(first_, 4) + exported(second_, 4));
}

// The same message as the area's last new one: taken out of the reply again, it is marked
// all the same, so that it does not stay new for every later export.
TEST_F(ReplyCarry, AMessageSentAlreadyIsMarkedEvenWhenItIsTheLast) {
    const std::string control = read_file("area/MESSAGE.CTL");
    EXPECT_EQ(run_norve({"-e"}).exit_code, 12);  // no reply directory: the reply is kept
    test::write_file("area/MESSAGE.CTL", control);
    fs::remove("area/NORVE.CTL");
    fs::create_directory("rep");
    auto next = run_norve({"-e"});
    EXPECT_EQ(next.exit_code, 0) << next.output;
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(first_, 4));
    EXPECT_EQ(static_cast<std::uint8_t>(read_file("area/MESSAGE.CTL")[128 + 119]), 18) << "the message stayed new";
}

// A run cut off while its reply file held the waiting packet's messages too, or after it had
// packed the reply and before it removed the reply file, leaves messages in both: they are
// carried once.
TEST(ReplyCarryOnce, MessagesInTheWaitingPacketAndTheReplyFileAreCarriedOnce) {
    const GtMessage first = message(1, "In the waiting packet"), second = message(11, "Written after it");
    const std::string waiting = expected_identification("ABC") + exported(first, 4);
    const struct {
        const char* what;
        std::string reply_file;
    } cases[] = {
        {"the reply file held the packet's messages, then one of its own", waiting + exported(second, 4)},
        {"the packet holds all of the reply file", waiting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        GtAreaBuilder area("area");
        area.add(first);
        write_config("rep", "ABC 4 x area\n");
        fs::create_directory("rep");
        ASSERT_EQ(run_norve({"-e"}).exit_code, 0);
        ASSERT_EQ(packet_of("ABC"), waiting);
        area.add(second);
        test::write_file("ABC.MSG", c.reply_file);
        auto next = run_norve({"-e"});
        EXPECT_EQ(next.exit_code, 0) << next.output;
        EXPECT_EQ(packet_of("ABC"), waiting + exported(second, 4));
        EXPECT_FALSE(fs::exists("ABC.MSG"));
    }
}

TEST_F(ReplyCarry, AnUnpackedReplyOutlivesAnUnreadablePacket) {
    EXPECT_EQ(run_norve({"-e"}).exit_code, 12);  // no reply directory: the reply is kept
    EXPECT_EQ(read_file("ABC.MSG"), expected_identification("ABC") + exported(first_, 4));
    fs::create_directories("rep/ABC.REP");  // then a packet that cannot be read
    EXPECT_EQ(run_norve({"-e"}).exit_code, 12);
    EXPECT_EQ(read_file("ABC.MSG"), expected_identification("ABC") + exported(first_, 4));
    fs::remove("rep/ABC.REP");
    EXPECT_EQ(run_norve({"-e"}).exit_code, 0);
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(first_, 4));
}

TEST_F(ReplyCarry, UnreadablePacketIsNeverPackedOverAndOtherBoardsGoOn) {
    fs::create_directories("rep/ABC.REP");  // not a packet that can be read
    const std::string control = read_file("area/MESSAGE.CTL");
    auto result = run_norve({"-e"});
    EXPECT_EQ(result.exit_code, 12) << result.output;
    EXPECT_TRUE(shows(result.output, "Reply packet rep/ABC.REP NOT written: cannot read rep/ABC.REP")) << result.output;
    EXPECT_TRUE(fs::is_directory("rep/ABC.REP"));
    // Nothing of the board is taken while its reply cannot reach a packet.
    EXPECT_EQ(read_file("area/MESSAGE.CTL"), control);
    EXPECT_EQ(packet_of("XYZ"), expected_identification("XYZ") + exported(elsewhere_, 5));
    EXPECT_TRUE(shows(result.output, "1 Messages written to Remote .REP File\n")) << result.output;
}

// A packet of NUL bytes (what a power cut left once, when a packet was renamed into place
// before its bytes were on the disk) is damaged like any other: it is never packed over, the
// reply file keeps its messages, and what is new stays new until the packet is taken away.
TEST_F(ReplyCarry, APacketOfNulBytesLosesNoMessage) {
    EXPECT_EQ(run_norve({"-e"}).exit_code, 12);  // no reply directory: the reply is kept
    fs::create_directory("rep");
    test::write_file("rep/ABC.REP", std::string(4096, '\0'));
    area_.add(second_);
    const std::string control = read_file("area/MESSAGE.CTL");
    auto result = run_norve({"-e"});
    EXPECT_EQ(result.exit_code, 12) << result.output;
    EXPECT_TRUE(shows(result.output, "Reply packet rep/ABC.REP NOT written: cannot read rep/ABC.REP")) << result.output;
    EXPECT_EQ(read_file("rep/ABC.REP"), std::string(4096, '\0'));
    EXPECT_EQ(read_file("ABC.MSG"), expected_identification("ABC") + exported(first_, 4));
    EXPECT_EQ(read_file("area/MESSAGE.CTL"), control);
    fs::remove("rep/ABC.REP");
    auto next = run_norve({"-e"});
    EXPECT_EQ(next.exit_code, 0) << next.output;
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(first_, 4) + exported(second_, 4));
}

// A packet put in place of the carried one, or where there was none, between the carrying and
// the packing (by hand, by a restore) is never packed over: the reply file keeps everything it
// holds, the carried messages too.
TEST_F(ReplyCarry, APacketChangedAfterTheCarryingIsNotPackedOver) {
    for (bool waiting : {true, false}) {
        SCOPED_TRACE(waiting ? "replaced" : "made");
        fs::remove_all("rep");
        fs::remove("ABC.MSG");
        fs::create_directory("rep");
        if (waiting) {
            EXPECT_EQ(run_norve({"-e"}).exit_code, 0);  // ABC.REP waits with message 1
        }
        ReplyFile reply("ABC", "rep/", board_tagline);
        ASSERT_TRUE(reply.write_first_block());
        write_second(reply);
        qwk::write_zip("rep/other.zip", {qwk::bytes_entry("ABC.MSG", expected_identification("ABC"))});
        const std::string other = read_file("rep/other.zip");
        fs::rename("rep/other.zip", "rep/ABC.REP");
        test::capture_status();
        EXPECT_FALSE(reply.finish());
        std::string shown = test::captured_status();
        EXPECT_TRUE(shows(shown, "replaced by another file since it was read")) << shown;
        EXPECT_EQ(read_file("rep/ABC.REP"), other);
        EXPECT_EQ(read_file("ABC.MSG"),
                  expected_identification("ABC") + (waiting ? exported(first_, 4) : "") + exported(second_, 4));
    }
}

TEST_F(ReplyCarry, KeptReplyHoldsOnlyWhatIsInNoPacket) {
    fs::create_directory("rep");
    EXPECT_EQ(run_norve({"-e"}).exit_code, 0);  // ABC.REP waits with message 1
    ReplyFile reply("ABC", "rep/", board_tagline);
    reply.write_first_block();  // carries message 1 from the packet
    write_second(reply);
    // The reply directory goes away before the packing.
    fs::rename("rep", "away");
    test::write_file("rep", "");
    test::capture_status();
    EXPECT_FALSE(reply.finish());
    std::string shown = test::captured_status();
    EXPECT_TRUE(shows(shown, "1 Messages kept in ABC.MSG for the next export\n")) << shown;
    EXPECT_EQ(read_file("ABC.MSG"), expected_identification("ABC") + exported(second_, 4));
    EXPECT_EQ(test::reply_in_packet("away/ABC.REP", "ABC.MSG"), expected_identification("ABC") + exported(first_, 4));
}

TEST_F(ReplyCarry, StopAtALaterLineOfTheBoardLosesNothing) {
    fs::create_directory("rep");
    fs::create_directories("broken/MESSAGE.CTL");  // exit code 20 at the board's second line
    write_config("rep", "ABC 4 x area\nABC 5 x broken\n");
    auto stopped = run_norve({"-e"});
    EXPECT_EQ(stopped.exit_code, 20) << stopped.output;
    // The fatal ending packed the board under way first.
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(first_, 4));
    EXPECT_FALSE(fs::exists("ABC.MSG"));
    write_config("rep", "ABC 4 x area\n");
    auto next = run_norve({"-e"});
    EXPECT_EQ(next.exit_code, 0) << next.output;
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(first_, 4));
}

TEST_F(ReplyCarry, SecondRunInOneProgramBeginsAFreshReply) {
    fs::create_directory("rep");
    write_config("rep", "ABC 4 x area\n");
    test::capture_status();
    ExportRun run;
    export_with_frame(run);
    area_.add(second_);
    export_with_frame(run);
    std::string shown = test::captured_status();
    std::size_t second_run = shown.rfind("GT to QWK Export: ");
    ASSERT_NE(second_run, std::string::npos);
    std::string tail = shown.substr(second_run);
    EXPECT_TRUE(shows(tail, "\nProcessing New BBS ABC\nOpening ABC.MSG.....\n")) << tail;
    // The message file opened last by the first run is closed only when the next one opens.
    EXPECT_TRUE(shows(tail, "Extracting Mail for Export to ABC Conference No. 4\nClosing area/GTMSGS/00001.MES\n"))
        << tail;
    EXPECT_EQ(packet_of("ABC"), expected_identification("ABC") + exported(first_, 4) + exported(second_, 4));
}

}  // namespace
}  // namespace norve
