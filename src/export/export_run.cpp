// The export run. Each area's MESSAGE.CTL is read from the record that its mark file names;
// every candidate record is marked exchanged before its text is looked up, so a message whose
// text cannot be found is never tried again and cannot block the later ones.
#include "export/export_run.hpp"

#include <algorithm>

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
// a later one.
MessageFileReader OpenMessageFile;
MessageFileNames MessageNames;
// A reply packet of this run could not be written.
bool ReplyLeftUnpacked = false;

[[noreturn]] void fail_in_board(int code) {
    finish_board_under_way();
    fail_with_code(code);
}

// Opens the message file that holds the message and leaves it just behind its marker line.
void find_message_text(std::string_view area_dir, std::uint16_t number) {
    const MessageLocation where = message_location(number);
    std::string path = MessageNames.path_of(area_dir, where.file_number);
    if (OpenMessageFile.is_open()) {
        status_printf("Closing %s\n", OpenMessageFile.path().c_str());
        OpenMessageFile.close();
    }
    if (!OpenMessageFile.open(path)) {
        status_printf("Unable to open %s\n", path.c_str());
        fail_in_board(exit_code::export_message_file);
    }
    if (!OpenMessageFile.find_marker(where.slot)) {
        status_printf("%s SOM%1u message not found...", path.c_str(), static_cast<unsigned>(where.slot));
        status_printf("\n");
        fail_in_board(exit_code::marker_missing);
    }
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
    for (; read_record(control, record); ++index) {
        if (!is_export_candidate(record)) continue;
        mark_exchanged(control, record);
        mark.set_resume_record(resume_record_after(record, index));
        find_message_text(entry.area_dir.view(), record.number());
        reply_write_message(Reply, record, entry.conference_number, OpenMessageFile);
    }
}

void export_conference(const ConferenceEntry& entry, bool new_board) {
    MarkFile mark = open_mark_file(entry.area_dir.view());
    ControlFile control = open_control_file(entry.area_dir.view(), ControlMode::update);
    if (new_board) reply_write_first_block(Reply);
    status_and_log("\nExtracting Mail for Export to %s Conference No. %d\n", entry.bbs_id.c_str(),
                   static_cast<int>(entry.conference_number));
    // Nothing is marked exchanged while the reply file cannot take it.
    if (reply_writable(Reply)) scan_area(entry, control, mark.mark);
    reply_flush(Reply);
    write_mark_file(mark);
    close_mark_file(mark);
    status_printf("Closing %s\n", control.path.c_str());
    control.close();
}

// The end of a command-line run whose reply packet was not written: as the end of the
// program, with the exit code that tells the batch file so.
[[noreturn]] void end_with_unpacked_reply() {
    if (StatusWindow != 0) wn_close(StatusWindow);
    StatusWindow = 0;
    restore_screen();
    end_process(exit_code::reply_not_packed);
}

}  // namespace

void finish_board_under_way() {
    if (!Reply.begun) return;
    if (!reply_finish(Reply)) ReplyLeftUnpacked = true;
}

void export_run() {
    begin_export_frame();
    ReplyLeftUnpacked = false;
    Reply.begun = false;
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
    end_export_frame();
    // On the menu path the sysop has seen the line in the window; the menu goes on.
    if (ReplyLeftUnpacked && WelcomeWindow == 0) end_with_unpacked_reply();
}

}  // namespace norve
