#pragma once
// An area's NORVE.RCV (see received_log.hpp) as the import keeps it: read when the import
// comes to the area, written whole when an import begins and when it is settled, and noted
// message by message in between, each note on the disk before the message's record is appended.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/file_event.hpp"
#include "host/file.hpp"
#include "stores/gt_area.hpp"
#include "stores/received_log.hpp"

namespace norve {

class ReceivedFile {
public:
    // Reads <area_dir>/NORVE.RCV, whatever its letter case, in an area the run holds through
    // control, its open MESSAGE.CTL (so that temporary files left there by a run that was cut
    // off are removed). None makes an empty record; a link in its place too (link_refused), and
    // a damaged one (begun_afresh), and so does one that belongs to another MESSAGE.CTL than
    // control's.
    ReceivedFile(std::string_view area_dir, const ControlFile& control);

    // What reading the file met, for the run to report.
    const FileEvents& events() const { return events_; }

    ReceivedLog& log() { return log_; }
    const std::string& path() const { return path_; }

    // Puts the record in the file, whole, so that notes can follow it, naming control as it
    // stands now; with synced, on the disk too. False when the file cannot be written: the
    // notes then go nowhere.
    bool save(bool synced);
    // Appends notes behind what save wrote. Called from another thread than the record's
    // lookups, which do not look at the notes.
    void note(std::span<const std::uint8_t> entries);
    // Puts the notes on the disk.
    void sync_notes();
    // Whether notes went nowhere or may not be on the disk, though the save before them
    // worked: what was stored behind them may be imported again.
    bool notes_lost() const { return notes_lost_; }
    // Settles the import under way (see settle_import) from the notes the file holds, read a
    // piece at a time: none when the save that began it failed.
    ReceivedRepair settle(std::uint64_t control_length,
                          const std::function<std::optional<std::uint64_t>(std::uint16_t)>& file_length,
                          const OnDisk& on_disk = {});

private:
    const ControlFile& control_;
    std::string area_dir_;
    std::string path_;
    ReceivedLog log_;
    FileEvents events_;
    std::optional<File> file_;  // open for notes after a save
    bool notes_in_file_ = false;  // the file holds the notes of the import under way
    bool notes_lost_ = false;
    std::int64_t notes_at_ = 0;  // where the next notes go
    std::int64_t room_end_ = 0;  // the end of the zero bytes they go over
    std::size_t room_step_ = 0;  // how much room came last
};

}  // namespace norve
