// What takes part in a group commit of pending files besides the committer's
// own files: the masters beside a data set's outputs, say.
#pragma once

#include <vector>

#include "platform/pending_file.h"
#include "platform/status.h"

namespace ver4 {

// A participant in a group commit of pending files: an owner of pending
// files of its own that has them flushed together with the committer's and
// moved into place before the committer moves its own. The committer calls
// Prepare, flushes every file of the group (FinishAll), calls Publish, and
// calls Finish at the end whatever happened.
class CommitPart {
 public:
  virtual ~CommitPart() = default;
  // Writes the part's temporary files and adds them to *files; the commit
  // flushes them (FinishAll) with its own. An error fails the commit.
  virtual Status Prepare(std::vector<PendingFile*>* files) = 0;
  // After every file of the commit is on the device: moves the part's files
  // into place and makes their directory entries durable.
  virtual Status Publish() = 0;
  // The commit is over, done or abandoned at any point; the part forgets
  // what it did not publish.
  virtual void Finish() = 0;
};

}  // namespace ver4
