#pragma once
// Copies of files on the host: the work that COPY did. The copy is written to a new temporary
// file beside its target, never following or replacing anything on creation, and renamed over
// the target only when it was written whole, so a failure never leaves a half-written file.
#include <string>

#include "host/file.hpp"
#include "host/transfer_result.hpp"

namespace norve {

// Copies an ordinary file over target, replacing it only once the copy is complete and of
// the source's length; on failure target stays as it was. A source that is a link is not
// read.
ArchiveResult copy_file(const std::string& source, const std::string& target);
// The same from an open file (read from its start; it stays open), named source in what is
// reported.
ArchiveResult copy_file(const File& in, const std::string& source, const std::string& target);

}  // namespace norve
