// What went wrong in a call into the operating system, in the words a user
// reads. Each platform maps its own error codes (errno, GetLastError) onto
// these faults, so the same fault reads the same everywhere.
#pragma once

#include <string>

#include "platform/status.h"

namespace ver4 {

enum class SystemError {
  // Nothing of that name exists (NotFound).
  kNotFound,
  kNotADirectoryOnTheWay,
  kInvalidName,
  kNetworkPathNotFound,
  // Something stands in the way (IoError).
  kAccessDenied,
  kDiskFull,
  kQuotaExceeded,
  kReadOnlyDrive,
  kIoFault,
  kIsDirectory,
  kNotAFile,
  kNotAFolder,
  kInUse,
  kTooManyOpenFiles,
  kNameTooLong,
  kAlreadyExists,
  kIsLink,
  kNotRegularFile,
  kDriveNotReady,
  kNetworkLost,
  kFileClosed,
  // No new file may be made in the folder (its own words follow).
  kFolderNotWritable,
  // A pending file moved before it was finished, or after it was moved
  // or removed.
  kNotFinished,
  kAlreadyMovedOrRemoved,
  // A lock could not be had (Busy): another holder has it.
  kLockHeld,
  // The drive keeps no locks at all (Unsupported).
  kNoLocksOnDrive,
  // A thread could not be started (too many, or no memory for one).
  kNoMoreThreads,
};

// The reason shown for `error`.
const char* SystemErrorReason(SystemError error);

// The Status for `error` on `path`: NotFound when the fault means that
// nothing of that name can exist, Busy for a lock another holder has,
// Unsupported for a drive without locks, IoError otherwise.
Status SystemErrorStatus(const std::string& path, SystemError error);

// The Status for a fault the table does not know, with the system's own
// description (`detail`, e.g. strerror's text) in brackets.
Status UnknownSystemError(const std::string& path, const std::string& detail);

}  // namespace ver4
