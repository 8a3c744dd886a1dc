// Finding the data sets of a drive: every directory that holds an X1.txt
// with content and no N1A.txt with content.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace ver4 {

// Called at every directory the scan enters, with its path.
using ScanProgress = std::function<void(const std::string& dir)>;

// Walks `root` depth first: a directory before the directories below it,
// subdirectories in ascending order of their names compared with ASCII
// letters folded to upper case (equal after folding: by exact bytes).
// Links to directories are not followed. A directory named TYUJYOU (any
// letter case) directly under the root is neither tested nor entered.
// Appends to *DataSetList every data set directory found (and every one
// whose commit a stopped run left unfinished, which holds the commit note
// beside an N1A.txt with content), as `DataSetDir`:
// without a trailing separator ("" for the POSIX root itself, "C:" for a
// drive root). A subdirectory that cannot
// be listed is passed over with a warning; a root that cannot be listed is
// an error.
Status ScanForDataSets(FileSystem* fs, const std::string& root, const ScanProgress& progress,
                       std::vector<std::string>* DataSetList, std::vector<Warning>* warnings);

}  // namespace ver4
