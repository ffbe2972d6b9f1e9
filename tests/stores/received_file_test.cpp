/*
 * Opens the record of received messages in an area under five conditions and checks the events it
 * reports, its empty log and its silence. Each case builds a fresh area with a control file, puts
 * NORVE.RCV into the state wanted, and only then constructs the ReceivedFile that is tested.
 */
#include "stores/received_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/captured_status.hpp"
#include "support/file_event_print.hpp"
#include "support/temp_dir.hpp"

namespace norve {

namespace {

namespace fs = std::filesystem;

// Reading NORVE.RCV writes no text: what it met (a link in its place, a damaged record) is for
// the run to report.
TEST(ReceivedFile, ReadingSaysWhatItMetAndWritesNothing) {
    enum Setup { missing, saved, damaged, other_control, link };
    const struct {
        Setup setup;
        FileEvents events;
    } cases[] = {
        {missing, {}},
        {saved, {}},
        {damaged, {{Happened::begun_afresh, "area/NORVE.RCV"}}},
        {other_control, {{Happened::begun_afresh, "area/NORVE.RCV"}}},
        {link, {{Happened::link_refused, "area/NORVE.RCV"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.setup));
        test::TempDir dir;
        test::write_file("area/MESSAGE.CTL", std::string(128, '\0'));
        fs::create_directories("area/GTMSGS");
        ControlFile control;
        ASSERT_FALSE(open_control_file("area", ControlMode::append, control).failure);
        if (c.setup == saved || c.setup == other_control) {
            // The record is saved while MESSAGE.CTL still holds zeros. The other_control case then
            // replaces those by the same number of other bytes, so the length alone cannot tell
            // that the record belongs to another file.
            ASSERT_TRUE(ReceivedFile("area", control).save(false));
        }
        if (c.setup == other_control) test::write_file("area/MESSAGE.CTL", std::string(128, 'x'));
        if (c.setup == damaged) test::write_file("area/NORVE.RCV", "not a record of received messages");
        if (c.setup == link) {
            // The link points to an existing, empty file: it must be refused for being a link, not
            // because its target is missing or damaged.
            test::write_file("elsewhere", "");
            fs::create_symlink("../elsewhere", "area/NORVE.RCV");
        }
        test::capture_status();
        ReceivedFile received("area", control);
        EXPECT_EQ(test::captured_status(), "");
        EXPECT_EQ(received.events(), c.events);
        EXPECT_EQ(received.log().size(), 0u);
    }
}

}  // namespace
}  // namespace norve
