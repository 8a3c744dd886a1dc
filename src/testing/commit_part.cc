/*
 * Takes one commit part through its steps, skipping ahead to Finish at the first failed status.
 */
#include "testing/commit_part.h"

#include <vector>

namespace ver4::test {

Status CommitOnItsOwn(FileSystem* fs, CommitPart* part) {
  std::vector<PendingFile*> files;
  Status s = part->Prepare(&files);
  if (s.ok()) s = PendingFile::FinishAll(fs, files);
  if (s.ok()) s = part->Publish();
  part->Finish();
  return s;
}

}  // namespace ver4::test
