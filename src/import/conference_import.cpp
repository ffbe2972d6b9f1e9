/*
 * Turns one conference's messages, handed in one by one, into GT records and texts, passing over
 * those that take no number. convert and close_writing need an open_area that succeeded, as they
 * reach through the optionals it fills. Storing can lag behind converting, so a disk failure may
 * surface only at a later message or in close_writing, where finish turns it into the run's
 * ending.
 */
#include "import/conference_import.hpp"

#include <cstdio>

#include "config/status_log.hpp"
#include "host/disk.hpp"
#include "host/host_error.hpp"
#include "import/message_fields.hpp"
#include "import/message_fingerprint.hpp"
#include "import/message_walk.hpp"
#include "stores/message_numbering.hpp"

namespace norve {
namespace {

constexpr std::uint32_t highest_number = 0xFFFF;

}  // namespace

std::optional<RunEnding> ConferenceImport::open_area() {
    if (std::optional<RunEnding> ending = area_.open()) return ending;
    record_ = area_.last_record();
    // Built only after area_.open() succeeded: received() refers to nothing before that.
    writer_.emplace(host_disk(), area_.control(), std::string(entry_.area_dir.view()), area_.received());
    parts_.emplace(*writer_, tagline_);
    return std::nullopt;
}

Converted ConferenceImport::convert(std::uint32_t block, QwkHeader header, std::int16_t count,
                                    std::span<const std::uint8_t> text) {
    // A text shorter than count calls for means the file ended in it; the message is still
    // handled, and the scan ends after it.
    const Scan after = text.size() == text_size(count) ? Scan::goes_on : Scan::ends;
    if (!is_message(header)) {
        ++(is_vote(header) ? votes_ : killed_);
        return after;
    }
    const std::uint64_t fingerprint = message_fingerprint(entry_.bbs_id.view(), header, text);
    if (area_.received().log().contains(fingerprint)) {
        ++passed_over_;
        return after;
    }
    if (writer_->failed()) {
        if (std::optional<RunEnding> ending = finish()) return *ending;
        return Scan::ends;
    }
    MessageNumbering& numbering = area_.numbering();
    if (numbering.next() == MessageNumbering::used_up) {
        // Finished first, so that a disk failure met here is returned ahead of the used-up
        // numbers.
        if (std::optional<RunEnding> ending = finish()) return *ending;
        status_and_log("\nMessage numbers of %s are used up at %u: nothing more can be imported there\n",
                       entry_.area_dir.c_str(), static_cast<unsigned>(highest_number));
        return RunEnding::numbers_used_up;
    }
    const auto number = static_cast<std::uint16_t>(numbering.next());
    // Sections are looked up by the header block's byte offset, widened to 64 bits before the
    // product can overflow.
    const HeaderFields* section =
        headers_ != nullptr ? headers_->find(static_cast<std::uint64_t>(block) * block_size) : nullptr;
    const StoredText stored = fill_message_record(header, text, section, number, record_);
    parts_->add(record_, fingerprint, stored);
    ++imported_;
    marks_.show_up_to(writer_->messages_written());
    numbering.take();
    return after;
}

std::optional<RunEnding> ConferenceImport::close_writing(std::optional<RunEnding> met) {
    // An ending in met comes from convert, which returns one only after finish, so its trouble is
    // not reported twice.
    if (!met) met = finish();
    if (area_.received().notes_lost()) area_.tell_unsaved();
    area_.received().log().pause_lookups();
    if (met) area_.let_go();
    return met;
}

std::optional<RunEnding> ConferenceImport::finish() {
    // Must come before the writer's finish, which waits only for parts already queued.
    parts_->hand_over();
    std::optional<AreaWriter::Failure> failure = writer_->finish();
    marks_.show_up_to(writer_->messages_written());
    if (!failure) return std::nullopt;
    switch (failure->what) {
    case AreaWriter::Trouble::create:
        if (!failure->link.empty()) status_printf("%s\n", link_refused_text(failure->link).c_str());
        status_printf("Unable to Create Message File: %s", failure->path.c_str());
        break;
    case AreaWriter::Trouble::text:
        status_and_log("Unable to write Message File: %s\n", failure->path.c_str());
        break;
    case AreaWriter::Trouble::control:
        status_and_log("Unable to write %s\n", failure->path.c_str());
        return RunEnding::control_file;
    }
    return RunEnding::message_file_failed;
}

}  // namespace norve
