#include "stores/received_file.hpp"

#include <vector>

#include "config/status_log.hpp"
#include "host/fs.hpp"

namespace norve {
namespace {

constexpr std::string_view received_name = "NORVE.RCV";

}  // namespace

ReceivedFile::ReceivedFile(std::string_view area_dir)
    : area_dir_(area_dir), path_(resolve_fixed_name(area_dir, received_name)) {
    remove_left_temporaries(area_dir_);
    // One that is a link is not read: it stands for one that is missing, and is replaced.
    std::string link;
    std::optional<File> file = File::open_beneath(area_dir_, path_, Access::read, &link);
    if (!link.empty()) status_printf("%s is a link: not opened\n", link.c_str());
    if (!file) return;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->size().value_or(0)));
    bytes.resize(file->read_at(bytes, 0));
    bool damaged = false;
    log_ = ReceivedLog::parse(bytes, &damaged);
    if (damaged) status_and_log("%s damaged: begun afresh\n", path_.c_str());
}

bool ReceivedFile::save(bool synced) {
    file_.reset();
    const std::vector<std::uint8_t> bytes = log_.file_bytes();
    std::optional<TempFile> temp = TempFile::create_in(area_dir_);
    if (!temp || temp->file().write(bytes) != bytes.size() || (synced && !temp->file().sync()) ||
        !temp->commit(path_) || (synced && !sync_directory_of(path_)))
        return false;
    file_ = std::move(temp->file());
    return true;
}

bool ReceivedFile::note(std::span<const std::uint8_t> entries) {
    if (!file_ || file_->append(entries) != entries.size()) return false;
    log_.take_entries(entries);
    return true;
}

}  // namespace norve
