// The area writer over a disk in memory: parts of many megabytes (past what its queue holds),
// a disk that takes every write in part, and one that fails at each of its calls in turn. What
// stays is always what a full disk leaves: whole records, a prefix of those written; texts up
// to a message's end, a prefix of the messages; at most the record of the message whose text
// did not go beyond them; and the failure reported. A writer that would hang fails the test at
// a deadline instead.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "import/area_writer.hpp"
#include "stores/gt_area.hpp"
#include "stores/message_file.hpp"
#include "stores/received_file.hpp"
#include "support/area_parts.hpp"
#include "support/fake_disk.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

using test::area;
using test::control_path;
using test::FakeDisk;
using test::Import;
using test::import_of;
using test::message_path;
using Bytes = FakeDisk::Bytes;

struct Outcome {
    std::optional<AreaWriter::Failure> failure;
    std::uint64_t written = 0;
};

// Runs the writer over the parts on the disk, which holds MESSAGE.CTL's header, under a
// deadline of the test's own.
Outcome write(FakeDisk& disk, const Import& import) {
    disk.put(control_path, Bytes(block_size, 0));
    if (!import.existing.empty()) disk.put(message_path(1), import.existing);
    auto run = std::async(std::launch::async, [&] {
        ControlFile control(control_path, File{}, block_size);
        ReceivedFile received(area, control);
        AreaWriter writer(disk, control, std::string(area), received);
        for (const AreaWriter::Part& part : import.parts) {
            AreaWriter::Part copy{part.file_number, part.first_of_file, part.records, part.fingerprints,
                                  part.text,        part.ends_in_message, {}};
            writer.submit(std::move(copy));
        }
        Outcome outcome;
        outcome.failure = writer.finish();
        outcome.written = writer.messages_written();
        return outcome;
    });
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "the area writer did not end\n");
        std::_Exit(1);
    }
    return run.get();
}

Bytes prefix(const Bytes& bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)); }

// What the disk holds is what a full disk leaves; texts whole: how many messages stand whole.
std::size_t expect_full_disk_leavings(const FakeDisk& disk, const Import& import, const Outcome& outcome) {
    const Bytes control = disk.bytes_of(control_path).value_or(Bytes{});
    EXPECT_GE(control.size(), block_size);
    EXPECT_EQ(control.size() % block_size, 0u);
    const std::size_t records = control.size() / block_size - 1;
    Bytes written(block_size, 0);
    written.insert(written.end(), import.records.begin(),
                   import.records.begin() + static_cast<std::ptrdiff_t>(std::min(records * block_size, import.records.size())));
    EXPECT_EQ(control, written);
    // Messages stand whole from the first on; the file of the first that does not holds the
    // texts before it, and every file after it nothing.
    std::size_t whole = 0;
    for (; whole < import.message_ends.size(); ++whole) {
        const auto [file, end] = import.message_ends[whole];
        const std::optional<Bytes> on_disk = disk.bytes_of(message_path(file));
        if (!on_disk || on_disk->size() < end) break;
    }
    for (const auto& [file, expected] : import.files) {
        const Bytes on_disk = disk.bytes_of(message_path(file)).value_or(Bytes{});
        std::size_t should = file == 1 ? import.kept : 0;
        for (std::size_t m = 0; m < whole; ++m)
            if (import.message_ends[m].first == file) should = import.message_ends[m].second;
        // One that could not be opened for appending stays as it was.
        if (file == 1 && whole == 0 && on_disk == import.existing) continue;
        EXPECT_EQ(on_disk.size(), should) << message_path(file) << " with " << whole << " messages whole";
        EXPECT_EQ(on_disk, prefix(expected, std::min(should, expected.size()))) << message_path(file);
    }
    EXPECT_TRUE(records == whole || records == whole + 1) << records << " records, " << whole << " texts";
    EXPECT_EQ(outcome.written, whole);
    return whole;
}

TEST(AreaWriterOnAFakeDisk, LargePartsAndWritesTakenInPartLeaveEverythingAsWritten) {
    test::TempDir dir;
    std::filesystem::create_directory(std::string(area));
    // Messages of up to 5 MB in parts of 3 MB, past the queue's byte limit, among short ones.
    const std::vector<std::size_t> lengths = {5'000'000, 10, 2'500'000, 700, 0, 3'100'000, 40'000, 1, 1'200'000,
                                              9,         8,  1'500'000, 3,   4'000'000, 2};
    const Import import = import_of(lengths, 3'000'000);
    for (std::size_t most : {std::numeric_limits<std::size_t>::max(), std::size_t{4093}}) {
        SCOPED_TRACE(most);
        FakeDisk disk;
        disk.set_most_per_write(most);
        const Outcome outcome = write(disk, import);
        EXPECT_FALSE(outcome.failure);
        EXPECT_EQ(expect_full_disk_leavings(disk, import, outcome), lengths.size());
    }
    // A disk that takes one byte a write.
    const Import small = import_of({300, 20, 0, 5000, 1, 1, 1, 1, 1, 1, 1, 1}, 2000);
    FakeDisk disk;
    disk.set_most_per_write(1);
    const Outcome outcome = write(disk, small);
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(expect_full_disk_leavings(disk, small, outcome), 12u);
}

TEST(AreaWriterOnAFakeDisk, AFailureAtAnyCallIsReportedAndLeavesWhatAFullDiskLeaves) {
    test::TempDir dir;
    std::filesystem::create_directory(std::string(area));
    const std::string earlier = "\x18SOM0\r\nan earlier import\r\n\x1a";
    const Bytes earlier_bytes(earlier.begin(), earlier.end());
    // Three message files, the first begun by an earlier import, a message in three parts,
    // writes taken in part: written by the writer's threads. Then conferences of a few parts,
    // which the converting thread writes at the end: one part, and four of two files.
    std::vector<Import> imports;
    imports.push_back(import_of({100, 300'000, 5, 70'000, 0, 1, 2, 3, 4, 5, 600, 20'000, 900'000, 7, 8, 9, 10, 11, 12,
                                 13, 14, 15},
                                128 * 1024, earlier_bytes));
    imports.push_back(import_of({100, 0, 7}, 128 * 1024, earlier_bytes));
    imports.push_back(import_of({60'000, 5, 3, 2, 1, 1, 1, 1, 1, 1, 50'000, 4}, 40'000));
    for (std::size_t which = 0; which < imports.size(); ++which) {
        const Import& import = imports[which];
        const std::size_t messages = import.message_ends.size();
        SCOPED_TRACE("conference " + std::to_string(which) + " of " + std::to_string(import.parts.size()) + " parts");
        FakeDisk clean;
        clean.set_most_per_write(50'000);
        const Outcome done = write(clean, import);
        ASSERT_FALSE(done.failure);
        EXPECT_EQ(expect_full_disk_leavings(clean, import, done), messages);
        const std::uint64_t calls = clean.calls();
        ASSERT_GT(calls, 5u);
        for (std::uint64_t call = 0; call < calls; ++call) {
            SCOPED_TRACE("failing call " + std::to_string(call));
            FakeDisk disk;
            disk.set_most_per_write(50'000);
            disk.fail_call(call);
            const Outcome outcome = write(disk, import);
            ASSERT_TRUE(outcome.failure);
            EXPECT_TRUE(outcome.failure->path == control_path || outcome.failure->path.starts_with("area/GTMSGS/"))
                << outcome.failure->path;
            EXPECT_LT(expect_full_disk_leavings(disk, import, outcome), messages);
        }
    }
}

}  // namespace
}  // namespace norve
