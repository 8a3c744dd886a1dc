// The commit note as another account of the machine may have left it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "convert/data_set.h"
#include "testing/commit_notes.h"
#include "testing/faulty_file_system.h"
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

// An input is read as it stands when it is opened, not as the listing saw
// it: one that grew since is read whole, one emptied since is an empty
// input. Every size is the file's own, whether the listing sized it or not.
TEST(DataSetPosixTest, InputsAreReadAsTheyStandWhenOpened) {
  struct Case {
    const char* listed;
    const char* opened;
    int records;
  };
  const Case cases[] = {
      {"1,2,3,4,5\r\n", "1,2,3,4,5\r\n6,7,8,9,10\r\n", 2},
      {"", "1,2,3,4,5\r\n", 1},
      {"1,2,3,4,5\r\n6,7,8,9,10\r\n", "1,2,3,4,5\r\n", 1},
      {"1,2,3,4,5\r\n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opened);
    ScratchDir dir;
    dir.Write("X4.TXT", c.listed);
    std::unique_ptr<DataSet> ds;
    ASSERT_TRUE(DataSet::Open(RealFileSystem(), dir.path(), &ds).ok());
    dir.Write("X4.TXT", c.opened);
    EXPECT_EQ(ds->InputSize("X4.TXT"), std::string(c.opened).size());
    RecordReader in;
    bool present = false;
    ASSERT_TRUE(ds->OpenIfPresent("X4.TXT", &in, &present).ok());
    EXPECT_EQ(present, c.records > 0);
    int records = 0;
    while (in.ReadRecord(5)) ++records;
    EXPECT_TRUE(in.status().ok());
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(ds->HasInput("X4.TXT"), c.records > 0);
  }
}

// Sizing an input before it is read opens it once for both: the size
// comes from the open, which the read then uses, whether the input is read
// as records or copied whole.
TEST(DataSetPosixTest, SizingAnInputOpensItOnceForTheRead) {
  for (bool copied : {false, true}) {
    SCOPED_TRACE(copied);
    ScratchDir dir;
    dir.Write("X4.TXT", "1,2,3,4,5\r\n");
    test::FaultyFileSystem fs(RealFileSystem());
    std::unique_ptr<DataSet> ds;
    ASSERT_TRUE(DataSet::Open(&fs, dir.path(), &ds).ok());
    fs.Reset();
    EXPECT_EQ(ds->InputSize("X4.TXT"), 11u);
    if (copied) {
      ASSERT_TRUE(ds->CopyToOutput("X4.TXT", "N4.txt").ok());
      EXPECT_EQ(ds->FindOutput("N4.txt")->size(), 11u);
    } else {
      RecordReader in;
      bool present = false;
      ASSERT_TRUE(ds->OpenIfPresent("X4.TXT", &in, &present).ok());
      ASSERT_TRUE(in.ReadRecord(5));
      EXPECT_EQ(in.Field(5), "5");
    }
    EXPECT_EQ(fs.Count(test::FaultyFileSystem::Op::kOpen), 1);
    EXPECT_EQ(fs.Count(test::FaultyFileSystem::Op::kSize), 0);
  }
}

// A consumed input goes at the commit only as it was read: one that was
// changed after its read and before the commit is no longer what the
// outputs were made from, and stays, with a warning.
TEST(DataSetPosixTest, AnInputChangedAfterItsReadStays) {
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed);
    ScratchDir dir;
    dir.Write("X5.hed", "header\r\n");
    std::unique_ptr<DataSet> ds;
    ASSERT_TRUE(DataSet::Open(RealFileSystem(), dir.path(), &ds).ok());
    ASSERT_TRUE(ds->CopyToOutput("X5.hed", "N5.hed").ok());
    ds->ConsumeAtCommit("X5.hed");
    OutputFile* marker = nullptr;
    ASSERT_TRUE(ds->CreateOutput("N1A.txt", &marker).ok());
    marker->Put("  1,   1.00").EndLine();
    if (changed) dir.Write("X5.hed", "edited since\r\n");
    std::vector<std::string> written;
    ASSERT_TRUE(ds->Commit(&written).ok());
    EXPECT_EQ(dir.Read("N5.hed"), "header\r\n");
    EXPECT_EQ(dir.Exists("X5.hed"), changed);
    const std::vector<Warning>& warnings = *ds->warnings();
    ASSERT_EQ(warnings.size(), changed ? 1u : 0u);
    if (changed) {
      EXPECT_EQ(dir.Read("X5.hed"), "edited since\r\n");
      EXPECT_EQ(warnings[0].file, dir.Path("X5.hed"));
      EXPECT_NE(warnings[0].message.find("変更されていた"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace ver4
