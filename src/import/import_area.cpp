#include "import/import_area.hpp"

#include "config/file_report.hpp"
#include "config/status_log.hpp"
#include "host/disk.hpp"
#include "host/file.hpp"
#include "stores/area_ending.hpp"
#include "stores/import_settling.hpp"

namespace norve {

std::optional<RunEnding> ImportArea::open() {
    const AreaOpening opening = open_control_file(area_dir_, ControlMode::append, control_);
    report(opening.events);
    if (opening.failure) return ending_of(*opening.failure);
    std::optional<GtControlRecord> last = control_.read_last_record();
    if (!last) return RunEnding::control_short;
    received_.emplace(area_dir_, control_);
    report(received_->events());
    // What an import cut off left in the area is noted as received only once it is on the disk.
    if (received_->log().importing()) synced_ = sync_file_system();
    if (settle_received(true)) last = control_.read_last_record();
    tell_settled();
    if (!last) return RunEnding::control_short;
    last_ = *last;
    control_.read_used_numbers(last_, used_);
    numbering_.emplace(last_.number(), used_);
    if (unwritten_records_ > 0) cut_unwritten_texts(host_disk(), area_dir_, *numbering_, unwritten_records_);
    received_->log().begin_import(static_cast<std::uint64_t>(control_.length()));
    // On the disk before the first record: after a power cut the next import finds the import
    // under way and what MESSAGE.CTL held before it. The notes that follow reach the disk
    // before their records (AreaWriter).
    if (!received_->save(true)) tell_unsaved();
    return std::nullopt;
}

void ImportArea::settle(bool synced) {
    synced_ = synced;
    settle_received(false);
    control_.close();
}

std::optional<std::uint64_t> ImportArea::file_system() const {
    const std::optional<FileIdentity> identity = control_.file().identity();
    return identity ? std::optional<std::uint64_t>(identity->device) : std::nullopt;
}

void ImportArea::tell_settled() const {
    if (!synced_) status_and_log("Unable to put %s on the disk\n", area_dir_.c_str());
    if (!received_saved_) tell_unsaved();
}

void ImportArea::tell_unsaved() const {
    status_and_log("Unable to write %s: messages stored now can be imported again\n", received_->path().c_str());
}

bool ImportArea::settle_received(bool cut_off) {
    const Settled settled = settle_import(host_disk(), control_, area_dir_, *received_, cut_off);
    unwritten_records_ = settled.unwritten_records;
    received_saved_ = settled.saved;
    return settled.records_cut;
}

}  // namespace norve
