// norve-info check: each fault it names, in an area broken that way, and none in the areas
// norve writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "info/info_run.hpp"
#include "qwk_writer.hpp"
#include "support/gt_area_builder.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

// Each case starts from an area in which check finds nothing, breaks it in one way and expects
// that one finding and no other, for three spellings of the same path and in both output forms.
TEST(InfoCheck, FindsEachFaultOfItsTable) {
    TempDir dir;
    // Writes the mark as two bytes, low byte first, in a file of 122 bytes. The case
    // mark_past_records calls it again to overwrite the sound mark.
    auto mark = [](const GtAreaBuilder& area, std::uint16_t resume) {
        std::string bytes(122, '\0');
        bytes[0] = static_cast<char>(resume & 0xFF);
        bytes[1] = static_cast<char>(resume >> 8);
        write_file(area.dir() / "NORVE.CTL", bytes);
    };
    const struct {
        const char* kind;
        // Gets the area with messages 1 to 3 in it, so what it adds becomes record 4. Ten messages
        // share a file and slots count from 0: message 4 belongs in slot 3 of 00001.MES, message 7
        // in slot 6, message 11 in 00002.MES and message 41 in 00005.MES. A break must cause a
        // single finding, which is why the duplicate of number 2 is added without a text.
        std::function<void(GtAreaBuilder&)> break_it;
        std::string finding;
    } cases[] = {
        {"duplicate_number", [](GtAreaBuilder& a) { a.add({.number = 2, .write_text = false}); },
         "message number 2 stands in records 2, 4"},
        {"text_missing", [](GtAreaBuilder& a) { a.add({.number = 4, .write_text = false}); },
         "record 4 (message 4): no marker line for slot 3 in gt/a/GTMSGS/00001.MES"},
        {"message_file_missing", [](GtAreaBuilder& a) { a.add({.number = 11, .write_text = false}); },
         "record 4 (message 11): no message file gt/a/GTMSGS/00002.MES"},
        {"slot_without_record", [](GtAreaBuilder& a) { a.append_text({.number = 7}); },
         "gt/a/GTMSGS/00001.MES: slot 6 (message 7) has no record"},
        {"file_without_record", [](GtAreaBuilder& a) { a.append_text({.number = 41}); },
         "gt/a/GTMSGS/00005.MES: a message file of no record"},
        {"mark_past_records", [&](GtAreaBuilder& a) { mark(a, 5); },
         "gt/a/NORVE.CTL: the export's mark, record 5, lies past the records (4): the export would miss the "
         "messages before it"},
        {"not_whole_records",
         [](GtAreaBuilder& a) {
             // The stream is a temporary, closed at the end of this statement, so the 50 bytes are
             // in the file before check reads it.
             std::ofstream(a.control_path(), std::ios::binary | std::ios::app) << std::string(50, 'x');
         },
         "gt/a/MESSAGE.CTL: 50 bytes behind its last whole record"},
    };
    // The area as --lines writes it (absolute), as a sysop types it (relative), and through "..".
    const std::string absolute = (fs::current_path() / "gt/a").string();
    const std::string spellings[] = {"gt/a", absolute, "gt/../gt/a"};
    // Puts the spelling in place of each gt/a in the expected text. The search goes on behind the
    // inserted text, as the spellings hold gt/a themselves: starting again at the same place would
    // find it in gt/../gt/a for ever.
    auto respelled = [](std::string text, const std::string& spelling) {
        for (std::size_t at = text.find("gt/a"); at != std::string::npos; at = text.find("gt/a", at + spelling.size()))
            text.replace(at, 4, spelling);
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        fs::remove_all("gt");
        GtAreaBuilder area("gt/a");
        for (std::uint16_t n = 1; n <= 3; ++n) area.add({.number = n});
        // With three messages, 4 is the record the next export would begin with, the highest mark
        // that is still sound. One more, 5, is the fault of the case mark_past_records.
        mark(area, 4);
        // The area is checked before it is broken, so that a finding afterwards can only come from
        // the break.
        for (const std::string& spelling : spellings) {
            RunResult sound = run_info({"check", spelling});
            EXPECT_EQ(sound.exit_code, 0) << spelling;
            EXPECT_EQ(sound.output, "") << spelling;
        }
        c.break_it(area);
        for (const std::string& spelling : spellings) {
            SCOPED_TRACE(spelling);
            RunResult shown = run_info({"check", spelling});
            EXPECT_EQ(shown.exit_code, 1);
            // The whole output is compared: a second finding, or a path shown in another spelling
            // than the one typed, fails the case.
            EXPECT_EQ(shown.output, spelling + ": " + respelled(c.finding, spelling) + "\n");
            RunResult json = run_info({"check", "--json", spelling});
            EXPECT_EQ(json.exit_code, 1);
            // Only the kind and the start of the text are compared here, as the wording has been
            // compared in the text form just above.
            EXPECT_NE(json.output.find("\"findings\":[{\"kind\":\"" + std::string(c.kind) + "\",\"text\":\""),
                      std::string::npos) << json.output;
        }
    }
}

// qwk/ABC.QWK of `count` messages, message n in conference conference_of(n) with text_of(n).
void write_packet(unsigned count, const std::function<std::uint16_t(unsigned)>& conference_of,
                  const std::function<std::string(unsigned)>& text_of) {
    fs::create_directories("qwk");
    // The reply directory is made as well, since the configurations that go with these packets
    // name rep.
    fs::create_directories("rep");
    qwk::PacketWriter writer("ABC", "qwk");
    for (unsigned n = 0; n < count; ++n) {
        qwk::Message m;
        m.conference = conference_of(n);
        m.text = text_of(n);
        writer.add_message(m);
    }
    writer.write("qwk/ABC.QWK");
}

TEST(InfoCheck, AreasNorveWroteHoldNoFault) {
    TempDir dir;
    // Even n go to conference 1 and odd n to conference 2: of 0 to 34 that is 18 messages for
    // gt/one and 17 for gt/two.
    write_packet(35, [](unsigned n) { return static_cast<std::uint16_t>(n % 2 + 1); },
                 [](unsigned n) { return "Message " + std::to_string(n) + "\nof the packet.\n"; });
    // One area has messages before the import and the other is an empty directory, so both adding
    // to an area and making a new one are checked.
    GtAreaBuilder local("gt/two");
    for (std::uint16_t n = 1; n <= 4; ++n) local.add({.number = n});
    fs::create_directories("gt/one");
    write_config("rep", "ABC 1 x gt/one\nABC 2 x gt/two\n");
    // The import runs before the export, so the export meets areas the import has just written. If
    // either fails, the checks below would say nothing about finished areas, hence ASSERT.
    ASSERT_EQ(run_norve({"-i"}).exit_code, 0);
    ASSERT_EQ(run_norve({"-e"}).exit_code, 0);
    for (const char* area : {"gt/one", "gt/two"}) {
        SCOPED_TRACE(area);
        RunResult shown = run_info({"check", area});
        EXPECT_EQ(shown.exit_code, 0);
        EXPECT_EQ(shown.output, "");
        EXPECT_NE(run_info({"check", "--json", area}).output.find("\"findings\":[]}"), std::string::npos);
    }
    // The 4 local messages and the 17 imported ones make 21. The count is one higher than the
    // messages, as in the mark case above, where three messages give 4.
    EXPECT_NE(run_info({"check", "--json", "gt/two"}).output.find("\"records\":22,"), std::string::npos);
}

// A run writing the area holds it: norve-info waits for it a little, then says so, and never
// takes writes in progress for faults.
TEST(InfoCheck, AnAreaARunHoldsIsReadOnceTheRunLetsGoOrNotAtAll) {
    TempDir dir;
    // The many messages, with up to 699 filler characters each, make the import last long enough
    // for checks to fall into the middle of its writing.
    write_packet(20000, [](unsigned) { return std::uint16_t{1}; },
                 [](unsigned n) { return "Message " + std::to_string(n) + "\n" + std::string(n % 700, 'x') + "\n"; });
    GtAreaBuilder area("gt/one");
    area.add({.number = 1});
    write_config("rep", "ABC 1 x gt/one\n");
    const std::string busy = "norve-info: gt/one: a norve run holds the area (try again once it is done)\n";

    // Set by the import's thread and read by the loop below, so it has to be atomic: with a plain
    // bool this would be a data race.
    std::atomic<bool> done = false;
    std::thread import([&] {
        // EXPECT and not ASSERT: an ASSERT that failed would leave the lambda before done is set,
        // and the loop below would never end.
        EXPECT_EQ(run_norve({"-i"}).exit_code, 0);
        done = true;
    });
    int looks = 0;
    while (!done) {
        RunResult shown = run_info({"check", "gt/one"});
        ++looks;
        // A look has two permitted outcomes: the area is held and check says so, or it is free and
        // sound. A finding of any kind would mean that half-written records had been read.
        if (shown.output == busy) {
            EXPECT_NE(shown.exit_code, 0);
        } else {
            EXPECT_EQ(shown.output, "");
            EXPECT_EQ(shown.exit_code, 0);
        }
    }
    import.join();
    // Without a single look the loop would have compared nothing and the test would pass empty.
    EXPECT_GT(looks, 0);

    // Held for longer than it waits: it says so, for each way of reading the area.
    int fd = open("gt/one/MESSAGE.CTL", O_RDONLY | O_CLOEXEC);
    // A flock belongs to the open file description, so this one stands against any other opening
    // of the file. It can be exclusive although the file is open for reading only. Had the open
    // failed, fd would be -1 and this would fail too.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"check", "gt/one"}, {"area", "gt/one"}, {"area", "--text", "1", "gt/one"}}) {
        RunResult shown = run_info(args);
        EXPECT_EQ(shown.output, busy) << args[0];
        EXPECT_NE(shown.exit_code, 0);
    }
    // Closing the descriptor gives the lock up. O_CLOEXEC matters here: a program started
    // meanwhile would otherwise inherit the descriptor and could keep the area locked.
    close(fd);
    EXPECT_EQ(run_info({"check", "gt/one"}).output, "");
}

// check and area say the same of what is no area yet, with the same exit code: a new area (an
// empty directory) holds nothing at odds, a missing one is no directory.
TEST(InfoCheck, AgreesWithAreaOnWhatIsNoAreaYet) {
    TempDir dir;
    fs::create_directories("gt/new");
    const std::string absolute = (fs::current_path() / "gt/new").string();
    const struct {
        std::string dir;
        int exit_code;
        std::string shown;
    } cases[] = {
        {"gt/new", 0, "gt/new: no MESSAGE.CTL yet, a new area (the first run makes it)\n"},
        {absolute, 0, absolute + ": no MESSAGE.CTL yet, a new area (the first run makes it)\n"},
        {"gt/../gt/new", 0, "gt/../gt/new: no MESSAGE.CTL yet, a new area (the first run makes it)\n"},
        {"missing", 1, "norve-info: missing: not a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        for (const char* command : {"check", "area"}) {
            SCOPED_TRACE(command);
            RunResult shown = run_info({command, c.dir});
            EXPECT_EQ(shown.exit_code, c.exit_code);
            EXPECT_EQ(shown.output, c.shown);
            RunResult json = run_info({command, "--json", c.dir});
            EXPECT_EQ(json.exit_code, c.exit_code);
            // Only a new area has JSON to look into. For the missing directory the exit code alone
            // is compared.
            if (c.exit_code == 0) {
                EXPECT_NE(json.output.find("\"new_area\":true"), std::string::npos) << json.output;
            }
        }
    }
    EXPECT_NE(run_info({"check", "--json", "gt/new"}).output.find("\"findings\":[]}"), std::string::npos);
}

}  // namespace
}  // namespace norve::test
