#pragma once
// A conference's GT area as its import holds it, from its opening to its letting go: MESSAGE.CTL
// locked, its NORVE.RCV, and the numbers its messages take. What an import cut off left there is
// settled as it is opened; the import's own messages are noted as received once the area is on
// the disk (settle), which may run on another thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/run_ending.hpp"
#include "stores/gt_area.hpp"
#include "stores/gt_record.hpp"
#include "stores/message_numbering.hpp"
#include "stores/received_file.hpp"

namespace norve {

class ImportArea {
public:
    explicit ImportArea(std::string_view area_dir) : area_dir_(area_dir) {}
    ImportArea(const ImportArea&) = delete;
    ImportArea& operator=(const ImportArea&) = delete;

    // Opens the area's MESSAGE.CTL and NORVE.RCV, settles an import cut off, and notes in
    // NORVE.RCV, on the disk, the import begun; the ending when the area cannot be used.
    std::optional<RunEnding> open();

    // After open: the files, the area's last record as it was opened, and the numbers its
    // messages take.
    ControlFile& control() { return control_; }
    ReceivedFile& received() { return *received_; }
    const GtControlRecord& last_record() const { return last_; }
    MessageNumbering& numbering() { return *numbering_; }

    // Lets the area go: MESSAGE.CTL closed, with its lock.
    void let_go() { control_.close(); }

    // In two steps that write no status text (tell_settled says what failed): the area's file
    // system put on the disk, which also puts there what other areas on it hold; once the area
    // is on the disk, the messages stored noted as received, and the area let go.
    bool sync_file_system() { return control_.file().sync_file_system(); }
    void settle(bool synced);
    // The file system the area's MESSAGE.CTL stands on; none when it cannot be told.
    std::optional<std::uint64_t> file_system() const;

    // What the last sync and settling could not do, in the window and the log.
    void tell_settled() const;
    void tell_unsaved() const;

private:
    // An import under way in the area (this one, or one that was cut off), settled (see
    // settle_import); whether records were cut off.
    bool settle_received(bool cut_off);

    const std::string area_dir_;
    ControlFile control_;
    std::optional<ReceivedFile> received_;
    GtControlRecord last_;
    UsedNumbers used_;
    std::optional<MessageNumbering> numbering_;
    bool synced_ = true;
    bool received_saved_ = true;
    std::size_t unwritten_records_ = 0;  // records of NUL bytes the settling took out
};

}  // namespace norve
