// Translation of an errno value into the system's error value. POSIX only;
// used by file_system_posix.cc and its tests.
#pragma once

#include <string>

#include "platform/status.h"

namespace ver4 {

// The Status for a failed call on `path` that set errno to error_number:
// NotFound for ENOENT and ENOTDIR, IoError otherwise, with a reason in words
// a user can act on.
Status PosixError(const std::string& path, int error_number);

}  // namespace ver4
