// Committing a part of a data set's commit (the masters, say) on its own,
// for tests and fuzz targets that have no data set.
#pragma once

#include "platform/commit_part.h"
#include "platform/file_system.h"

namespace ver4::test {

// Prepare, flush, Publish and Finish, as a data set's commit does them.
Status CommitOnItsOwn(FileSystem* fs, CommitPart* part);

}  // namespace ver4::test
