#pragma once
// The identity of a file as the system's stat reports it: its device and inode. For the host
// layer's own files; others take a FileIdentity from File::identity or identity_of.
#include <sys/stat.h>

#include <cstdint>

#include "host/file.hpp"

namespace norve {

inline FileIdentity identity_from(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace norve
