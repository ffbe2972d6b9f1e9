#pragma once
// Opening the files of directories that others may write to: the GT areas, and the working,
// packet and reply directories. A symbolic link there could make the program write any file
// (a record appended to /etc/passwd) or read one (another area's texts sent out), and a FIFO
// would hold the run for good. The directory itself may be a link (a sysop's mount); what lies
// beneath it is opened part by part from its parent's descriptor, never following a link,
// with O_NONBLOCK, so that no FIFO holds the open, and is kept only when it is an ordinary
// file.
#include <string>
#include <string_view>

#include <sys/types.h>

namespace norve {

struct Beneath {
    int fd = -1;        // the open file; -1 when refused
    int error = 0;      // why not, as errno (EEXIST for a file to create that is there)
    std::string link;   // when refused for a link: the link's path, as path names it
    bool opened() const { return fd >= 0; }
};

// Opens path, which is dir joined with names beneath it (join_path(dir, "GTMSGS/00001.MES"),
// say), with the open(2) flags and, for O_CREAT, the mode: dir is followed wherever it leads,
// the names beneath it are not. Only an ordinary file is opened; anything else is refused
// with EINVAL, a link with ELOOP.
Beneath open_beneath(std::string_view dir, std::string_view path, int flags, mode_t mode = 0666);

}  // namespace norve
