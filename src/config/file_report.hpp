#pragma once
// The status lines of what happened to the files a run works with, written from here alone:
// the window for each; the log too where another run holds a file, a lock cannot be taken or
// a damaged record is begun afresh.
#include <span>

#include "config/file_event.hpp"

namespace norve {

// "Opening %s\n", "<link> is a link: not opened\n", "Unable to open %s\n", "Created  %s\n",
// "%s Created\n", "Another norve run is using %s\n", "Unable to lock %s\n",
// "%s damaged: begun afresh\n".
void report(const FileEvent& event);
void report(std::span<const FileEvent> events);

}  // namespace norve
