#include "convert/data_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testing/commit_notes.h"
#include "testing/faulty_file_system.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using test::ScratchDir;
using Op = test::FaultyFileSystem::Op;

// The names in dir, without the lock file that an open data set holds
// there; it goes with the data set (OtherRunsKeepOffAnOpenDataSet).
std::vector<std::string> Listed(const ScratchDir& dir) {
  std::vector<std::string> names = test::Names(dir.path());
  std::erase_if(names, [](const std::string& name) { return IsTempNameOf(name, "lock"); });
  return names;
}

// Writes three outputs (N1A.txt among them) and marks titl01.txt consumed.
void WriteOutputs(DataSet& ds) {
  for (const char* name : {"N1A.txt", "N1.txt", "Titl1.txt"}) {
    OutputFile* out = nullptr;
    ASSERT_TRUE(ds.CreateOutput(name, &out).ok());
    out->Put("new ").Put(name).EndLine();
  }
  ds.ConsumeAtCommit("titl01.txt");
}

TEST(DataSetTest, OutputsAppearOnlyAtCommitWithMarkerLast) {
  ScratchDir dir;
  dir.Write("X1.TXT", "x");
  dir.Write("titl01.txt", "t");
  dir.Write("N1.txt", "old");
  test::FaultyFileSystem fs(RealFileSystem());
  std::unique_ptr<DataSet> ds;
  ASSERT_TRUE(DataSet::Open(&fs, dir.path(), &ds).ok());
  WriteOutputs(*ds);
  EXPECT_EQ(dir.Read("N1.txt"), "old");
  EXPECT_FALSE(dir.Exists("N1A.txt"));

  std::vector<std::string> written;
  ASSERT_TRUE(ds->Commit(&written).ok());
  EXPECT_EQ(written, (std::vector<std::string>{"N1.txt", "Titl1.txt", "N1A.txt"}));
  EXPECT_EQ(dir.Read("N1.txt"), "new N1.txt\r\n");
  EXPECT_EQ(dir.Read("N1A.txt"), "new N1A.txt\r\n");
  EXPECT_EQ(Listed(dir), (std::vector<std::string>{"N1.txt", "N1A.txt", "Titl1.txt", "X1.TXT"}));
}

// Whichever step of the commit fails, the data set is not marked converted,
// keeps its inputs (the empty ones too) and leaves no temporary file and no
// note.
TEST(DataSetTest, FailedCommitKeepsInputsAndLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    Op op;
    int nth;
  };
  const std::vector<Case> cases = {
      {"first write", Op::kAppend, 1},
      {"flush to disk", Op::kSync, 2},
      {"first move", Op::kRename, 1},
      {"second move", Op::kRename, 2},
      {"note move", Op::kRename, 3},
      {"marker move", Op::kRename, 4},
      {"flush before the marker", Op::kSyncDir, 1},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.Write("X1.TXT", "x");
    dir.Write("titl01.txt", "t");
    dir.Write("R41.TXT", "");
    test::FaultyFileSystem fs(RealFileSystem());
    std::unique_ptr<DataSet> ds;
    ASSERT_TRUE(DataSet::Open(&fs, dir.path(), &ds).ok());
    fs.FailNth(c.op, c.nth);
    RecordReader in;
    bool present = true;
    ASSERT_TRUE(ds->OpenIfPresent("R41.TXT", &in, &present).ok());
    EXPECT_FALSE(present);
    WriteOutputs(*ds);
    std::vector<std::string> written;
    Status s = ds->Commit(&written);
    ds.reset();
    EXPECT_FALSE(s.ok()) << c.name;
    EXPECT_FALSE(dir.Exists("N1A.txt")) << c.name;
    EXPECT_EQ(dir.Read("titl01.txt"), "t") << c.name;
    EXPECT_EQ(dir.Read("R41.TXT"), "") << c.name;
    for (const std::string& name : Listed(dir)) {
      EXPECT_EQ(name.find(kTempPrefix), std::string::npos) << c.name << ": " << name;
    }
  }
}

TEST(DataSetTest, ConsumedInputThatCannotBeDeletedIsAWarningNotAFailure) {
  ScratchDir dir;
  dir.Write("titl01.txt", "t");
  test::FaultyFileSystem fs(RealFileSystem());
  std::unique_ptr<DataSet> ds;
  ASSERT_TRUE(DataSet::Open(&fs, dir.path(), &ds).ok());
  WriteOutputs(*ds);
  fs.FailPath(Op::kDelete, "titl01.txt");
  ASSERT_TRUE(ds->Commit(nullptr).ok());
  const std::vector<Warning>& warnings = *ds->warnings();
  EXPECT_TRUE(dir.Exists("N1A.txt"));
  EXPECT_EQ(dir.Read("titl01.txt"), "t");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].file.find("titl01.txt"), std::string::npos);
}

TEST(DataSetTest, AbandonedDataSetChangesNothing) {
  ScratchDir dir;
  dir.Write("titl01.txt", "t");
  dir.Write("N1.txt", "old");
  std::unique_ptr<DataSet> ds;
  ASSERT_TRUE(DataSet::Open(RealFileSystem(), dir.path(), &ds).ok());
  WriteOutputs(*ds);
  ds.reset();
  EXPECT_EQ(Listed(dir), (std::vector<std::string>{"N1.txt", "titl01.txt"}));
  EXPECT_EQ(dir.Read("N1.txt"), "old");
}

// Only the temporary names a conversion of this folder makes, in their
// exact form, are leftovers; whatever else merely looks like one is a
// user's file or another writer's, and stays.
TEST(DataSetTest, OnlyTheFoldersOwnLeftoversAreRemovedOnOpen) {
  const struct {
    const char* name;
    bool removed;
  } cases[] = {
      {"~v4c-N1.txt.0123456789ab.tmp", true},            // an output's
      {"~v4c-n1a.TXT.0123456789ab.tmp", true},           // any letter case
      {"~v4c-lock.0123456789ab.tmp", true},              // a killed run's lock
      {"~v4c-~v4c-commit.note.0123456789ab.tmp", true},  // a note being written
      {"~v4c-my notes.tmp", false},                      // a user's
      {"~v4c-N1.txt.tmp", false},                        // no token
      {"~v4c-N1.txt.0123456789a.tmp", false},            // a token one short
      {"~v4c-N1.txt.0123456789ABC.tmp", false},          // not the program's alphabet
      {"~v4c-~結果.json.0123456789ab.tmp", false},       // a report written here
      {"~v4c-~N1.txt.0123456789ab.tmp", false},          // one under an output's name
      {"~v4c-KISHITU.TXT.0123456789ab.tmp", false},      // a master's, when they share it
      {"~v4c-thesis.docx.0123456789ab.tmp", false},      // not an output
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.Write(c.name, "half");
    dir.Write("X1.TXT", "x");
    std::unique_ptr<DataSet> ds;
    ASSERT_TRUE(DataSet::Open(RealFileSystem(), dir.path(), &ds).ok());
    ds.reset();  // its own lock file goes with it
    const std::vector<std::string> expected =
        c.removed ? std::vector<std::string>{"X1.TXT"} : std::vector<std::string>{"X1.TXT", c.name};
    EXPECT_EQ(test::Names(dir.path()), expected);
  }
}

TEST(DataSetTest, InputsFoundWhateverTheirCaseOutputsReplaceCaseVariants) {
  ScratchDir dir;
  // Two names that differ only in letter case are one file where the file
  // system ignores case; there the second write goes into "x1.txt".
  const bool one_name = dir.IgnoresLetterCase();
  dir.Write("x1.txt", "lower");
  dir.Write("X1.txt", "mixed!");
  dir.Write("k100.txt", "k");
  dir.Write("n1.txt", "old lower-case output");
  std::unique_ptr<DataSet> ds;
  ASSERT_TRUE(DataSet::Open(RealFileSystem(), dir.path(), &ds).ok());
  // Exact name wins ("x1.txt" is the lower-case file where both exist);
  // else the first in byte order ("X1.txt" before "x1.txt").
  const std::string x1 = one_name ? "x1.txt" : "X1.txt";
  EXPECT_EQ(ds->InputSize("x1.txt"), one_name ? 6u : 5u);
  EXPECT_EQ(ds->InputSize("X1.TXT"), 6u);
  EXPECT_EQ(dir.Read(x1), "mixed!");
  EXPECT_EQ(ds->InputSize("K100.TXT"), 1u);
  EXPECT_EQ(ds->InputSize("R41.TXT"), 0u);

  OutputFile* out = nullptr;
  ASSERT_TRUE(ds->CreateOutput("N1.txt", &out).ok());
  out->Put("new").EndLine();
  ASSERT_TRUE(ds->Commit(nullptr).ok());
  // One file of that name remains, with exactly the output's name.
  EXPECT_FALSE(dir.ExistsExactly("n1.txt"));
  EXPECT_TRUE(dir.ExistsExactly("N1.txt"));
  EXPECT_EQ(dir.Read("N1.txt"), "new\r\n");
}

TEST(DataSetTest, DiscardedOutputRemovesItsEarlierVersion) {
  ScratchDir dir;
  dir.Write("G41A.txt", "from an earlier conversion");
  std::unique_ptr<DataSet> ds;
  ASSERT_TRUE(DataSet::Open(RealFileSystem(), dir.path(), &ds).ok());
  OutputFile* out = nullptr;
  ASSERT_TRUE(ds->CreateOutput("G41A.txt", &out).ok());
  ds->DiscardOutput(out);
  EXPECT_EQ(dir.Read("G41A.txt"), "from an earlier conversion");
  ASSERT_TRUE(ds->Commit(nullptr).ok());
  EXPECT_TRUE(Listed(dir).empty());
}

TEST(DataSetTest, CopyToOutputIsByteForByte) {
  ScratchDir dir;
  std::string all;
  for (int i = 0; i < 3 * 256 * 300; ++i) all.push_back(static_cast<char>(i % 256));
  dir.Write("X5.hed", all);
  std::unique_ptr<DataSet> ds;
  ASSERT_TRUE(DataSet::Open(RealFileSystem(), dir.path(), &ds).ok());
  ASSERT_TRUE(ds->CopyToOutput("X5.hed", "N5.hed").ok());
  ds->ConsumeAtCommit("X5.hed");
  ASSERT_TRUE(ds->Commit(nullptr).ok());
  EXPECT_EQ(dir.Read("N5.hed"), all);
  EXPECT_FALSE(dir.Exists("X5.hed"));
}

TEST(DataSetTest, OpenIfPresentDeletesOnlyEmptyInputs) {
  ScratchDir dir;
  dir.Write("empty.txt", "");
  dir.Write("one.txt", "x");
  dir.Write("grown.txt", "");
  std::unique_ptr<DataSet> ds;
  ASSERT_TRUE(DataSet::Open(RealFileSystem(), dir.path(), &ds).ok());
  RecordReader in;
  bool present = true;

  ASSERT_TRUE(ds->OpenIfPresent("empty.txt", &in, &present).ok());
  EXPECT_FALSE(present);
  // Gone for the data set at once, from the disk only with the commit.
  EXPECT_FALSE(ds->HasInput("empty.txt"));
  EXPECT_TRUE(dir.Exists("empty.txt"));

  ASSERT_TRUE(ds->OpenIfPresent("missing.txt", &in, &present).ok());
  EXPECT_FALSE(present);
  EXPECT_FALSE(dir.Exists("missing.txt"));

  // Written by someone else after the directory was listed: it is read, not
  // deleted.
  dir.Write("grown.txt", "a,b\r\n");
  ASSERT_TRUE(ds->OpenIfPresent("grown.txt", &in, &present).ok());
  EXPECT_TRUE(present);
  ASSERT_TRUE(in.ReadRecord(2));
  EXPECT_EQ(in.Field(2), "b");

  // One byte is content (the file is kept) but too little for a record.
  ASSERT_TRUE(ds->OpenIfPresent("ONE.TXT", &in, &present).ok());
  EXPECT_TRUE(present);
  EXPECT_FALSE(in.ReadRecord(2));
  in.Close();
  ASSERT_TRUE(ds->Commit(nullptr).ok());
  EXPECT_EQ(Listed(dir), (std::vector<std::string>{"grown.txt", "one.txt"}));
  EXPECT_EQ(dir.Read("one.txt"), "x");
  EXPECT_EQ(dir.Read("grown.txt"), "a,b\r\n");
}

TEST(DataSetTest, InputWithContentThatCannotBeOpenedIsAnErrorAndIsKept) {
  ScratchDir dir;
  dir.Write("locked.txt", "a,b\r\n");
  test::FaultyFileSystem fs(RealFileSystem());
  fs.FailPath(Op::kOpen, "locked.txt");
  std::unique_ptr<DataSet> ds;
  ASSERT_TRUE(DataSet::Open(&fs, dir.path(), &ds).ok());
  RecordReader in;
  bool present = true;
  Status s = ds->OpenIfPresent("locked.txt", &in, &present);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.file(), dir.Path("locked.txt"));
  EXPECT_FALSE(present);
  EXPECT_FALSE(in.ReadRecord(2));
  EXPECT_EQ(dir.Read("locked.txt"), "a,b\r\n");
}

// An empty input whose name an output takes is replaced by that output:
// never deleted after it, and its letter-case variant gone with it.
TEST(DataSetTest, EmptyInputAtAnOutputsNameIsReplacedByIt) {
  for (const char* empty : {"CNT.TXT", "cnt.txt"}) {
    SCOPED_TRACE(empty);
    ScratchDir dir;
    dir.Write(empty, "");
    std::unique_ptr<DataSet> ds;
    ASSERT_TRUE(DataSet::Open(RealFileSystem(), dir.path(), &ds).ok());
    RecordReader in;
    bool present = true;
    ASSERT_TRUE(ds->OpenIfPresent("CNT.TXT", &in, &present).ok());
    EXPECT_FALSE(present);
    OutputFile* out = nullptr;
    ASSERT_TRUE(ds->CreateOutput("CNT.TXT", &out).ok());
    out->Put("30").EndLine();
    WriteOutputs(*ds);
    ASSERT_TRUE(ds->Commit(nullptr).ok());
    EXPECT_EQ(Listed(dir), (std::vector<std::string>{"CNT.TXT", "N1.txt", "N1A.txt", "Titl1.txt"}));
    EXPECT_EQ(dir.Read("CNT.TXT"), "30\r\n");
  }
}

// Records what the commit asks of a part, as the masters would see it.
class RecordingPart : public CommitPart {
 public:
  Status Prepare(std::vector<PendingFile*>*) override {
    calls.push_back("prepare");
    return Status::Ok();
  }
  Status Publish() override {
    calls.push_back("publish");
    return Status::Ok();
  }
  void Finish() override { calls.push_back("finish"); }
  std::vector<std::string> calls;
};

// A folder standing at an output's name would stop the commit half way; it
// is seen before anything moves, so nothing moves.
TEST(DataSetTest, FolderAtAnOutputsNameMovesNothing) {
  ScratchDir dir;
  dir.Write("titl01.txt", "t");
  dir.Write("Titl1.txt/inside", "x");
  std::unique_ptr<DataSet> ds;
  ASSERT_TRUE(DataSet::Open(RealFileSystem(), dir.path(), &ds).ok());
  RecordingPart masters;
  ds->JoinCommit(&masters);
  WriteOutputs(*ds);
  Status s = ds->Commit(nullptr);
  ds.reset();
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.file(), dir.Path("Titl1.txt"));
  EXPECT_NE(s.reason().find("フォルダ"), std::string::npos) << s.reason();
  EXPECT_EQ(masters.calls, (std::vector<std::string>{"finish"}));
  EXPECT_EQ(Listed(dir), (std::vector<std::string>{"Titl1.txt", "titl01.txt"}));
  EXPECT_EQ(dir.Read("titl01.txt"), "t");
}

// A note is finished only when it reads whole and stands beside the very
// N1A.txt its commit moved; any other is a leftover, removed unread, and
// the inputs it names stay.
TEST(DataSetTest, OnlyAWholeNoteBesideItsOwnMarkerCounts) {
  struct Case {
    const char* what;
    size_t keep;      // bytes of the note kept (npos: all)
    bool own_marker;  // N1A.txt is the one the note names
    bool counts;
  };
  const Case cases[] = {
      {"whole, beside its N1A.txt", std::string::npos, true, true},
      {"torn", 30, true, false},
      {"empty", 0, true, false},
      {"beside another N1A.txt", std::string::npos, false, false},
      {"whole, naming nothing", std::string::npos, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.Write("N1A.txt", "converted\r\n");
    dir.Write("titl01.txt", "t");
    const bool names_nothing = std::string_view(c.what) == "whole, naming nothing";
    CommitNote note = test::NoteFor(
        dir, names_nothing ? std::vector<std::string>{} : std::vector<std::string>{"titl01.txt"});
    if (!c.own_marker) {
      // Another file of the same size in its place.
      dir.Write("other", "converted\r\n");
      std::filesystem::rename(test::FsPath(dir.Path("other")), test::FsPath(dir.Path("N1A.txt")));
      if (!note.marker_has_identity) note.marker_size += 1;
    }
    dir.Write(kCommitNoteName, EncodeCommitNote(note).substr(0, c.keep));

    std::unique_ptr<DataSet> ds;
    ASSERT_TRUE(DataSet::Open(RealFileSystem(), dir.path(), &ds).ok());
    EXPECT_EQ(ds->interrupted_commit(), c.counts);
    EXPECT_TRUE(ds->converted());
    if (c.counts) {
      // A note naming nothing was the whole commit's: nothing is left to do.
      EXPECT_EQ(ds->FinishInterruptedCommit(), !note.files.empty());
      const std::vector<Warning>& warnings = *ds->warnings();
      const std::vector<std::string> left = note.files.empty()
                                                ? std::vector<std::string>{"N1A.txt", "titl01.txt"}
                                                : std::vector<std::string>{"N1A.txt"};
      EXPECT_EQ(Listed(dir), left);
      ASSERT_EQ(warnings.size(), note.files.empty() ? 0u : 1u);
      for (const Warning& w : warnings) EXPECT_EQ(w.file, dir.path());
    } else {
      EXPECT_EQ(Listed(dir), (std::vector<std::string>{"N1A.txt", "titl01.txt"}));
    }
  }
}

// A note is a file on a shared drive: it is followed only for what a commit
// consumes. One that names anything else is refused whole, stays, and
// nothing it lists is touched.
TEST(DataSetTest, ANoteIsFollowedOnlyForWhatACommitConsumes) {
  const struct {
    const char* what;
    std::vector<std::string> noted;
    bool follows;
    bool drop_identity = false;
  } cases[] = {
      {"title inputs and X5 headers", {"titl01.txt", "TITL02.TXT", "X5.hed", "x5.HD2"}, true},
      {"an empty input", {"X3.TXT"}, true},
      {"N1A.txt", {"N1A.txt"}, false},
      {"an output", {"N1.txt"}, false},
      {"a user's file", {"thesis.docx"}, false},
      {"a master", {"MAJIRI.TXT"}, false},
      {"an input with content", {"X4.TXT"}, false},
      {"a consumed input and X1.TXT", {"titl01.txt", "X1.TXT"}, false},
      {"a marker without its identity", {"titl01.txt"}, false, true},
  };
  const std::vector<std::string> all = {"MAJIRI.TXT",  "N1.txt",     "N1A.txt", "TITL02.TXT",
                                        "X1.TXT",      "X3.TXT",     "X4.TXT",  "X5.hed",
                                        "thesis.docx", "titl01.txt", "x5.HD2"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    for (const std::string& name : all) {
      dir.Write(name, name == "X3.TXT" ? "" : name == "N1A.txt" ? "converted\r\n" : "bytes");
    }
    CommitNote note = test::NoteFor(dir, c.noted);
    if (c.drop_identity) note.marker_has_identity = false;
    dir.Write(kCommitNoteName, EncodeCommitNote(note));

    std::unique_ptr<DataSet> ds;
    ASSERT_TRUE(DataSet::Open(RealFileSystem(), dir.path(), &ds).ok());
    EXPECT_EQ(ds->interrupted_commit(), c.follows);
    ds->FinishInterruptedCommit();
    const std::vector<Warning> warnings = *ds->warnings();
    ds.reset();
    std::vector<std::string> left = all;
    if (c.follows) {
      std::erase_if(left, [&](const std::string& n) {
        return std::find(c.noted.begin(), c.noted.end(), n) != c.noted.end();
      });
    } else {
      left.push_back(std::string(kCommitNoteName));
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].file, dir.Path(kCommitNoteName));
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(Listed(dir), left);
  }
}

// Records the moves and folder flushes made through it, in their order.
class RecordsMovesAndFlushes : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  Status RenameFile(const std::string& from, const std::string& to) override {
    std::string dir, name;
    SplitPath(to, &dir, &name);
    calls.push_back("move " + name);
    return FileSystemWrapper::RenameFile(from, to);
  }
  Status SyncDirectory(const std::string& dir) override {
    calls.push_back("flush");
    return FileSystemWrapper::SyncDirectory(dir);
  }
  std::vector<std::string> calls;
};

// Whatever a data set leaves to delete, N1A.txt's move is on the disk
// before Commit returns and the data set is reported converted.
TEST(DataSetTest, MarkersMoveIsFlushedBeforeTheCommitEnds) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
  } cases[] = {
      {"titles and X5 headers", {{"titl01.txt", "t"}, {"X5.hed", "h"}}},
      {"only an empty input", {{"X3.TXT", ""}}},
      {"nothing consumed", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.Write("X1.TXT", "x");
    for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
    RecordsMovesAndFlushes fs(RealFileSystem());
    std::unique_ptr<DataSet> ds;
    ASSERT_TRUE(DataSet::Open(&fs, dir.path(), &ds).ok());
    RecordReader in;
    bool present = false;
    ASSERT_TRUE(ds->OpenIfPresent("X3.TXT", &in, &present).ok());
    for (const char* name : {"titl01.txt", "X5.hed"}) ds->ConsumeAtCommit(name);
    OutputFile* out = nullptr;
    ASSERT_TRUE(ds->CreateOutput("N1A.txt", &out).ok());
    out->Put("converted").EndLine();
    ASSERT_TRUE(ds->Commit(nullptr).ok());
    const auto moved = std::find(fs.calls.begin(), fs.calls.end(), "move N1A.txt");
    ASSERT_NE(moved, fs.calls.end());
    EXPECT_NE(std::find(moved, fs.calls.end(), "flush"), fs.calls.end());
    ds.reset();
    EXPECT_EQ(Listed(dir), (std::vector<std::string>{"N1A.txt", "X1.TXT"}));
  }
}

TEST(DataSetTest, LeftoverLinksAtTemporaryNamesGoWithoutBeingFollowed) {
  ScratchDir outside;
  outside.Write("victim.txt", "not ours");
  ScratchDir dir;
  dir.Write("X1.TXT", "x");
  if (!test::MakeLink(outside.Path("victim.txt"), dir.Path("~v4c-N1.txt.ba9876543210.tmp")) ||
      !test::MakeLink(outside.Path("victim.txt"), dir.Path("~v4c-N1A.txt.0123456789ab.tmp"))) {
    GTEST_SKIP() << "no symbolic links here";
  }
  std::unique_ptr<DataSet> ds;
  ASSERT_TRUE(DataSet::Open(RealFileSystem(), dir.path(), &ds).ok());
  EXPECT_EQ(Listed(dir), (std::vector<std::string>{"X1.TXT"}));
  EXPECT_EQ(outside.Read("victim.txt"), "not ours");
}

// An input that stands in the folder as a link is passed over as absent,
// with a warning naming it, and nothing is read through it.
TEST(DataSetTest, LinkInPlaceOfAnInputIsPassedOverWithAWarning) {
  ScratchDir outside;
  outside.Write("passwd", "root:x:0:0\r\n");
  ScratchDir dir;
  if (!test::MakeLink(outside.Path("passwd"), dir.Path("X12.TXT")) ||
      !test::MakeLink(outside.Path("passwd"), dir.Path("K100.TXT"))) {
    GTEST_SKIP() << "no symbolic links here";
  }
  std::unique_ptr<DataSet> ds;
  ASSERT_TRUE(DataSet::Open(RealFileSystem(), dir.path(), &ds).ok());
  const std::vector<Warning>& warnings = *ds->warnings();
  RecordReader in;
  bool present = true;
  ASSERT_TRUE(ds->OpenIfPresent("X12.TXT", &in, &present).ok());
  EXPECT_FALSE(present);
  EXPECT_FALSE(in.ReadRecord(2));
  ASSERT_TRUE(ds->OpenIfPresent("x12.txt", &in, &present).ok());  // warned once
  EXPECT_EQ(ds->InputSize("K100.TXT"), 0u);
  EXPECT_FALSE(ds->CopyToOutput("K100.TXT", "G100.TXT").ok());
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].file, dir.Path("X12.TXT"));
  EXPECT_EQ(warnings[1].file, dir.Path("K100.TXT"));
  for (const Warning& w : warnings) EXPECT_NE(w.message.find("リンク"), std::string::npos);
  ASSERT_TRUE(ds->Commit(nullptr).ok());
  EXPECT_EQ(Listed(dir), (std::vector<std::string>{"K100.TXT", "X12.TXT"}));
  EXPECT_EQ(outside.Read("passwd"), "root:x:0:0\r\n");
}

// Lists every link as a plain file: what a listing sees when a file is
// swapped for a link right after the directory was listed.
class LinksListedAsFiles : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  Status ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override {
    Status s = FileSystemWrapper::ListDirectory(dir, entries);
    for (DirEntry& e : *entries) {
      if (e.kind == EntryKind::kLink) {
        e.kind = EntryKind::kFile;
        e.size = 100;
      }
    }
    return s;
  }
};

TEST(DataSetTest, InputSwappedForALinkAfterTheListingIsNotReadThroughIt) {
  ScratchDir outside;
  outside.Write("passwd", "root:x:0:0\r\n");
  ScratchDir dir;
  if (!test::MakeLink(outside.Path("passwd"), dir.Path("X12.TXT"))) GTEST_SKIP() << "no links here";
  LinksListedAsFiles fs(RealFileSystem());
  std::unique_ptr<DataSet> ds;
  ASSERT_TRUE(DataSet::Open(&fs, dir.path(), &ds).ok());
  RecordReader in;
  bool present = true;
  Status s = ds->OpenIfPresent("X12.TXT", &in, &present);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.file(), dir.Path("X12.TXT"));
  EXPECT_FALSE(present);
  EXPECT_FALSE(in.ReadRecord(2));
  EXPECT_FALSE(ds->CopyToOutput("X12.TXT", "N12.txt").ok());
}

// --- Two runs over one folder ---

TEST(DataSetTest, OtherRunsKeepOffAnOpenDataSet) {
  ScratchDir dir;
  dir.Write("X1.TXT", "x");
  dir.Write("~v4c-lock.0123456789ab.tmp", "");  // a killed run's, unlocked
  FileSystem* fs = RealFileSystem();
  std::unique_ptr<DataSet> first;
  ASSERT_TRUE(DataSet::Open(fs, dir.path(), &first).ok());
  EXPECT_FALSE(dir.Exists("~v4c-lock.0123456789ab.tmp")) << "a dead run's lock file is a leftover";
  OutputFile* out = nullptr;
  ASSERT_TRUE(first->CreateOutput("N1A.txt", &out).ok());
  out->Put("first").EndLine();
  ASSERT_TRUE(out->out().Flush().ok());

  // Another run (here: another data set object on the same folder) finds the
  // first one's lock and touches nothing.
  std::unique_ptr<DataSet> second;
  Status s = DataSet::Open(fs, dir.path(), &second);
  EXPECT_TRUE(s.IsBusy()) << s.ToString();
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(dir.TempFiles().size(), 2u) << "the first run's lock and output stay";

  std::vector<std::string> written;
  ASSERT_TRUE(first->Commit(&written).ok());
  EXPECT_EQ(dir.Read("N1A.txt"), "first\r\n");
  first.reset();
  EXPECT_TRUE(dir.TempFiles().empty()) << "the lock file goes with the data set";
  // A run whose scan came before the commit finds the data set converted.
  ASSERT_TRUE(DataSet::Open(fs, dir.path(), &second).ok());
  EXPECT_TRUE(second->converted());
  EXPECT_FALSE(second->interrupted_commit());
  second.reset();
  std::filesystem::remove(test::FsPath(dir.Path("N1A.txt")));
  EXPECT_TRUE(DataSet::Open(fs, dir.path(), &second).ok());
}

// Tests of a lock answered as `answer` says.
class LockAnswer : public FileSystemWrapper {
 public:
  LockAnswer(FileSystem* target, Status answer)
      : FileSystemWrapper(target), answer_(std::move(answer)) {}
  Status IsLocked(const std::string&, bool* held) override {
    *held = false;
    return answer_;
  }

 private:
  Status answer_;
};

// Another run's lock file whose lock cannot be tested (another account's,
// which this one may not open) is held as far as this run can tell: the
// data set is passed over and nothing of that run's is touched. Only a file
// that went meanwhile is not there.
TEST(DataSetTest, ALockThatCannotBeTestedIsHeld) {
  const std::string lock = "~v4c-lock.0123456789ab.tmp";
  const std::string output = "~v4c-N1.txt.0123456789ab.tmp";
  struct Case {
    const char* name;
    Status answer;
    bool busy;
  };
  const std::vector<Case> cases = {
      {"another account's", Status::IoError("", "アクセスが拒否されました（権限がありません）"),
       true},
      {"gone meanwhile", Status::NotFound("", "ファイルが見つかりません"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.Write("X1.TXT", "x");
    dir.Write(lock, "");
    dir.Write(output, "partial");
    LockAnswer fs(RealFileSystem(), c.answer);
    std::unique_ptr<DataSet> ds;
    Status s = DataSet::Open(&fs, dir.path(), &ds);
    if (c.busy) {
      EXPECT_TRUE(s.IsBusy()) << s.ToString();
      EXPECT_EQ(test::Names(dir.path()), (std::vector<std::string>{"X1.TXT", output, lock}));
      EXPECT_EQ(dir.Read(output), "partial");
    } else {
      ASSERT_TRUE(s.ok()) << s.ToString();
      EXPECT_EQ(Listed(dir), std::vector<std::string>{"X1.TXT"}) << "a dead run's are leftovers";
    }
  }
}

// A file system on which another run finishes the data set while this one
// removes what it took for leftovers.
class FinishedMeanwhile : public FileSystemWrapper {
 public:
  FinishedMeanwhile(FileSystem* target, std::string marker)
      : FileSystemWrapper(target), marker_(std::move(marker)) {}
  Status RemoveFile(const std::string& path) override {
    Status s = FileSystemWrapper::RemoveFile(path);
    std::unique_ptr<WritableFile> f;
    if (target()->CreateWritable(marker_, &f).ok()) {
      (void)f->Append("1,2\r\n");
      (void)f->Close();
    }
    return s;
  }

 private:
  std::string marker_;
};

TEST(DataSetTest, DataSetConvertedByAnotherRunMeanwhileIsLeftAlone) {
  ScratchDir dir;
  dir.Write("X1.TXT", "x");
  dir.Write("titl01.txt", "t");
  dir.Write("~v4c-N1.txt.0123456789ab.tmp", "other");
  FinishedMeanwhile fs(RealFileSystem(), dir.Path("N1A.txt"));
  std::unique_ptr<DataSet> ds;
  Status s = DataSet::Open(&fs, dir.path(), &ds);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_TRUE(ds->converted());
  EXPECT_FALSE(ds->interrupted_commit());
  ds.reset();
  EXPECT_EQ(Listed(dir), (std::vector<std::string>{"N1A.txt", "X1.TXT", "titl01.txt"}));
  EXPECT_TRUE(dir.TempFiles().empty());
}

// What stands in the folder the moment N1A.txt is in place, as a run killed
// then would leave it.
// What of the run stands in the folder when N1A.txt has just moved, and at
// the flush that makes that move durable.
class SeenAtMarker : public FileSystemWrapper {
 public:
  SeenAtMarker(FileSystem* target, const ScratchDir* dir) : FileSystemWrapper(target), dir_(dir) {}
  Status RenameFile(const std::string& from, const std::string& to) override {
    Status s = FileSystemWrapper::RenameFile(from, to);
    if (s.ok() && to == dir_->Path("N1A.txt")) {
      at_move = dir_->TempFiles();
      moved_ = true;
    }
    return s;
  }
  Status SyncDirectory(const std::string& dir) override {
    if (moved_ && !flushed_) {
      at_flush = dir_->TempFiles();
      flushed_ = true;
    }
    return FileSystemWrapper::SyncDirectory(dir);
  }
  std::vector<std::string> at_move = {"<N1A.txt never moved>"};
  std::vector<std::string> at_flush = {"<no flush after N1A.txt>"};

 private:
  const ScratchDir* dir_;
  bool moved_ = false;
  bool flushed_ = false;
};

// The data set's lock keeps other runs off until N1A.txt stands, and goes
// with its move: no later run opens a converted folder, so a lock file left
// there would stay.
TEST(DataSetTest, TheLockGoesWithTheMarkersMoveAndNothingElseStays) {
  ScratchDir dir;
  dir.Write("X1.TXT", "x");
  SeenAtMarker fs(RealFileSystem(), &dir);
  std::unique_ptr<DataSet> ds;
  ASSERT_TRUE(DataSet::Open(&fs, dir.path(), &ds).ok());
  WriteOutputs(*ds);
  std::vector<std::string> written;
  ASSERT_TRUE(ds->Commit(&written).ok());
  ASSERT_EQ(fs.at_move.size(), 1u);
  EXPECT_TRUE(IsTempNameOf(fs.at_move[0], "lock")) << fs.at_move[0];
  EXPECT_EQ(fs.at_flush, std::vector<std::string>{});
  ds.reset();
  EXPECT_EQ(dir.TempFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace ver4
