#pragma once
// A write past the process's file-size limit (ulimit -f) raises SIGXFSZ, whose default ends the
// process at once, half-written files and all. Ignored, the write fails with EFBIG instead, and
// every writer reports that as it reports a full disk.
namespace norve {

void ignore_file_size_signal();

}  // namespace norve
