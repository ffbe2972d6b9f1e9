#pragma once
// What a store did with a file on its way, for the run to report. Stores say what happened and
// write no text; config/file_report.hpp gives each event its line.
#include <string>
#include <vector>

namespace norve {

enum class Happened {
    opening,         // a file is opened
    link_refused,    // a link stood where it was looked for, and was not followed (path: the link)
    not_opened,      // it could not be opened
    created,         // a file was made
    folder_created,  // a folder was made
    in_use,          // another norve run holds it (path: what the run holds)
    lock_refused,    // its lock could not be taken for another reason (path: what the lock is of)
    begun_afresh,    // a record of the program's own was damaged and is begun again empty
};

struct FileEvent {
    Happened what;
    std::string path;

    bool operator==(const FileEvent&) const = default;
};

// Events in the order they happened.
using FileEvents = std::vector<FileEvent>;

}  // namespace norve
