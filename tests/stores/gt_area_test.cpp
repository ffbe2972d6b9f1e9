/*
 * Holds the handling of MESSAGE.CTL to exact bytes: its records of 128 bytes, the numbers in them,
 * the message file and slot a number leads to, and what opening an area creates, reports or
 * refuses. The tests lay out a control file with header_bytes and record_bytes, open the area,
 * work on the ControlFile, close it and compare what the disk then holds. Status text comes from
 * the opening's events by way of report, so capture_status has to run before the opening whose
 * text is compared. Relative paths such as area/MESSAGE.CTL need a TempDir made first.
 */
#include "stores/gt_area.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "config/exit_codes.hpp"
#include "config/file_report.hpp"
#include "driver/run_ending.hpp"
#include "stores/area_ending.hpp"
#include "stores/unwritable.hpp"
#include "support/captured_status.hpp"
#include "support/file_event_print.hpp"
#include "support/temp_dir.hpp"

namespace norve {

namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// NUL bytes but for seven letters at offset 34. Bytes 1-2 are therefore 0, which is why a fresh
// area's last record has the number 0.
std::string header_bytes() {
    std::string header(128, '\0');
    header.replace(34, 7, "SYS CTL");
    return header;
}

// The fill goes in first and the fields over it, so the fill still stands at byte 127, where tests
// tell records apart. The number is stored low byte first: 0x1234 gives 0x34 at byte 1 and 0x12 at
// byte 2.
std::string record_bytes(std::uint16_t number, std::uint8_t lead, std::uint8_t status, char fill) {
    std::string record(128, fill);
    record[0] = static_cast<char>(lead);
    record[1] = static_cast<char>(number & 0xFF);
    record[2] = static_cast<char>(number >> 8);
    record[119] = static_cast<char>(status);
    return record;
}

// The area's MESSAGE.CTL, opened as a run opens it; a failure fails the test.
ControlFile opened(std::string_view area, ControlMode mode) {
    ControlFile control;
    const AreaOpening opening = open_control_file(area, mode, control);
    // The opening writes no text itself; without this call the tests that capture the status would
    // see nothing.
    report(opening.events);
    // An EXPECT lets the function go on, so the caller gets a ControlFile even after a failed
    // opening.
    EXPECT_FALSE(opening.failure.has_value()) << area;
    return control;
}

// A missing record fails the test but still yields a default record, so the caller's next lines
// have something to work on.
GtControlRecord last_of(ControlFile& control) {
    std::optional<GtControlRecord> last = control.read_last_record();
    EXPECT_TRUE(last.has_value());
    return last.value_or(GtControlRecord{});
}

// Appends records at the end of the file, as the import does, through the host's file.
void append(ControlFile& control, std::span<const std::uint8_t> records) {
    HostFile file(control.file());
    control.append_records(file, records);
}

TEST(GtRecord, FreshControlHeaderAndFields) {
    const GtControlRecord header = fresh_control_header();
    EXPECT_EQ(std::string(header.bytes.begin(), header.bytes.end()), header_bytes());
    EXPECT_EQ(header.to(), "SYS CTL");
    EXPECT_EQ(header.number(), 0);

    // The fill makes a field that reads past its end show up as a longer string: 31 characters are
    // expected even with no NUL to stop at.
    GtControlRecord record;
    std::ranges::fill(record.bytes, 'A');  // no NUL anywhere: each field stops at its own end
    EXPECT_EQ(record.from(), std::string(31, 'A'));
    EXPECT_EQ(record.subject(), std::string(31, 'A'));
    record.set_number(0xBEEF);
    EXPECT_EQ(record.bytes[1], 0xEF);
    EXPECT_EQ(record.bytes[2], 0xBE);
    EXPECT_EQ(record.number(), 0xBEEF);
}

TEST(GtRecord, ExportCandidates) {
    // The cases fit three conditions that must hold together: lead byte 0, a number other than 0,
    // and a status below 18. 17 still passes, while 18, the status that marking as exchanged
    // leaves behind, does not.
    const struct {
        std::uint8_t lead;
        std::uint16_t number;
        std::uint8_t status;
        bool candidate;
    } cases[] = {
        {0, 1, 0, true},    {0, 1, 17, true},  {0, 65535, 5, true}, {1, 1, 0, false},
        {0xFF, 1, 0, false}, {0, 0, 0, false},  {0, 1, 18, false},   {0, 1, 19, false},
        {0, 1, 0xFF, false},
    };
    for (const auto& c : cases) {
        GtControlRecord record;
        record.bytes[0] = c.lead;
        record.set_number(c.number);
        record.set_status(c.status);
        EXPECT_EQ(is_export_candidate(record), c.candidate)
            << int(c.lead) << " " << c.number << " " << int(c.status);
    }
}

// Ten messages share a file, counted from message 1: the file is (number - 1) / 10 + 1 and the
// slot (number - 1) % 10. Number 20 gives 19, so file 2, slot 9. Number 0 wraps in 16 bits to
// 65535 and lands in file 6554, slot 5, right behind 65535 in slot 4.
TEST(MessageLocation, NumbersToFilesAndSlots) {
    const struct {
        std::uint16_t number, file_number, slot;
    } cases[] = {{1, 1, 0}, {10, 1, 9}, {11, 2, 0}, {20, 2, 9}, {21, 3, 0},
                 {65535, 6554, 4}, {65530, 6553, 9}, {0, 6554, 5}};
    for (const auto& c : cases) {
        MessageLocation at = message_location(c.number);
        EXPECT_EQ(at.file_number, c.file_number) << c.number;
        EXPECT_EQ(at.slot, c.slot) << c.number;
    }
}

TEST(ControlFile, FreshAreaInEitherMode) {
    for (ControlMode mode : {ControlMode::append, ControlMode::update}) {
        test::TempDir dir;
        // The area's own folder has to be there beforehand; an opening makes MESSAGE.CTL and
        // GTMSGS in it, but no missing area.
        fs::create_directory("area");
        test::capture_status();
        ControlFile control = opened("area", mode);
        EXPECT_EQ(test::captured_status(),
                  "Opening area/MESSAGE.CTL\nUnable to open area/MESSAGE.CTL\n"
                  "Created  area/MESSAGE.CTL\narea/GTMSGS Created\n");
        EXPECT_TRUE(fs::is_directory("area/GTMSGS"));
        // Only append mode goes on to read and add a record; in update mode the file must end up
        // as the bare control header.
        if (mode == ControlMode::append) {
            GtControlRecord last = last_of(control);
            EXPECT_EQ(last.number(), 0);
            // The new record is a copy of the control header with another number, so SYS CTL comes
            // along at offset 34 and is expected there below.
            last.set_number(1);
            append(control, last.bytes);
        }
        control.close();
        std::string expected = header_bytes();
        if (mode == ControlMode::append) expected += record_bytes(1, 0, 0, '\0').replace(34, 7, "SYS CTL");
        EXPECT_EQ(read_file("area/MESSAGE.CTL"), expected);
    }
}

TEST(ControlFile, LastRecordOfExistingFiles) {
    // In the last case the file has 306 bytes, so the last 128 begin at byte 178, which is 50
    // bytes into record 7. Bytes 1-2 from there are two letters a, read as 0x6161, and byte 127 is
    // a z from the tail.
    const struct {
        std::string contents;
        std::uint16_t last_number;
        char last_fill;
    } cases[] = {
        {record_bytes(0x1234, 0, 0, 'h'), 0x1234, 'h'},
        {header_bytes() + record_bytes(7, 0, 18, 'a'), 7, 'a'},
        // Not a multiple of 128: the last 128 bytes, whatever they straddle.
        {header_bytes() + record_bytes(7, 0, 18, 'a') + std::string(50, 'z'), 0x6161, 'z'},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        write_file("area/MESSAGE.CTL", c.contents);
        test::capture_status();
        ControlFile control = opened("area", ControlMode::append);
        GtControlRecord last = last_of(control);
        EXPECT_EQ(test::captured_status(), "Opening area/MESSAGE.CTL\n");
        EXPECT_EQ(last.number(), c.last_number);
        EXPECT_EQ(last.bytes[127], c.last_fill);
        last.set_number(static_cast<std::uint16_t>(last.number() + 1));
        append(control, last.bytes);
        control.close();
        // The new record goes directly behind the old contents, even where these are no multiple
        // of 128: at byte 306 in the last case, with no padding and nothing cut.
        EXPECT_EQ(read_file("area/MESSAGE.CTL"),
                  c.contents + std::string(last.bytes.begin(), last.bytes.end()));
        // GTMSGS is not made for a control file that already holds a record, even though the
        // folder is missing here.
        EXPECT_FALSE(fs::exists("area/GTMSGS"));
    }
}

TEST(ControlFile, UsedNumbersAreReadInLineWithTheLastRecord) {
    // Records are counted back from the end of the file. With 50 stray bytes behind the header the
    // file has 434 bytes, so records start at 306 and 178 and give 41 and 40. With a short tail
    // the last one starts at 178; record 7 starts at 128, out of that line, and its number is not
    // found.
    const struct {
        std::string contents;
        std::set<unsigned> used;
    } cases[] = {
        // A fresh area: the control header's bytes 1-2.
        {header_bytes(), {0}},
        {record_bytes(0x1234, 0, 0, 'h'), {0x1234}},
        {header_bytes() + record_bytes(1, 0, 18, 'a') + record_bytes(2, 0, 0, 'a'), {1, 2}},
        // Out of number order.
        {header_bytes() + record_bytes(1, 0, 0, 'a') + record_bytes(9, 1, 0, 'a') + record_bytes(5, 0, 18, 'a'), {1, 5, 9}},
        // The control header is no message record once messages follow it.
        {record_bytes(700, 0, 0, '\0') + record_bytes(3, 0, 0, 'a'), {3}},
        // Bytes that are no record behind the control header: the records stand in line with
        // the last 128 bytes, and "xw" (30584) is read as no number.
        {header_bytes() + "xw" + std::string(48, 'j') + record_bytes(40, 0, 18, 'a') + record_bytes(41, 0, 18, 'a'),
         {40, 41}},
        // A short tail: the last 128 bytes count, whatever they straddle.
        {header_bytes() + record_bytes(7, 0, 18, 'a') + std::string(50, 'z'), {0x6161}},
    };
    // One set read into again and again: nothing it held before stays, its highest number
    // neither.
    UsedNumbers used;
    // The highest number 16 bits can hold: if a reading left it in the set, or left the highest
    // number as it was, the first case would already fail.
    used.set(65535);
    for (const auto& c : cases) {
        test::TempDir dir;
        write_file("area/MESSAGE.CTL", c.contents);
        test::capture_status();
        ControlFile control = opened("area", ControlMode::append);
        GtControlRecord last = last_of(control);
        // The last record has been read before and is handed in, as it sets the line the others
        // are read in and its own number counts too.
        control.read_used_numbers(last, used);
        std::set<unsigned> read;
        for (unsigned n = 0; n < used.size(); ++n)
            if (used.test(n)) read.insert(n);
        EXPECT_EQ(read, c.used) << testing::PrintToString(c.contents);
        // A std::set is sorted, so its last element is the highest number expected.
        EXPECT_EQ(used.highest(), *c.used.rbegin()) << testing::PrintToString(c.contents);
        test::captured_status();
        // The position is at the end again: an appended record follows what the file held.
        append(control, last.bytes);
        control.close();
        EXPECT_EQ(read_file("area/MESSAGE.CTL"), c.contents + std::string(last.bytes.begin(), last.bytes.end()));
    }
}

// Opening succeeds for each length from 0 to 127, and it is the reading of the last record that
// gives nothing. The empty file is among them: with no NORVE.RCV beside it, it is not taken for an
// area cut off in its making.
TEST(ControlFile, ShorterThanOneRecordEndsWith99) {
    for (std::size_t length = 0; length < 128; ++length) {
        test::TempDir dir;
        write_file("area/MESSAGE.CTL", std::string(length, 'x'));
        test::capture_status();
        ControlFile control = opened("area", ControlMode::append);
        EXPECT_FALSE(control.read_last_record().has_value()) << length;
        test::captured_status();
    }
    // A failure becomes an exit code in two steps, ending_of and then exit_code_of, with no file
    // needed.
    EXPECT_EQ(exit_code_of(ending_of(AreaFailure::control_short)), exit_code::control_short);
}

// A new area's MESSAGE.CTL takes its name only whole: nothing of a temporary file stays.
TEST(ControlFile, ANewAreaAppearsWholeAndLeavesNothingElse) {
    test::TempDir dir;
    fs::create_directories("area");
    test::capture_status();
    ControlFile control = opened("area", ControlMode::append);
    const std::string shown = test::captured_status();
    EXPECT_EQ(shown, "Opening area/MESSAGE.CTL\nUnable to open area/MESSAGE.CTL\nCreated  area/MESSAGE.CTL\n"
                     "area/GTMSGS Created\n");
    EXPECT_EQ(last_of(control).number(), 0);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator("area")) names.insert(entry.path().filename().string());
    // Comparing the whole set of names catches a leftover under whatever name it has.
    EXPECT_EQ(names, (std::set<std::string>{"MESSAGE.CTL", "GTMSGS"}));
    EXPECT_EQ(read_file("area/MESSAGE.CTL"), header_bytes());
}

// What a cut at an area's making could leave is made whole; a short file of an area that holds
// messages, or without the import's NORVE.RCV beside it, is not.
TEST(ControlFile, AnAreaWhoseMakingWasCutOffIsMadeWholeAndNothingElse) {
    // An empty control file is completed when NORVE.RCV stands beside it and GTMSGS is missing or
    // empty. A complete header with no GTMSGS gets the folder even without NORVE.RCV. 60 bytes of
    // a header are neither, and stay.
    const struct {
        const char* what;
        std::string control;
        bool received;   // a NORVE.RCV beside it
        int gtmsgs;      // 0 missing, 1 empty, 2 holding a message file
        bool made_whole;
    } cases[] = {
        {"no bytes, an empty GTMSGS", "", true, 1, true},
        {"no bytes, no GTMSGS", "", true, 0, true},
        {"the header, no GTMSGS", header_bytes(), false, 0, true},
        {"no bytes, messages in GTMSGS", "", true, 2, false},
        {"no bytes, no NORVE.RCV", "", false, 1, false},
        {"part of a header", header_bytes().substr(0, 60), true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        write_file("area/MESSAGE.CTL", c.control);
        if (c.received) write_file("area/NORVE.RCV", "");
        if (c.gtmsgs > 0) fs::create_directories("area/GTMSGS");
        if (c.gtmsgs > 1) write_file("area/GTMSGS/00001.MES", "\x18SOM0\r\nHi\r\n");
        test::capture_status();
        ControlFile control = opened("area", ControlMode::append);
        test::captured_status();
        // Whether a last record can be read tells the outcome: a file made whole has 128 bytes,
        // while the others keep their 0 or 60.
        EXPECT_EQ(control.read_last_record().has_value(), c.made_whole);
        if (c.made_whole) {
            EXPECT_EQ(read_file("area/MESSAGE.CTL"), header_bytes());
            EXPECT_TRUE(fs::is_directory("area/GTMSGS"));
        } else {
            // A file that is not made whole must keep its bytes, so that nothing is written over
            // an area that may hold messages.
            EXPECT_EQ(read_file("area/MESSAGE.CTL"), c.control);
        }
    }
}

TEST(ControlFile, GtmsgsInTheWayEndsWith16AndTheNextOpeningWorks) {
    // The folder is in the way in lower case too, as names in an area are matched in any letter
    // case.
    for (const char* existing : {"GTMSGS", "gtmsgs"}) {
        test::TempDir dir;
        // GTMSGS without a MESSAGE.CTL: the opening writes the new control file first and then
        // fails on the folder. That leaves a complete area behind, which is why the second opening
        // succeeds.
        fs::create_directories(fs::path("area") / existing);
        test::capture_status();
        ControlFile failed;
        const std::optional<AreaFailure> failure = open_control_file("area", ControlMode::append, failed).failure;
        test::captured_status();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(exit_code_of(ending_of(*failure)), exit_code::gtmsgs_create);
        // Closed before the next opening, because an area whose control file is still open is
        // refused as in use.
        failed.close();
        EXPECT_EQ(read_file("area/MESSAGE.CTL"), header_bytes());
        test::capture_status();
        ControlFile control = opened("area", ControlMode::append);
        EXPECT_EQ(last_of(control).number(), 0);
        // One line only: the second opening finds everything in place and creates nothing.
        EXPECT_EQ(test::captured_status(), "Opening area/MESSAGE.CTL\n");
    }
}

TEST(ControlFileDeathTest, UnopenableEndsWith20AndStaysAsItWas) {
    for (ControlMode mode : {ControlMode::append, ControlMode::update}) {
        test::TempDir dir;
        // A directory where the file should be; a read-only file; an area that is not there.
        fs::create_directories("dir/MESSAGE.CTL");
        write_file("ro/MESSAGE.CTL", header_bytes());
        // Permission bits do not hold root back, so the openings below run in a child that gives
        // up root. The folders are opened to everyone so that this child can reach them and is
        // stopped by the file itself.
        fs::permissions("ro/MESSAGE.CTL", fs::perms::owner_read | fs::perms::group_read |
                                              fs::perms::others_read);
        test::open_to_everyone(dir.path());
        test::open_to_everyone("ro");
        for (const char* area : {"dir", "ro", "missing"}) {
            // The failure's exit code, from a child that is not root.
            EXPECT_EXIT(
                {
                    test::give_up_root();
                    ControlFile control;
                    const std::optional<AreaFailure> failure = open_control_file(area, mode, control).failure;
                    std::exit(failure ? exit_code_of(ending_of(*failure)) : 0);
                },
                testing::ExitedWithCode(exit_code::control_file), "")
                << area;
        }
        // Checked in the parent after the children have ended: what they did to the disk would
        // stay, though their memory is gone. A refused opening must not leave a GTMSGS or a new
        // area folder either.
        EXPECT_TRUE(fs::is_directory("dir/MESSAGE.CTL"));
        EXPECT_EQ(read_file("ro/MESSAGE.CTL"), header_bytes());
        EXPECT_FALSE(fs::exists("ro/GTMSGS"));
        EXPECT_FALSE(fs::exists("missing"));
    }
}

// Opening an area writes no text: it says what happened, in order, and the run reports it.
TEST(ControlFile, OpeningSaysWhatHappenedAndWritesNothing) {
    // The states an opening can meet: existing has the control file and GTMSGS, fresh just the
    // area's folder, link a symbolic link in place of MESSAGE.CTL, and held a control file that
    // another ControlFile has open.
    enum Setup { existing, fresh, link, held };
    const struct {
        Setup setup;
        FileEvents events;
        std::optional<AreaFailure> failure;
    } cases[] = {
        {existing, {{Happened::opening, "area/MESSAGE.CTL"}}, std::nullopt},
        {fresh,
         {{Happened::opening, "area/MESSAGE.CTL"},
          {Happened::not_opened, "area/MESSAGE.CTL"},
          {Happened::created, "area/MESSAGE.CTL"},
          {Happened::folder_created, "area/GTMSGS"}},
         std::nullopt},
        {link, {{Happened::opening, "area/MESSAGE.CTL"}, {Happened::link_refused, "area/MESSAGE.CTL"}},
         AreaFailure::control_file},
        {held, {{Happened::opening, "area/MESSAGE.CTL"}, {Happened::in_use, "area"}}, AreaFailure::busy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.setup));
        test::TempDir dir;
        fs::create_directories("area");
        if (c.setup != fresh) {
            // The link's target holds a proper control header, so the refusal can only come from
            // the link and not from the contents.
            write_file(c.setup == link ? "elsewhere" : "area/MESSAGE.CTL", header_bytes());
            fs::create_directories("area/GTMSGS");
        }
        // A relative link is resolved from the folder it stands in, so ../elsewhere is the file
        // written above, next to area.
        if (c.setup == link) fs::create_symlink("../elsewhere", "area/MESSAGE.CTL");
        // Declared outside the if so that it stays open until the end of the round, past the
        // second opening. Its own opening reports text, so the capture starts after it.
        ControlFile holder;
        if (c.setup == held) holder = opened("area", ControlMode::append);
        test::capture_status();
        ControlFile control;
        const AreaOpening opening = open_control_file("area", ControlMode::append, control);
        EXPECT_EQ(test::captured_status(), "");
        EXPECT_EQ(opening.events, c.events);
        EXPECT_EQ(opening.failure, c.failure);
    }
}

TEST(ControlFile, OtherLetterCaseIsFound) {
    test::TempDir dir;
    write_file("area/message.ctl", header_bytes() + record_bytes(42, 0, 0, 'q'));
    test::capture_status();
    ControlFile control = opened("area", ControlMode::append);
    EXPECT_EQ(last_of(control).number(), 42);
    EXPECT_EQ(test::captured_status(), "Opening area/message.ctl\n");
    // The path keeps the letter case found on the disk, and no second control file in capitals may
    // appear beside it.
    EXPECT_EQ(control.path(), "area/message.ctl");
    EXPECT_FALSE(fs::exists("area/MESSAGE.CTL"));
}

TEST(ControlFile, UpdateModeMarksCandidatesInPlace) {
    test::TempDir dir;
    const std::string records[] = {
        header_bytes(),
        record_bytes(1, 0, 18, 'a'),  // exchanged already
        record_bytes(2, 0, 3, 'b'),
        record_bytes(3, 1, 0, 'c'),  // lead byte set
        record_bytes(4, 0, 17, 'd'),
    };
    std::string contents;
    for (const auto& r : records) contents += r;
    // Ten bytes behind the last record are too few for another: read_record must end there, and
    // the marking must leave them alone.
    write_file("area/MESSAGE.CTL", contents + "short tail");

    ControlFile control = opened("area", ControlMode::update);
    // Index 0 is the control header, so the messages start at 1.
    control.seek_record(1);
    GtControlRecord record;
    std::string numbers_read;
    // The index has to move in step with read_record, since mark_exchanged writes to the record at
    // the index it is given. Marking happens between two reads, and the next read must still give
    // the following record, as the numbers 1234 show.
    for (std::uint32_t index = 1; control.read_record(record); ++index) {
        numbers_read += std::to_string(record.number());
        if (is_export_candidate(record)) control.mark_exchanged(index, record);
    }
    control.close();
    EXPECT_EQ(numbers_read, "1234");
    // Just two bytes may differ: the status of records 2 and 4, at 2 * 128 + 119 = 375 and 4 * 128
    // + 119 = 631. Record 1 already has 18, and record 3 is no candidate because of its lead byte.
    contents[2 * 128 + 119] = 18;
    contents[4 * 128 + 119] = 18;
    EXPECT_EQ(read_file("area/MESSAGE.CTL"), contents + "short tail");
}

}  // namespace
}  // namespace norve
