#pragma once
// An area's NORVE.RCV (see received_log.hpp) as the import keeps it: read when the import
// comes to the area, written whole when an import begins and when it is settled, and noted
// message by message in between, each note before the message's record is appended.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "stores/received_log.hpp"

namespace norve {

class ReceivedFile {
public:
    // Reads <area_dir>/NORVE.RCV, whatever its letter case. None makes an empty record; a
    // damaged one too, with the line "%s damaged: begun afresh\n".
    explicit ReceivedFile(std::string_view area_dir);
    ReceivedFile(const ReceivedFile&) = delete;
    ReceivedFile& operator=(const ReceivedFile&) = delete;
    ~ReceivedFile() { close(); }

    ReceivedLog& log() { return log_; }
    const std::string& path() const { return path_; }

    // Puts the record in the file, whole, so that notes can follow it; with synced, on the disk
    // too. False when the file cannot be written: the notes then go nowhere.
    bool save(bool synced);
    // Appends notes behind what save wrote, and takes them into the record; false when the
    // file does not take them. Called from another thread than the record's lookups, which do
    // not look at the notes.
    bool note(std::span<const std::uint8_t> entries);

private:
    void close();

    std::string path_;
    ReceivedLog log_;
    int fd_ = -1;  // open for appending notes after a save
};

}  // namespace norve
