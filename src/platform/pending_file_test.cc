#include "platform/pending_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using ::ver4::test::ScratchDir;
using Op = test::FaultyFileSystem::Op;

// The temporary file's name, without its directory.
std::string TempName(const PendingFile& p) {
  std::string dir, name;
  SplitPath(p.temp_path(), &dir, &name);
  return name;
}

TEST(PendingFileTest, FinalNameUntouchedUntilMoveIntoPlace) {
  ScratchDir dir;
  dir.Write("N1.txt", "old");
  std::unique_ptr<PendingFile> p;
  ASSERT_TRUE(PendingFile::CreateBeside(RealFileSystem(), dir.Path("N1.txt"), &p).ok());
  ASSERT_TRUE(p->Append("new ").ok());
  ASSERT_TRUE(p->Append("content").ok());
  // "new " is 4 bytes and "content" 7, so the size is 11.
  EXPECT_EQ(p->size(), 11u);
  EXPECT_EQ(dir.Read("N1.txt"), "old");
  ASSERT_TRUE(p->Finish().ok());
  // Finish flushes and closes the temporary file but renames nothing, so the old content still
  // stands.
  EXPECT_EQ(dir.Read("N1.txt"), "old");
  EXPECT_EQ(dir.Read(TempName(*p)), "new content");

  ASSERT_TRUE(p->MoveIntoPlace().ok());
  EXPECT_EQ(dir.Read("N1.txt"), "new content");
  p.reset();  // dropping a moved file removes nothing
  EXPECT_EQ(test::Names(dir.path()), (std::vector<std::string>{"N1.txt"}));
}

TEST(PendingFileTest, NewFinalNameAppearsOnlyWhenMoved) {
  ScratchDir dir;
  std::unique_ptr<PendingFile> p;
  ASSERT_TRUE(PendingFile::CreateBeside(RealFileSystem(), dir.Path("N1.txt"), &p).ok());
  ASSERT_TRUE(p->Append("x").ok());
  ASSERT_TRUE(p->Finish().ok());
  // With no earlier file, the final name must stay absent even after Finish, or a reader could
  // take unmoved output for a result.
  EXPECT_FALSE(dir.Exists("N1.txt"));
  ASSERT_TRUE(p->MoveIntoPlace().ok());
  EXPECT_EQ(dir.Read("N1.txt"), "x");
}

// Every pending file has a temporary name of its own, so nothing left or
// planted in the directory is in its way, and nothing there is touched.
TEST(PendingFileTest, TemporaryNameIsItsOwnAndPassesOverWhatIsThere) {
  ScratchDir outside;
  outside.Write("victim.txt", "not ours");
  ScratchDir dir;
  dir.Write("~v4c-N1.txt.tmp", "a file left by an earlier version");
  std::string why;
  if (!test::MakeLink(outside.Path("victim.txt"), dir.Path("N1.tmp"), &why)) {
    GTEST_SKIP() << "no symbolic links here: " << why;
  }
  std::unique_ptr<PendingFile> a, b;
  ASSERT_TRUE(PendingFile::CreateBeside(RealFileSystem(), dir.Path("N1.txt"), &a).ok());
  // Both files are pending for the same final name at once, which works only because each draws
  // its own token.
  ASSERT_TRUE(PendingFile::CreateBeside(RealFileSystem(), dir.Path("N1.txt"), &b).ok());
  EXPECT_NE(a->temp_path(), b->temp_path());
  for (const PendingFile* p : {a.get(), b.get()}) {
    EXPECT_TRUE(IsTempNameOf(TempName(*p), "N1.txt")) << TempName(*p);
    EXPECT_TRUE(IsTempName(TempName(*p))) << TempName(*p);
  }
  ASSERT_TRUE(a->Append("new").ok());
  ASSERT_TRUE(a->Finish().ok());
  ASSERT_TRUE(a->MoveIntoPlace().ok());
  // b is dropped without being finished. Its Discard removes b's own temporary path only, so the
  // file a has just moved into place stays.
  b.reset();
  EXPECT_EQ(dir.Read("N1.txt"), "new");
  EXPECT_EQ(dir.Read("~v4c-N1.txt.tmp"), "a file left by an earlier version");
  EXPECT_EQ(outside.Read("victim.txt"), "not ours");
  EXPECT_EQ(test::Names(dir.path()),
            (std::vector<std::string>{"N1.tmp", "N1.txt", "~v4c-N1.txt.tmp"}));
}

TEST(PendingFileTest, TempNamesAreRecognised) {
  EXPECT_TRUE(IsTempName("~v4c-N1.txt.tmp"));  // an earlier version's
  // Letter case is ignored in the final name part only; the prefix, the hexadecimal token and the
  // suffix are compared exactly.
  EXPECT_TRUE(IsTempNameOf("~v4c-MAJIRI.TXT.0123456789ab.tmp", "majiri.txt"));
  EXPECT_FALSE(IsTempNameOf("~v4c-MAJIRI.TXT.0123456789ab.tmp", "SHITU.TXT"));
  // After the prefix and "N1.txt" only ".tmp" is left, which has no room for a dot and a token.
  EXPECT_FALSE(IsTempNameOf("~v4c-N1.txt.tmp", "N1.txt"));
  // Here the token is "x", which is not a hexadecimal digit.
  EXPECT_FALSE(IsTempNameOf("~v4c-N1.txt.x.tmp", "N1.txt"));
  EXPECT_FALSE(IsTempName("N1.tmp"));
  // The prefix (5 characters) and suffix (4) make up all 9, so there is no final name between
  // them.
  EXPECT_FALSE(IsTempName("~v4c-.tmp"));
}

// Names drawn one after another, and by threads that start together, never
// meet: each thread's source is seeded on its own.
TEST(PendingFileTest, TempNamesAreNewInEveryThread) {
  constexpr int kNames = 2000;
  std::vector<std::vector<std::string>> drawn(4);
  std::vector<std::thread> threads;
  // Each thread appends to its own vector, and drawn is not resized while they run, so no lock is
  // needed.
  for (auto& names : drawn) {
    threads.emplace_back([&names] {
      for (int i = 0; i < kNames; ++i) names.push_back(TempNameFor("N1.txt"));
    });
  }
  // The vectors may be read only after every thread has ended.
  for (std::thread& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& names : drawn) {
    for (const std::string& name : names) {
      EXPECT_TRUE(IsTempNameOf(name, "N1.txt")) << name;
      all.insert(name);
    }
  }
  // The set keeps one copy of equal names, so any repeat among the 4 * 2000 = 8000 would lower the
  // count.
  EXPECT_EQ(all.size(), drawn.size() * kNames);
}

// Dropped at each stage before the move, the temporary goes and the final
// file stays as it was.
TEST(PendingFileTest, DroppedFileRemovesItsTemporary) {
  // The order matters: the >= tests below make each stage run the steps of the stages before it.
  enum Stage { kCreated, kAppended, kFinished, kDiscarded };
  for (Stage stage : {kCreated, kAppended, kFinished, kDiscarded}) {
    ScratchDir dir;
    dir.Write("N1.txt", "old");
    std::unique_ptr<PendingFile> p;
    ASSERT_TRUE(PendingFile::CreateBeside(RealFileSystem(), dir.Path("N1.txt"), &p).ok());
    if (stage >= kAppended) {
      ASSERT_TRUE(p->Append("new").ok());
    }
    if (stage >= kFinished) {
      ASSERT_TRUE(p->Finish().ok());
    }
    // Discard marks the file as done, so the later move is refused and the destructor has nothing
    // more to remove.
    if (stage == kDiscarded) {
      p->Discard();
      EXPECT_FALSE(dir.Exists(TempName(*p)));
      EXPECT_FALSE(p->MoveIntoPlace().ok()) << "a discarded file cannot be moved";
    }
    p.reset();
    EXPECT_EQ(test::Names(dir.path()), (std::vector<std::string>{"N1.txt"})) << stage;
    EXPECT_EQ(dir.Read("N1.txt"), "old") << stage;
  }
}

TEST(PendingFileTest, MoveBeforeFinishIsRefused) {
  ScratchDir dir;
  dir.Write("N1.txt", "old");
  std::unique_ptr<PendingFile> p;
  ASSERT_TRUE(PendingFile::CreateBeside(RealFileSystem(), dir.Path("N1.txt"), &p).ok());
  ASSERT_TRUE(p->Append("new").ok());
  // The temporary file is still open, so MoveIntoPlace returns an error before it tries the
  // rename.
  EXPECT_FALSE(p->MoveIntoPlace().ok());
  EXPECT_EQ(dir.Read("N1.txt"), "old");
}

// A failure at any step leaves the old final file whole and, once the
// pending file is dropped, no temporary file.
TEST(PendingFileTest, FailureKeepsOldFinalAndLeavesNoTemporary) {
  struct Case {
    Op op;
    int nth;
  };
  // With the second Append failing, the temporary holds only part of the text; PendingFile
  // remembers that error, and Finish returns it even though its own flush and close succeed. With
  // the rename failing, Finish succeeds and the file is not marked as done, so dropping it still
  // removes the temporary.
  const Case cases[] = {
      {Op::kAppend, 1}, {Op::kAppend, 2}, {Op::kSync, 1}, {Op::kClose, 1}, {Op::kRename, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "op " << static_cast<int>(c.op) << " call " << c.nth);
    ScratchDir dir;
    dir.Write("N1.txt", "old");
    test::FaultyFileSystem fs(RealFileSystem());
    fs.FailNth(c.op, c.nth);

    std::unique_ptr<PendingFile> p;
    ASSERT_TRUE(PendingFile::CreateBeside(&fs, dir.Path("N1.txt"), &p).ok());
    // Written as a careless caller would: every step is tried and the
    // first failure is remembered.
    Status first;
    for (const char* part : {"new ", "content"}) {
      Status s = p->Append(part);
      if (first.ok()) first = s;
    }
    Status s = p->Finish();
    if (first.ok()) first = s;
    // From here s holds the result of the move alone, while first keeps the earliest error of the
    // whole sequence.
    s = p->MoveIntoPlace();
    if (first.ok()) first = s;

    EXPECT_FALSE(first.ok());
    // The reason comes through unchanged when the error is renamed from the temporary to the final
    // file.
    EXPECT_EQ(first.reason(), "テスト用の障害");
    EXPECT_FALSE(s.ok()) << "MoveIntoPlace must not succeed after a failure";
    EXPECT_EQ(dir.Read("N1.txt"), "old");
    p.reset();
    EXPECT_EQ(test::Names(dir.path()), (std::vector<std::string>{"N1.txt"}));
    EXPECT_EQ(dir.Read("N1.txt"), "old");
  }
}

TEST(PendingFileTest, FailedAppendIsNotCounted) {
  ScratchDir dir;
  test::FaultyFileSystem fs(RealFileSystem());
  std::unique_ptr<PendingFile> p;
  ASSERT_TRUE(PendingFile::CreateBeside(&fs, dir.Path("N1.txt"), &p).ok());
  ASSERT_TRUE(p->Append("abc").ok());
  // The count starts at this call: the Append above has already succeeded, and the next one is the
  // first to fail.
  fs.FailNth(Op::kAppend, 1);
  EXPECT_FALSE(p->Append("defg").ok());
  // The size grows only after a successful write, so it stays at 3 and does not become 7.
  EXPECT_EQ(p->size(), 3u);
}

TEST(PendingFileTest, FailedCreateLeavesNothing) {
  ScratchDir dir;
  dir.Write("N1.txt", "old");
  test::FaultyFileSystem fs(RealFileSystem());
  // The token cannot be known beforehand, so the fault is set on the fixed part of the name that
  // comes before it.
  fs.FailPath(Op::kCreate, "~v4c-N1.txt.");
  std::unique_ptr<PendingFile> p;
  Status s = PendingFile::CreateBeside(&fs, dir.Path("N1.txt"), &p);
  EXPECT_FALSE(s.ok());
  // The user never sees the temporary name: the error names the final file.
  EXPECT_EQ(s.file(), dir.Path("N1.txt"));
  // CreateBeside sets its output only on success, so the pointer is still empty.
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(test::Names(dir.path()), (std::vector<std::string>{"N1.txt"}));
}

}  // namespace
// The hash of a file's bytes is the same however they are cut into the
// pieces it is fed (a writer's appends, a reader's chunks), and another
// byte anywhere, or one more, gives another hash.
TEST(ContentHashTest, IsTheSameForAnyCutAndTellsAnyChange) {
  std::string bytes;
  for (int i = 0; i < 61; ++i) bytes.push_back(static_cast<char>(i * 37 + 11));
  ContentHash whole;
  whole.Add(bytes);
  for (size_t piece : {1u, 3u, 7u, 8u, 9u, 16u, 60u}) {
    ContentHash cut;
    for (size_t at = 0; at < bytes.size(); at += piece) cut.Add(bytes.substr(at, piece));
    EXPECT_EQ(cut.value(), whole.value()) << piece;
  }
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    changed[at] ^= 0x40;
    ContentHash other;
    other.Add(changed);
    EXPECT_NE(other.value(), whole.value()) << at;
  }
  for (std::string longer : {bytes + '\0', std::string(1, '\0') + bytes, bytes.substr(1)}) {
    ContentHash other;
    other.Add(longer);
    EXPECT_NE(other.value(), whole.value());
  }
}

// A run's record keeps these hashes on disk and a later version's undo
// compares them with the files it finds, so the same bytes must give the
// same hash in every version and on every machine.
TEST(ContentHashTest, KeepsTheValuesEarlierRecordsHold) {
  std::string bytes;
  for (int i = 0; i < 61; ++i) bytes.push_back(static_cast<char>(i * 37 + 11));
  const struct {
    std::string bytes;
    uint64_t hash;
  } kCases[] = {
      {"", 0xf8bb92c91b3f5cc0ull},
      {"N1A", 0x7c25c9bd76e16445ull},
      {bytes, 0xe19d622ba20d9f44ull},
  };
  for (const auto& c : kCases) {
    ContentHash h;
    h.Add(c.bytes);
    EXPECT_EQ(h.value(), c.hash) << c.bytes.size();
  }
}

}  // namespace ver4
