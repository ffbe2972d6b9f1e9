#pragma once
// One conference line's scan into its area (ImportArea). The messages are converted here and
// handed, a message file at a time, to an AreaWriter (MessageParts), which puts them on the disk
// meanwhile. A message's progress mark is shown once it stands in its message file. Once
// written, the area is put on the disk and its NORVE.RCV settled (ImportArea::settle), which
// may run on another thread.
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "config/config_file.hpp"
#include "config/run_ending.hpp"
#include "import/area_writer.hpp"
#include "import/import_area.hpp"
#include "import/message_parts.hpp"
#include "import/progress_marks.hpp"
#include "stores/gt_record.hpp"
#include "stores/headers_dat.hpp"
#include "stores/qwk_header.hpp"

namespace norve {

// Where a conference's scan goes after a message: on to the next, or to its end (the file ended
// in the message's text); or the ending the import met, which cannot go on.
enum class Scan { goes_on, ends };
using Converted = std::variant<Scan, RunEnding>;

class ConferenceImport {
public:
    // headers: the packet's HEADERS.DAT, or null; tagline: what closes every message.
    ConferenceImport(const ConferenceEntry& entry, const HeadersDat* headers, const Tagline& tagline)
        : entry_(entry), headers_(headers), tagline_(tagline), area_(entry_.area_dir.view()) {}

    // Opens the area; the ending when it cannot be used.
    std::optional<RunEnding> open_area();

    // Converts the message whose header is block number `block`. The scan ends when the file
    // ended in its text, or with the ending the import met (the writing is finished then). A
    // vote is counted and passed over: it takes no number and leaves nothing in the area; so is
    // a message killed where it came from, and one the area has received already.
    Converted convert(std::uint32_t block, QwkHeader header, std::int16_t count, std::span<const std::uint8_t> text);

    // Everything written and the message files closed, after a scan that met the ending `met`
    // or none; the ending met, or the one when the disk did not take everything (the area is
    // let go then: what the failure left is settled by the next import of the area). No
    // message is looked up in the area's record any more.
    std::optional<RunEnding> close_writing(std::optional<RunEnding> met);

    // After close_writing: the area, to be settled (ImportArea::settle).
    ImportArea& area() { return area_; }

    const ConferenceEntry& entry() const { return entry_; }

    long imported() const { return imported_; }
    long passed_over() const { return passed_over_; }
    long votes() const { return votes_; }
    long killed() const { return killed_; }

private:
    // Waits for the writer and shows the marks of what it opened; the ending when the disk did
    // not take everything.
    std::optional<RunEnding> finish();

    const ConferenceEntry entry_;  // a copy: the area may be settled after the next line is read
    const HeadersDat* headers_;
    const Tagline& tagline_;
    ImportArea area_;
    // The record of the message converted last (at first the area's last record): the next
    // message's record begins as it.
    GtControlRecord record_;
    std::optional<AreaWriter> writer_;
    std::optional<MessageParts> parts_;  // handed to writer_
    ProgressMarks marks_;
    long imported_ = 0;
    long passed_over_ = 0;
    long votes_ = 0;
    long killed_ = 0;
};

}  // namespace norve
