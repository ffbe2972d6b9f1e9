// The settling of an import cut off, over a disk in memory: an import is written whole by the
// area writer, then cut as a kill or a power cut could leave it (MESSAGE.CTL shorter, the tail
// of a message file never written, records of NUL bytes), and settled. What is noted as
// received is just what stands whole, and what is cut off leaves no bytes behind; with a disk
// that fails at each of its calls in turn, nothing that does not stand whole is noted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "stores/gt_area.hpp"
#include "stores/import_settling.hpp"
#include "stores/received_file.hpp"
#include "support/area_parts.hpp"
#include "support/fake_disk.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

namespace fs = std::filesystem;
using test::area;
using test::control_path;
using test::FakeDisk;
using test::Import;
using Bytes = FakeDisk::Bytes;

const std::string received_path = "area/NORVE.RCV";

Bytes host_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void put_host_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   static_cast<std::streamsize>(bytes.size()));
}

// An area on the host whose MESSAGE.CTL (its control header) names the area to NORVE.RCV,
// and the same area on a disk in memory, where the writer wrote an import of `import`:
// the disk's files and NORVE.RCV with the import's notes, as the writer left them.
struct Written {
    std::map<std::string, Bytes> files;
    Bytes received;
};

Written write_import(const Import& import) {
    fs::create_directories("area/GTMSGS");
    put_host_bytes(control_path, Bytes(block_size, 0));
    FakeDisk disk;
    disk.put(control_path, Bytes(block_size, 0));
    ControlFile control(control_path, std::move(*File::open_existing(control_path, Access::append)), block_size);
    ReceivedFile received(area, control);
    received.log().begin_import(block_size);
    EXPECT_TRUE(received.save(true));
    {
        AreaWriter writer(disk, control, std::string(area), received);
        for (const AreaWriter::Part& part : import.parts)
            writer.submit(AreaWriter::Part{part.file_number, part.first_of_file, part.records, part.fingerprints,
                                           part.text, part.ends_in_message, {}});
        EXPECT_FALSE(writer.finish());
    }
    return {disk.all(), host_bytes(received_path)};
}

struct Outcome {
    std::set<std::uint64_t> received;  // fingerprints noted as received
    std::size_t records = 0;           // behind the control header
    Settled settled;
};

// Settles the cut-off import on a disk holding `files`, the notes as written; fail_at: the
// disk's call that fails.
Outcome settle(const std::map<std::string, Bytes>& files, const Bytes& notes, std::size_t messages,
               FakeDisk& disk, std::optional<std::uint64_t> fail_at = std::nullopt) {
    for (const auto& [path, bytes] : files) disk.put(path, bytes);
    put_host_bytes(received_path, notes);
    ControlFile control(control_path, std::move(*File::open_existing(control_path, Access::append)),
                        static_cast<std::int64_t>(files.at(control_path).size()));
    ReceivedFile received(area, control);
    EXPECT_TRUE(received.log().importing());
    disk.fail_call(fail_at);
    Outcome outcome;
    outcome.settled = settle_import(disk, control, area, received, true);
    disk.fail_call(std::nullopt);
    for (std::uint64_t fingerprint = 1; fingerprint <= messages; ++fingerprint)
        if (received.log().contains(fingerprint)) outcome.received.insert(fingerprint);
    outcome.records = disk.bytes_of(control_path)->size() / block_size - 1;
    return outcome;
}

// Message i (from 0) stands whole on the disk: its record, and its text as written.
bool stands_whole(const FakeDisk& disk, const Import& import, std::size_t i) {
    const Bytes control = *disk.bytes_of(control_path);
    if (control.size() < (i + 2) * block_size) return false;
    if (!std::equal(import.records.begin() + static_cast<std::ptrdiff_t>(i * block_size),
                    import.records.begin() + static_cast<std::ptrdiff_t>((i + 1) * block_size),
                    control.begin() + static_cast<std::ptrdiff_t>((i + 1) * block_size)))
        return false;
    const auto [file, end] = import.message_ends[i];
    const std::optional<Bytes> text = disk.bytes_of(test::message_path(file));
    const Bytes& expected = import.files.at(file);
    return text && text->size() >= end && std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(end), text->begin());
}

// 25 messages over three message files, one of them in three parts.
const Import& the_import() {
    static const Import import = test::import_of({300, 20, 5, 300'000, 40, 1, 2, 3, 4, 5, 600, 7, 8, 9, 10, 11, 12,
                                                  13, 14, 15, 16, 17, 18, 19, 20},
                                                 128 * 1024);
    return import;
}

TEST(ImportSettling, KeepsWhatStandsWholeAndCutsTheRestAway) {
    test::TempDir dir;
    const Import& import = the_import();
    const std::size_t messages = import.message_ends.size();
    const Written written = write_import(import);
    auto cut_control = [&](std::size_t records, bool as_nul) {
        std::map<std::string, Bytes> files = written.files;
        Bytes& control = files[control_path];
        if (as_nul) std::fill(control.begin() + static_cast<std::ptrdiff_t>((records + 1) * block_size), control.end(), 0);
        else control.resize((records + 1) * block_size);
        return files;
    };
    const std::map<std::string, Bytes> text_lost = [&] {
        // Message 14's text never reached the disk, its file's length did.
        std::map<std::string, Bytes> files = written.files;
        Bytes& file = files[test::message_path(2)];
        const std::size_t start = import.message_ends[13].second;
        std::fill(file.begin() + static_cast<std::ptrdiff_t>(start), file.end(), 0);
        return files;
    }();
    const struct {
        const char* what;
        std::map<std::string, Bytes> files;
        std::size_t whole;
    } cases[] = {
        {"all written", written.files, messages},
        {"killed after 12 records", cut_control(12, false), 12},
        {"killed after the record of the message in parts", cut_control(4, false), 4},
        {"the records behind 7 never written", cut_control(7, true), 7},
        {"a message file's tail never written", text_lost, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisk disk;
        const Outcome outcome = settle(c.files, written.received, messages, disk);
        EXPECT_EQ(outcome.records, c.whole);
        EXPECT_EQ(outcome.received.size(), c.whole);
        for (std::size_t i = 0; i < c.whole; ++i) EXPECT_TRUE(stands_whole(disk, import, i)) << i;
        // Nothing of the messages cut off stays: each file ends with the last whole message in
        // it, or holds nothing.
        for (const auto& [file, expected] : import.files) {
            std::size_t keep = 0;
            for (std::size_t i = 0; i < c.whole; ++i)
                if (import.message_ends[i].first == file) keep = import.message_ends[i].second;
            EXPECT_EQ(disk.bytes_of(test::message_path(file)).value_or(Bytes{}).size(), keep) << test::message_path(file);
        }
        EXPECT_TRUE(outcome.settled.saved);
    }
}

TEST(ImportSettling, AFailureAtAnyCallNotesNothingThatDoesNotStandWhole) {
    test::TempDir dir;
    const Import& import = the_import();
    const std::size_t messages = import.message_ends.size();
    const Written written = write_import(import);
    std::map<std::string, Bytes> files = written.files;
    files[control_path].resize(18 * block_size);  // 17 records
    std::fill(files[test::message_path(2)].begin() + static_cast<std::ptrdiff_t>(import.message_ends[13].second),
              files[test::message_path(2)].end(), 0);
    FakeDisk clean;
    const Outcome whole = settle(files, written.received, messages, clean);
    ASSERT_EQ(whole.received.size(), 14u);
    const std::uint64_t calls = clean.calls();
    ASSERT_GT(calls, 5u);
    for (std::uint64_t call = 0; call < calls; ++call) {
        SCOPED_TRACE("failing call " + std::to_string(call));
        FakeDisk disk;
        const Outcome outcome = settle(files, written.received, messages, disk, call);
        for (std::uint64_t fingerprint : outcome.received) EXPECT_TRUE(stands_whole(disk, import, fingerprint - 1)) << fingerprint;
        EXPECT_LE(outcome.received.size(), 14u);
    }
}

}  // namespace
}  // namespace norve
