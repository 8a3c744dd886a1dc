// The commit notes that data sets' tests plant.
#pragma once

#include <string>
#include <vector>

#include "convert/commit_note.h"
#include "testing/scratch.h"

namespace ver4::test {

// The note of a commit cut short beside the N1A.txt in `dir`, naming
// `names` as they stand now (a test failure for any that is missing).
CommitNote NoteFor(const ScratchDir& dir, const std::vector<std::string>& names);

}  // namespace ver4::test
