// The pieces of the Windows file system that its tests check on their own.
// Windows only; implemented in file_system_win32.cc.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "platform/status.h"

namespace ver4 {

// The Status for a failed call on `path` that left `error` in
// GetLastError(): NotFound when nothing of that name exists, IoError
// otherwise, with the same reasons the POSIX layer gives for the same fault.
Status Win32Error(const std::string& path, uint32_t error);

// The form of `path` handed to the wide API: absolute, "\" separated, "." and
// ".." resolved, with "\\?\" (or "\\?\UNC\" for "\\server\share\...") in
// front so that no MAX_PATH limit applies. A bare drive "D:" is the root of
// D, as the scan and the command line mean it. A path that already starts
// with "\\?\" or "\\.\" is taken as it is. Relative paths are resolved against
// the current directory. Empty for an empty path.
std::wstring ExtendedPath(const std::string& path);

// The kind of a listed entry from its attributes and, for a reparse point,
// its tag. Reparse points that stand for another name (symbolic links,
// junctions, mount points) are kLink and are never followed; other reparse
// points (cloud placeholders, deduplicated files) are the files and folders
// they look like.
EntryKind KindOfEntry(uint32_t attributes, uint32_t reparse_tag);

}  // namespace ver4
