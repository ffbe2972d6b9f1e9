// The export run. Each area's MESSAGE.CTL is read from the record that its mark file names;
// every candidate record is marked exchanged before its text is looked up, so a message whose
// text cannot be found is never tried again and cannot block the later ones. The marks reach
// the file once the messages' replies are on disk, so that none is lost on the way.
#include "export/export_run.hpp"

#include <algorithm>
#include <deque>

#include "config/channels.hpp"
#include "config/run_frame.hpp"
#include "driver/fatal.hpp"
#include "export/export_mark.hpp"
#include "export/reply_writer.hpp"
#include "stores/gt_area.hpp"
#include "stores/message_file.hpp"

namespace norve {
namespace {

// The first record that can be a message; record 0 is the control header.
constexpr std::uint16_t first_message_record = 1;

// The board under way and its reply file.
ReplyFile Reply;
// The message file opened last; it stays open until the next one is opened, in this run or
// a later one. Within a run, a message of the file already open is found without opening it
// again (the window still shows the "Closing" line of each look-up): nothing writes message
// files while an export runs.
MessageFileReader OpenMessageFile;
MessageFileNames MessageNames;
struct OpenFileOf {
    std::string area_dir;
    std::uint16_t file_number = 0;
    bool this_run = false;
} OpenFile;
// A reply packet of this run could not be written.
bool ReplyLeftUnpacked = false;

// Opens the message file that holds the message and leaves it just behind its marker line.
// When it cannot: the line of the window, and the exit code to end with.
int find_message_text(std::string_view area_dir, std::uint16_t number) {
    const MessageLocation where = message_location(number);
    const bool same_file = OpenMessageFile.is_open() && OpenFile.this_run && OpenFile.area_dir == area_dir &&
                           OpenFile.file_number == where.file_number;
    if (OpenMessageFile.is_open()) {
        status_printf("Closing %s\n", OpenMessageFile.path().c_str());
        if (!same_file) OpenMessageFile.close();
    }
    if (!same_file) {
        std::string path = MessageNames.path_of(area_dir, where.file_number);
        OpenFile = {std::string(area_dir), where.file_number, true};
        if (!OpenMessageFile.open(path, area_dir)) {
            if (!OpenMessageFile.link().empty()) status_printf("%s is a link: not opened\n", OpenMessageFile.link().c_str());
            else status_printf("Unable to open %s\n", path.c_str());
            return exit_code::export_message_file;
        }
    }
    if (!OpenMessageFile.find_marker(where.slot)) {
        status_printf("%s SOM%1u message not found...", OpenMessageFile.path().c_str(),
                      static_cast<unsigned>(where.slot));
        status_printf("\n");
        return exit_code::marker_missing;
    }
    return 0;
}

// Messages marked exchanged whose marks wait for their bytes to be on disk in the reply file:
// a message is never marked on disk while its reply can still be lost.
// The area's mark moves on with the marks written, so that the next scan finds every message
// that stayed new.
struct WaitingMark {
    std::uint32_t index;
    GtControlRecord record;
    off_t reply_end;              // where the message ends in the reply file
    std::uint16_t resume_record;  // the area's mark once it is marked
};
std::deque<WaitingMark> WaitingMarks;

void write_marks_up_to(ControlFile& control, ExportMark& mark, off_t on_disk) {
    while (!WaitingMarks.empty() && WaitingMarks.front().reply_end <= on_disk) {
        WaitingMark& waiting = WaitingMarks.front();
        mark_exchanged(control, waiting.index, waiting.record);
        mark.set_resume_record(waiting.resume_record);
        WaitingMarks.pop_front();
    }
    flush_marks(control);
}

// The mark names the record before the last one exported: number - 1 where numbers are record
// indexes, and never a record past the one just read, so that an area whose numbers have run
// ahead of its records (GT's own numbering after a purge, say) still has its next messages found.
std::uint16_t resume_record_after(const GtControlRecord& record, std::uint32_t index) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(record.number(), index) - 1);
}

void scan_area(const ConferenceEntry& entry, ControlFile& control, ExportMark& mark) {
    std::uint32_t index = std::max(mark.resume_record(), first_message_record);
    seek_record(control, index);
    GtControlRecord record;
    for (; read_record(control, record) && reply_writable(Reply); ++index) {
        if (!is_export_candidate(record)) continue;
        // Marked before its text is looked up: a message whose text is missing is not tried
        // again, and cannot stop every later export.
        record.set_status(status_exchanged);
        if (int code = find_message_text(entry.area_dir.view(), record.number())) {
            mark_exchanged(control, index, record);
            flush_marks(control);
            fail_with_code(code);
        }
        reply_write_message(Reply, record, entry.conference_number, OpenMessageFile);
        WaitingMarks.push_back({index, record, Reply.whole_end, resume_record_after(record, index)});
    }
}

void export_conference(const ConferenceEntry& entry, bool new_board) {
    MarkFile mark = open_mark_file(entry.area_dir.view());
    ControlFile control = open_control_file(entry.area_dir.view(), ControlMode::update);
    if (new_board) reply_write_first_block(Reply);
    status_and_log("\nExtracting Mail for Export to %s Conference No. %d\n", entry.bbs_id.c_str(),
                   static_cast<int>(entry.conference_number));
    // Nothing is marked exchanged while the reply file cannot take it, and a message's mark
    // reaches MESSAGE.CTL only once its reply is on disk whole.
    Reply.after_flush = [&control, &mark](off_t on_disk) { write_marks_up_to(control, mark.mark, on_disk); };
    scan_area(entry, control, mark.mark);
    reply_flush(Reply);
    Reply.after_flush = {};
    // Marks still waiting belong to replies the disk did not take: those messages stay new.
    WaitingMarks.clear();
    write_mark_file(mark);
    close_mark_file(mark);
    status_printf("Closing %s\n", control.path.c_str());
    control.close();
}

}  // namespace

void finish_board_under_way() {
    if (!Reply.begun) return;
    if (!reply_finish(Reply)) ReplyLeftUnpacked = true;
}

bool export_left_reply_unpacked() { return ReplyLeftUnpacked; }

void export_run() {
    begin_export_frame();
    ReplyLeftUnpacked = false;
    Reply.begun = false;
    OpenFile.this_run = false;
    // A fatal ending packs the board under way first, so that no marked message is lost.
    set_fatal_cleanup(finish_board_under_way);
    ConferenceEntry entry;
    for (;;) {
        wn_activate(StatusWindow);
        if (!next_conference(ListEnd::at_end_of_file, entry)) break;
        const bool new_board = !Reply.begun || entry.bbs_id.view() != Reply.bbs_id.view();
        if (new_board) {
            finish_board_under_way();
            status_and_log("\nProcessing New BBS %s\n", entry.bbs_id.c_str());
            reply_begin(Reply, entry.bbs_id.view(), Settings.reply_dir.view());
        }
        export_conference(entry, new_board);
    }
    finish_board_under_way();
    set_fatal_cleanup({});
    end_export_frame();
}

}  // namespace norve
