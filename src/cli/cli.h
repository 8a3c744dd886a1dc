// The command line front end:
//   ver4conv [--settings-dir DIR] [--dry-run] [--report FILE] [--log FILE] [--quiet] [--wait] ROOT
//   ver4conv --help | --version
#pragma once

#include <ostream>
#include <string>

#include "platform/file_system.h"
#include "platform/thread_starter.h"

namespace ver4 {

// Exit statuses.
inline constexpr int kExitOk = 0;  // every data set converted, or none found
// Something was not done: a data set failed, a folder could not be looked
// at, or the report could not be written.
inline constexpr int kExitSomeFailed = 1;
// Nothing was done: no setting, bad usage, root or report unusable, or
// another run holds the masters' folder (without --wait).
inline constexpr int kExitRefused = 2;

// Stopped by Ctrl-C (SIGINT) or by SIGTERM: 130 and 143, as shells give
// them for a program the signal ended (see ExitStatusFor).

// Runs the command line with its output on `out` and `err`. `terminal` says
// whether err is a terminal (progress is drawn only then). `stop_signals`:
// Ctrl-C and SIGTERM stop a run after the data set in hand (exit 130 or
// 143), and a second one ends the program at once, leaving no temporary
// file; for the program itself, not for a caller in the same process.
// Every thread comes from `threads`; with fewer than asked for the run
// converts the same, and says so when Ctrl-C can no longer stop it safely.
int RunCli(int argc, const char* const* argv, FileSystem* fs, std::ostream& out, std::ostream& err,
           bool terminal, bool stop_signals = false, ThreadStarter* threads = RealThreadStarter());

// The help as the packaged README.txt (packaging/windows) gives it: what
// --help shows on Windows, without this machine's folders. One text for
// both, so that they cannot tell different stories.
std::string PackagedHelpText();

}  // namespace ver4
