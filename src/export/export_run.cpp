// The export run. Each area's MESSAGE.CTL is read from the record that its mark file names;
// every candidate record is marked exchanged before its text is looked up, so a message whose
// text cannot be found is never tried again and cannot block the later ones. The marks reach
// the file once the messages' replies are on disk, so that none is lost on the way.
#include "export/export_run.hpp"

#include <algorithm>

#include "config/file_report.hpp"
#include "config/status_log.hpp"
#include "export/export_mark.hpp"
#include "stores/area_ending.hpp"

namespace norve {
namespace {

// The first record that can be a message; record 0 is the control header.
constexpr std::uint16_t first_message_record = 1;

// How many marks may wait for their replies to be put on the disk: each sync of the reply file
// lets that many be written.
constexpr std::size_t most_waiting_marks = 16384;

// The mark names the record before the last one exported: number - 1 where numbers are record
// indexes, and never a record past the one just read, so that an area whose numbers have run
// ahead of its records (GT's own numbering after a purge, say) still has its next messages found.
std::uint16_t resume_record_after(const GtControlRecord& record, std::uint32_t index) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(record.number(), index) - 1);
}

}  // namespace

// The message files of an area are opened from its GTMSGS folder, held open for the area's
// scan, rather than each by its path from the area's directory.
bool ExportRun::message_file_opened(std::string_view area_dir, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return message_file_.open(path, area_dir);
    const std::string_view folder_path = std::string_view(path).substr(0, slash);
    if (!folder_ || folder_path_ != folder_path || folder_area_dir_ != area_dir) {
        folder_path_ = folder_path;
        folder_area_dir_ = area_dir;
        folder_ = Folder::open_beneath(area_dir, folder_path).as_optional();
        // Opened by its path, the file tells what stood in the way.
        if (!folder_) return message_file_.open(path, area_dir);
    }
    return message_file_.open(*folder_, std::string_view(path).substr(slash + 1), path);
}

// Opens the message file that holds the message and leaves it just behind its marker line.
// When it cannot: the line of the window, and the ending.
std::optional<RunEnding> ExportRun::find_message_text(std::string_view area_dir, std::uint16_t number) {
    const MessageLocation where = message_location(number);
    const bool same_file = message_file_.is_open() && opened_this_run_ && open_area_dir_ == area_dir &&
                           open_file_number_ == where.file_number;
    if (message_file_.is_open()) {
        status_printf("Closing %s\n", message_file_.path().c_str());
        if (!same_file) message_file_.close();
    }
    if (!same_file) {
        std::string path = message_names_.path_of(area_dir, where.file_number);
        open_area_dir_ = area_dir;
        open_file_number_ = where.file_number;
        opened_this_run_ = true;
        if (!message_file_opened(area_dir, path)) {
            if (!message_file_.link().empty()) report({Happened::link_refused, message_file_.link()});
            else report({Happened::not_opened, path});
            return RunEnding::message_file_missing;
        }
    }
    if (!message_file_.find_marker(where.slot)) {
        status_printf("%s SOM%1u message not found...", message_file_.path().c_str(),
                      static_cast<unsigned>(where.slot));
        status_printf("\n");
        return RunEnding::marker_missing;
    }
    return std::nullopt;
}

void ExportRun::write_marks(ControlFile& control, ExportMark& mark) {
    const std::int64_t on_disk = reply_->on_disk();
    if (waiting_.empty() || waiting_.front().reply_end > on_disk) return;
    while (!waiting_.empty() && waiting_.front().reply_end <= on_disk) {
        WaitingMark& waiting = waiting_.front();
        control.mark_exchanged(waiting.index, waiting.record);
        mark.set_resume_record(waiting.resume_record);
        waiting_.pop_front();
    }
    control.flush_marks();
    marks_written_ = true;
}

std::optional<RunEnding> ExportRun::scan_area(const ConferenceEntry& entry, ControlFile& control, ExportMark& mark) {
    std::uint32_t index = std::max(mark.resume_record(), first_message_record);
    control.seek_record(index);
    GtControlRecord record;
    for (; control.read_record(record) && reply_->writable(); ++index) {
        if (!is_export_candidate(record)) continue;
        // Marked before its text is looked up: a message whose text is missing is not tried
        // again, and cannot stop every later export.
        record.set_status(status_exchanged);
        if (std::optional<RunEnding> ending = find_message_text(entry.area_dir.view(), record.number())) {
            control.mark_exchanged(index, record);
            control.flush_marks();
            marks_written_ = true;
            return ending;
        }
        reply_->write_message(record, entry.conference_number, message_file_);
        waiting_.push_back({index, record, reply_->whole_end(), resume_record_after(record, index)});
        if (waiting_.size() >= most_waiting_marks) reply_->sync();
        write_marks(control, mark);
    }
    return std::nullopt;
}

std::optional<RunEnding> ExportRun::export_conference(const ConferenceEntry& entry, bool new_board) {
    // The board's reply packet first, the area after: two runs take the locks in one order.
    // A board whose packet another run holds is given up.
    if (new_board && !reply_->write_first_block()) {
        reply_.reset();
        return RunEnding::locked;
    }
    MarkFile mark = MarkFile::open(entry.area_dir.view());
    ControlFile control;
    const AreaOpening opening = open_control_file(entry.area_dir.view(), ControlMode::update, control);
    report(opening.events);
    if (opening.failure) return ending_of(*opening.failure);
    status_and_log("\nExtracting Mail for Export to %s Conference No. %d\n", entry.bbs_id.c_str(),
                   static_cast<int>(entry.conference_number));
    // Nothing is marked exchanged while the reply file cannot take it, and a message's mark
    // reaches MESSAGE.CTL only once its reply is on the disk whole.
    marks_written_ = false;
    const std::optional<RunEnding> ending = scan_area(entry, control, mark.mark());
    reply_->sync();
    write_marks(control, mark.mark());
    // Marks still waiting belong to replies the disk did not take: those messages stay new.
    waiting_.clear();
    // The marks are on the disk before the reply file can go, or the run end.
    if (marks_written_ && !control.file().sync())
        status_and_log("Unable to write %s\n", control.path().c_str());
    if (ending) return ending;
    mark.write();
    mark.close();
    status_printf("Closing %s\n", control.path().c_str());
    control.close();
    return std::nullopt;
}

// Finishes the board under way, as the end of the board would: its reply file, which holds
// only whole messages, is packed.
void ExportRun::finish_board() {
    if (!reply_) return;
    if (!reply_->finish()) reply_kept_ = true;
    reply_.reset();
}

RunEnding ExportRun::run(const GlobalSettings& settings, ConfigFile& config) {
    reply_kept_ = false;
    reply_.reset();
    opened_this_run_ = false;
    folder_.reset();
    ConferenceEntry entry;
    std::optional<RunEnding> fatal;
    while (!fatal && config.next_conference(ListEnd::at_end_of_file, entry)) {
        const bool new_board = !reply_ || entry.bbs_id.view() != reply_->bbs_id();
        if (new_board) {
            finish_board();
            status_and_log("\nProcessing New BBS %s\n", entry.bbs_id.c_str());
            reply_.emplace(entry.bbs_id.view(), settings.reply_dir.view(), settings.tagline);
        }
        fatal = export_conference(entry, new_board);
    }
    finish_board();
    if (fatal) return *fatal;
    return reply_kept_ ? RunEnding::reply_kept : RunEnding::finished;
}

}  // namespace norve
