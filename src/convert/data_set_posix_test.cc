// The commit note as another account of the machine may have left it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "convert/data_set.h"
#include "testing/commit_notes.h"
#include "testing/files.h"
#include "testing/scratch.h"
#include "testing/unprivileged_posix.h"

namespace ver4 {
namespace {

using test::ScratchDir;

// A note that another account wrote is not this run's word, however well it
// is formed: nothing it names is deleted, and it stays with a warning. (In a
// folder where that account may not delete this one's files, following it
// would let it delete them all the same.)
TEST(DataSetPosixTest, NoteOfAnotherAccountIsNotFollowed) {
  ScratchDir dir;
  dir.Write("N1A.txt", "converted\r\n");
  dir.Write("titl01.txt", "t");
  dir.Write(kCommitNoteName, EncodeCommitNote(test::NoteFor(dir, {"titl01.txt"})));
  const std::string note_path = dir.Path(kCommitNoteName);
  // Another account than the one running: nobody's when the test runs as
  // the superuser, else the superuser's.
  const uid_t other = ::geteuid() == 0 ? test::kNobodyId : 0;
  if (::lchown(note_path.c_str(), other, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "cannot give a file to another account here";
  }

  std::unique_ptr<DataSet> ds;
  ASSERT_TRUE(DataSet::Open(RealFileSystem(), dir.path(), &ds).ok());
  EXPECT_FALSE(ds->interrupted_commit());
  ds->FinishInterruptedCommit();
  const std::vector<Warning> warnings = *ds->warnings();
  ds.reset();
  EXPECT_TRUE(dir.Exists("titl01.txt"));
  EXPECT_TRUE(dir.Exists(kCommitNoteName));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].file, note_path);
  EXPECT_NE(warnings[0].message.find("ほかのアカウント"), std::string::npos);
}

}  // namespace
}  // namespace ver4
