#pragma once
// The export run: the new local messages of every configured GT area into the reply packet of
// its remote board, for every conference line of the open norve.cnf.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "config/config_file.hpp"
#include "config/run_ending.hpp"
#include "export/export_mark.hpp"
#include "export/reply_file.hpp"
#include "stores/gt_area.hpp"
#include "stores/message_file.hpp"

namespace norve {

// One object serves every export of a program run: the message file opened last stays open
// until the next one is opened, in this run or a later one (the window shows its "Closing"
// line then).
class ExportRun {
public:
    // Exports with the settings that its frame read from norve.cnf; a fatal ending packs the
    // board under way first, so that no marked message is lost. Returns the fatal ending met,
    // else finished, or reply_kept when a reply packet of the run could not be written.
    RunEnding run(const GlobalSettings& settings, ConfigFile& config);

private:
    // A message marked exchanged whose mark waits for its bytes to be on disk in the reply
    // file: a message is never marked on disk while its reply can still be lost. The area's
    // mark moves on with the marks written, so that the next scan finds every message that
    // stayed new.
    struct WaitingMark {
        std::uint32_t index;
        GtControlRecord record;
        std::int64_t reply_end;       // where the message ends in the reply file
        std::uint16_t resume_record;  // the area's mark once it is marked
    };

    // Each returns the fatal ending it met, none when the run goes on.
    std::optional<RunEnding> export_conference(const ConferenceEntry& entry, bool new_board);
    std::optional<RunEnding> scan_area(const ConferenceEntry& entry, ControlFile& control, ExportMark& mark);
    std::optional<RunEnding> find_message_text(std::string_view area_dir, std::uint16_t number);
    bool message_file_opened(std::string_view area_dir, const std::string& path);
    // Marks what the reply file holds on disk by now.
    void write_marks(ControlFile& control, ExportMark& mark);
    void finish_board();

    std::optional<ReplyFile> reply_;  // the board under way
    std::deque<WaitingMark> waiting_;
    bool reply_kept_ = false;  // a reply packet of the run could not be written
    bool marks_written_ = false;  // in the area under way, to be put on the disk at its end
    // Within a run, a message of the file already open is found without opening it again (the
    // window still shows the "Closing" line of each look-up): nothing writes message files
    // while an export runs.
    MessageFileReader message_file_;
    MessageFileNames message_names_;
    std::string open_area_dir_;
    std::uint16_t open_file_number_ = 0;
    bool opened_this_run_ = false;
    // The folder that the area's message files were last opened from, for this run.
    std::optional<Folder> folder_;
    std::string folder_path_, folder_area_dir_;
};

}  // namespace norve
