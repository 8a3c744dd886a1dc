// The command line front end:
//   ver4conv [--settings-dir DIR] [--dry-run] [--report FILE] [--quiet] ROOT
#pragma once

#include <ostream>

#include "platform/file_system.h"

namespace ver4 {

// Exit statuses.
inline constexpr int kExitOk = 0;  // every data set converted, or none found
// Something was not done: a data set failed, a folder could not be looked
// at, or the report could not be written.
inline constexpr int kExitSomeFailed = 1;
// Nothing was done: no setting, bad usage, root or report unusable.
inline constexpr int kExitRefused = 2;

// Runs the command line with its output on `out` and `err`. `terminal` says
// whether err is a terminal (progress is drawn only then).
int RunCli(int argc, const char* const* argv, FileSystem* fs, std::ostream& out, std::ostream& err,
           bool terminal);

}  // namespace ver4
