#include "stores/received_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "config/channels.hpp"
#include "host/fs.hpp"
#include "stores/stdio_file.hpp"

namespace norve {
namespace {

constexpr std::string_view received_name = "NORVE.RCV";

}  // namespace

ReceivedFile::ReceivedFile(std::string_view area_dir) : path_(resolve_fixed_name(area_dir, received_name)) {
    const std::optional<std::vector<std::uint8_t>> bytes = read_whole_file(path_);
    bool damaged = false;
    if (bytes) log_ = ReceivedLog::parse(*bytes, &damaged);
    if (damaged) status_and_log("%s damaged: begun afresh\n", path_.c_str());
}

bool ReceivedFile::save(bool synced) {
    close();
    const std::vector<std::uint8_t> bytes = log_.file_bytes();
    if (!replace_file(path_, bytes, synced)) return false;
    fd_ = open_regular_file(path_, O_WRONLY | O_APPEND);
    return fd_ >= 0;
}

bool ReceivedFile::note(std::span<const std::uint8_t> entries) {
    if (fd_ < 0 || write_all(fd_, entries) != entries.size()) return false;
    log_.take_entries(entries);
    return true;
}

void ReceivedFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace norve
