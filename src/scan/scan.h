// Finding the data sets of a drive: every directory that holds an X1.txt
// with content and no N1A.txt with content.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/thread_starter.h"

namespace ver4 {

// Appends the position of a folder among its siblings to `key`, the
// positions of the folders above it, so that keys compared as byte strings
// (unsigned) are in walk order: a folder before the folders below it, and
// siblings in the order of their positions. Each position takes as few
// bytes as its size needs (0xxxxxxx; 10xxxxxx xxxxxxxx; 0xC0 and four
// bytes), a shorter form always sorts before a longer one, and no
// position's bytes begin another's, so the first position that differs
// decides. The keys of a usual drive stay short enough for a std::string to
// keep them inside itself.
void AppendWalkPosition(std::string* key, uint32_t position);

// Called at every directory the scan enters, with its path.
using ScanProgress = std::function<void(const std::string& dir)>;

// Folders listed at the same time by default. A listing mostly waits (on
// the disk, or on the network for a shared drive), so a few more threads
// than cores still pay.
inline constexpr int kDefaultScanThreads = 8;

struct ScanOptions {
  // Folders listed at the same time; 1 lists one folder after another on the
  // calling thread. The result is the same for any number.
  int threads = kDefaultScanThreads;
  // Where the threads come from. The scan takes as many as it is given, down
  // to none besides the caller's.
  ThreadStarter* thread_starter = RealThreadStarter();
  // When it turns true (from any thread) the scan stops within one listing
  // and reports itself cancelled. May be null.
  const std::atomic<bool>* cancel = nullptr;
};

// Walks `root` depth first: a directory before the directories below it,
// subdirectories in ascending order of their names compared with ASCII
// letters folded to upper case (equal after folding: by exact bytes).
// Links to directories are not followed. A directory named TYUJYOU (any
// letter case) directly under the root is neither tested nor entered.
//
// Every data set directory found (and every one whose commit a stopped run
// left unfinished, which holds the commit note beside an N1A.txt with
// content) is handed to `found` as `DataSetDir`:
// without a trailing separator ("" for the POSIX root itself, "C:" for a
// drive root). `progress`, `found` and the warnings come on the calling
// thread and in walk order, whatever the number of threads: the threads
// list the folders that come next while the caller is busy with the ones
// before them.
//
// A subdirectory that cannot be listed is passed over with a warning; a
// root that cannot be listed is the error. *cancelled (may be null) tells
// whether the scan stopped at options.cancel before the end.
Status ScanForDataSets(FileSystem* fs, const std::string& root, const ScanOptions& options,
                       const ScanProgress& progress,
                       const std::function<void(const std::string& dir)>& found,
                       std::vector<Warning>* warnings, bool* cancelled);

// The same with the default options, appending to *list.
Status ScanForDataSets(FileSystem* fs, const std::string& root, const ScanProgress& progress,
                       std::vector<std::string>* list, std::vector<Warning>* warnings);

}  // namespace ver4
