/*
 * Puts a fault-injecting wrapper over the real file system, asks it for failures, and checks that
 * they fire at the chosen call and at no other. Each test sets up its files through ScratchDir,
 * which bypasses the wrapper, so the setup neither adds to the counts nor trips a fault. Calls
 * then go through the wrapper, and the disk is read back through ScratchDir to show whether a
 * failed call had any effect. The counters take in failed calls as well as successful ones.
 */
#include "testing/faulty_file_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/scratch.h"

namespace ver4 {
namespace {

using ::ver4::test::ScratchDir;
using Op = test::FaultyFileSystem::Op;

// The later tests trust these faults to fire exactly where asked; a fault
// that never fires would make them pass without proving anything.

TEST(FaultyFileSystemTest, FailNthCountsFromNow) {
  ScratchDir dir;
  dir.Write("a.txt", "abc");
  test::FaultyFileSystem fs(RealFileSystem());
  uint64_t size;
  ASSERT_TRUE(fs.GetFileSize(dir.Path("a.txt"), &size).ok());
  // The count starts here, not at the first call ever made: one size call has already gone by, so
  // the second from now is the third in all.
  fs.FailNth(Op::kSize, 2);
  EXPECT_TRUE(fs.GetFileSize(dir.Path("a.txt"), &size).ok());
  Status s = fs.GetFileSize(dir.Path("a.txt"), &size);
  EXPECT_EQ(s.code(), Status::Code::kIoError);
  EXPECT_EQ(s.file(), dir.Path("a.txt"));
  EXPECT_EQ(s.reason(), "テスト用の障害");
  EXPECT_TRUE(fs.GetFileSize(dir.Path("a.txt"), &size).ok()) << "only the n-th call fails";
  // One call before the fault was set and three after it; the failed one counts too.
  EXPECT_EQ(fs.Count(Op::kSize), 4);
  EXPECT_EQ(fs.Count(Op::kList), 0);
}

TEST(FaultyFileSystemTest, StopAtFailsThatCallAndEveryLaterOne) {
  ScratchDir dir;
  dir.Write("a.txt", "abc");
  dir.Write("b.txt", "b");
  test::FaultyFileSystem fs(RealFileSystem());
  // Opened before the stop, so that the Append below shows the stop reaching a file object handed
  // out earlier.
  std::unique_ptr<WritableFile> open;
  ASSERT_TRUE(fs.CreateNewWritable(dir.Path("c.txt"), &open).ok());
  // The first delete still works and the second is the one that stops everything, so a.txt goes
  // and b.txt stays.
  fs.StopAt(Op::kDelete, 2);
  EXPECT_TRUE(fs.RemoveFile(dir.Path("a.txt")).ok());
  EXPECT_FALSE(fs.stopped());
  EXPECT_FALSE(fs.RemoveFile(dir.Path("b.txt")).ok());
  EXPECT_TRUE(fs.stopped());
  // Every call after it fails, of any kind, on the files already open too.
  uint64_t size;
  EXPECT_FALSE(fs.GetFileSize(dir.Path("b.txt"), &size).ok());
  EXPECT_FALSE(fs.RenameFile(dir.Path("b.txt"), dir.Path("d.txt")).ok());
  EXPECT_FALSE(open->Append("x").ok());
  EXPECT_FALSE(dir.Exists("a.txt"));
  EXPECT_EQ(dir.Read("b.txt"), "b");
  EXPECT_FALSE(dir.Exists("d.txt"));
  fs.Reset();
  EXPECT_TRUE(fs.GetFileSize(dir.Path("b.txt"), &size).ok());
}

TEST(FaultyFileSystemTest, FailPathFailsEveryMatchingCallAndDoesNothing) {
  ScratchDir dir;
  dir.Write("keep.txt", "k");
  dir.Write("other.txt", "o");
  test::FaultyFileSystem fs(RealFileSystem());
  // Only a part of the full path is given, and the fault stays set after it fires: both deletes of
  // keep.txt fail while other.txt goes through.
  fs.FailPath(Op::kDelete, "keep");
  EXPECT_FALSE(fs.RemoveFile(dir.Path("keep.txt")).ok());
  EXPECT_FALSE(fs.RemoveFile(dir.Path("keep.txt")).ok());
  EXPECT_TRUE(dir.Exists("keep.txt"));
  EXPECT_TRUE(fs.RemoveFile(dir.Path("other.txt")).ok());
  EXPECT_FALSE(dir.Exists("other.txt"));
  // Two refused deletes and one that worked.
  EXPECT_EQ(fs.Count(Op::kDelete), 3);

  // Reset clears the counters as well as the faults, so the same delete now succeeds.
  fs.Reset();
  EXPECT_EQ(fs.Count(Op::kDelete), 0);
  EXPECT_TRUE(fs.RemoveFile(dir.Path("keep.txt")).ok());
}

TEST(FaultyFileSystemTest, RenameFailsOnEitherPathAndCarriesTheTarget) {
  ScratchDir dir;
  dir.Write("a.tmp", "new");
  dir.Write("a.txt", "old");
  test::FaultyFileSystem fs(RealFileSystem());
  // The pattern fits the source name only, yet the status must name the target, a.txt.
  fs.FailPath(Op::kRename, "a.tmp");
  Status s = fs.RenameFile(dir.Path("a.tmp"), dir.Path("a.txt"));
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.file(), dir.Path("a.txt"));
  EXPECT_EQ(dir.Read("a.txt"), "old");
  EXPECT_EQ(dir.Read("a.tmp"), "new");
}

TEST(FaultyFileSystemTest, FileObjectCallsAreCountedAndFailed) {
  ScratchDir dir;
  test::FaultyFileSystem fs(RealFileSystem());
  std::unique_ptr<WritableFile> w;
  ASSERT_TRUE(fs.CreateWritable(dir.Path("out.txt"), &w).ok());
  fs.FailNth(Op::kAppend, 2);
  EXPECT_TRUE(w->Append("one ").ok());
  Status s = w->Append("two ");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.file(), dir.Path("out.txt"));
  EXPECT_TRUE(w->Append("three").ok());
  // With n as 1 the very next call fails. The Close after it must still work, as the fault is for
  // Sync alone.
  fs.FailNth(Op::kSync, 1);
  EXPECT_FALSE(w->Sync().ok());
  EXPECT_TRUE(w->Close().ok());
  EXPECT_EQ(dir.Read("out.txt"), "one three") << "a failed append writes nothing";
  EXPECT_EQ(fs.Count(Op::kCreate), 1);
  EXPECT_EQ(fs.Count(Op::kAppend), 3);
  EXPECT_EQ(fs.Count(Op::kSync), 1);
  EXPECT_EQ(fs.Count(Op::kClose), 1);

  std::unique_ptr<ReadableFile> r;
  // Set before the file is opened: the open succeeds because it counts as kOpen, and only ReadAt
  // is refused.
  fs.FailPath(Op::kRead, "out.txt");
  ASSERT_TRUE(fs.OpenForRead(dir.Path("out.txt"), &r).ok());
  char buf[16];
  // Starts at a value other than zero, so the check below proves that the failed read itself set
  // it to 0.
  size_t got = 7;
  s = r->ReadAt(0, sizeof buf, buf, &got);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.file(), dir.Path("out.txt"));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(fs.Count(Op::kOpen), 1);
  EXPECT_EQ(fs.Count(Op::kRead), 1);
}

TEST(FaultyFileSystemTest, ResolveNameListsThroughTheFaults) {
  ScratchDir dir;
  dir.Write("X1.TXT", "x");
  test::FaultyFileSystem fs(RealFileSystem());
  std::string actual;
  ASSERT_TRUE(fs.ResolveName(dir.Path("x1.txt"), &actual).ok());
  EXPECT_EQ(actual, dir.Path("X1.TXT"));
  // The folder's own path is the pattern, since resolving a name lists the folder that holds it.
  // Each of the two calls lists once, hence the count of 2.
  fs.FailPath(Op::kList, dir.path());
  EXPECT_FALSE(fs.ResolveName(dir.Path("x1.txt"), &actual).ok());
  EXPECT_EQ(fs.Count(Op::kList), 2);
}

TEST(FaultyFileSystemTest, SettingsDirectoryIsForwarded) {
  // A wrapper that overrides one call, as tests use FileSystemWrapper.
  class FixedSettings : public FileSystemWrapper {
   public:
    using FileSystemWrapper::FileSystemWrapper;
    std::string SettingsDirectory() override { return "/fixed/settings"; }
  };
  FixedSettings fixed(RealFileSystem());
  test::FaultyFileSystem fs(&fixed);
  EXPECT_EQ(fs.SettingsDirectory(), "/fixed/settings");
}

}  // namespace
}  // namespace ver4
