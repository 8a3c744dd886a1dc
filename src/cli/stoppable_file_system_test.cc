#include "cli/stoppable_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/converter.h"
#include "platform/path.h"
#include "platform/pending_file.h"
#include "testing/faulty_file_system.h"
#include "testing/memory_file_system.h"
#include "testing/old_release.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using test::MemoryFileSystem;

class StoppableFileSystemTest : public ::testing::Test {
 protected:
  StoppableFileSystemTest() : fs_(&disk_) {
    disk_.Put("/drive/A/X1.TXT", "1\r\n");
    disk_.Put("/drive/B/X1.TXT", "1\r\n");
  }

  // A pending output of `dir`, written and left open as a data set leaves
  // its outputs until the commit.
  std::unique_ptr<PendingFile> Pending(const std::string& dir, const std::string& name) {
    std::unique_ptr<PendingFile> f;
    EXPECT_TRUE(PendingFile::CreateBeside(&fs_, dir + "/" + name, &f).ok());
    EXPECT_TRUE(f->Append("data\r\n").ok());
    return f;
  }

  bool OnDisk(const std::string& path) const { return disk_.Get(path) != nullptr; }

  MemoryFileSystem disk_;
  StoppableFileSystem fs_;
};

TEST_F(StoppableFileSystemTest, StopRemovesTheTemporariesStillPending) {
  auto moved = Pending("/drive/A", "N1.txt");
  auto dropped = Pending("/drive/A", "CNT.TXT");
  auto left = Pending("/drive/A", "Titl1.txt");
  ASSERT_TRUE(moved->Finish().ok());
  ASSERT_TRUE(moved->MoveIntoPlace().ok());
  dropped->Discard();
  // Only what was neither moved nor removed is still the run's.
  EXPECT_EQ(fs_.Temporaries(), std::vector<std::string>{left->temp_path()});

  EXPECT_TRUE(fs_.Stop().empty());
  EXPECT_FALSE(OnDisk(left->temp_path()));
  EXPECT_TRUE(OnDisk("/drive/A/N1.txt"));
  EXPECT_TRUE(OnDisk("/drive/A/X1.TXT"));

  // What the converting thread still tries afterwards changes nothing.
  std::unique_ptr<PendingFile> late;
  EXPECT_FALSE(PendingFile::CreateBeside(&fs_, "/drive/A/N1A.txt", &late).ok());
  EXPECT_FALSE(fs_.RenameFile("/drive/A/N1.txt", "/drive/A/N1A.txt").ok());
  EXPECT_FALSE(fs_.RemoveFile("/drive/A/X1.TXT").ok());
  EXPECT_EQ(disk_.Files(),
            (std::vector<std::string>{"/drive/A/N1.txt", "/drive/A/X1.TXT", "/drive/B/X1.TXT"}));
}

// Files that are not temporary (the run log, a master written in place by
// no one) are never the stop's to remove, nor are those of another run.
TEST_F(StoppableFileSystemTest, OnlyItsOwnTemporariesAreRemoved) {
  const std::string other = "/drive/B/" + TempNameFor("N1.txt");
  disk_.Put(other, "another run's");
  std::unique_ptr<WritableFile> log;
  ASSERT_TRUE(fs_.OpenForAppend("/drive/run.log", &log).ok());
  ASSERT_TRUE(log->Close().ok());
  auto pending = Pending("/drive/B", "N1.txt");

  EXPECT_TRUE(fs_.Stop().empty());
  EXPECT_TRUE(OnDisk(other));
  EXPECT_TRUE(OnDisk("/drive/run.log"));
  EXPECT_FALSE(OnDisk(pending->temp_path()));
}

// Once N1A.txt is in place the data set is converted; a temporary file
// still there is the record of what its commit has yet to delete, which the
// next run needs. Other folders' temporaries still go.
TEST_F(StoppableFileSystemTest, AConvertedFolderKeepsWhatItsCommitLeft) {
  auto note = Pending("/drive/A", "commit-note");
  auto n1a = Pending("/drive/A", "N1A.txt");
  auto other = Pending("/drive/B", "N1.txt");
  ASSERT_TRUE(n1a->Finish().ok());
  ASSERT_TRUE(n1a->MoveIntoPlace().ok());

  EXPECT_EQ(fs_.Temporaries(), std::vector<std::string>{other->temp_path()});
  EXPECT_TRUE(fs_.Stop().empty());
  EXPECT_TRUE(OnDisk(note->temp_path()));
  EXPECT_FALSE(OnDisk(other->temp_path()));
}

// A move that stays in the file system until another thread's file is
// made there.
class MoveWaitingForACreate : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  Status RenameFile(const std::string& from, const std::string& to) override {
    moving_.set_value();
    // Bounded, so that a stop that holds every change back fails the test
    // rather than hanging it.
    created_ready_ =
        created_.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    return FileSystemWrapper::RenameFile(from, to);
  }
  Status CreateNewWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    Status s = FileSystemWrapper::CreateNewWritable(path, file);
    if (path.rfind("/drive/B", 0) == 0) created_.set_value();  // any separator after
    return s;
  }
  std::future<void> Moving() { return moving_.get_future(); }
  bool created_ready() const { return created_ready_; }

 private:
  std::promise<void> moving_;
  std::promise<void> created_;
  bool created_ready_ = false;
};

// A commit's moves and the next data set's new files go on side by side:
// neither waits for the other's call to end.
TEST(StoppableFileSystemThreadsTest, AMoveAndACreateRunAtOnce) {
  test::MemoryFileSystem disk;
  disk.Put("/drive/A/X1.TXT", "1\r\n");
  disk.Put("/drive/B/X1.TXT", "1\r\n");
  MoveWaitingForACreate slow(&disk);
  StoppableFileSystem fs(&slow);
  std::unique_ptr<PendingFile> n1;
  ASSERT_TRUE(PendingFile::CreateBeside(&fs, "/drive/A/N1.txt", &n1).ok());
  ASSERT_TRUE(n1->Finish().ok());
  std::future<void> moving = slow.Moving();
  std::thread commit([&] { EXPECT_TRUE(n1->MoveIntoPlace().ok()); });
  moving.wait();
  std::unique_ptr<PendingFile> next;
  EXPECT_TRUE(PendingFile::CreateBeside(&fs, "/drive/B/N1.txt", &next).ok());
  commit.join();
  EXPECT_TRUE(slow.created_ready());
  EXPECT_TRUE(disk.Get("/drive/A/N1.txt") != nullptr);
  // The stop still finds the file made meanwhile.
  EXPECT_EQ(fs.Temporaries(), std::vector<std::string>{next->temp_path()});
}

// Stops `stoppable` right after the n-th call that changes a name in one of
// the watched folders, as a second Ctrl-C that comes while that call is in
// progress does: the stop waits for it and refuses what comes after.
class StopAfterNthChange : public test::AfterEachNameChange {
 public:
  StopAfterNthChange(StoppableFileSystem* stoppable, std::vector<std::string> watched, int n)
      : AfterEachNameChange(stoppable),
        stoppable_(stoppable),
        watched_(std::move(watched)),
        n_(n) {}

  bool stopped() const { return stopped_.load(); }
  const std::vector<std::string>& left() const { return left_; }

 private:
  Status After(const std::string& path, Status s) override {
    bool watched = false;
    for (const std::string& dir : watched_) {
      watched |= path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                 IsPathSeparator(path[dir.size()]);
    }
    // Only the thread that makes the n-th change stops, and only once.
    if (watched && count_.fetch_add(1) + 1 == n_) {
      left_ = stoppable_->Stop();
      stopped_.store(true);
    }
    return s;
  }

  StoppableFileSystem* stoppable_;
  const std::vector<std::string> watched_;
  const int n_;
  std::atomic<int> count_{0};
  std::atomic<bool> stopped_{false};
  std::vector<std::string> left_;
};

// Two data sets, A and B: A's commit runs on a thread of its own while B
// is converted. The stop comes after every change of A's folder and of the
// masters' in turn (those come one at a time, in the same order every run),
// from the masters' lock to the removal of A's note. Each data set is then
// as it was (and its note, moved into place before the stop refused its
// N1A.txt, gone with the stop) or converted (its note kept where the
// deletions are still to do), and a run after it converts the rest.
TEST(StoppableFileSystemStopTest, ASecondSignalAtEveryStepLeavesEachDataSetWholeOrConverted) {
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE("stopped after change " + std::to_string(n));
    test::ScratchDir dir;
    test::WriteOldRelease(dir);
    // A's word is new to the masters, so its commit has theirs to publish.
    const std::map<std::string, std::string> x1 = {
        {"drive/A", "1,1.00,0," + test::Sj("貝殻混じりシルト") + "\r\n"},
        {"drive/B", "1,1.00,0," + test::Sj("礫混じり砂質粘土") + "\r\n"}};
    const std::string title = test::Sj("業務名") + "\r\n";
    for (const auto& [ds, text] : x1) {
      dir.Write(ds + "/X1.TXT", text);
      dir.Write(ds + "/titl01.txt", title);
    }
    StoppableFileSystem stoppable(RealFileSystem());
    StopAfterNthChange stepper(&stoppable, {dir.Path("drive/A"), dir.Path("old")}, n);
    {
      Converter c(&stepper, dir.Path("settings"));
      ASSERT_TRUE(c.StartUp());
      c.Run(dir.Path("drive"), {});
    }
    if (!stepper.stopped()) break;  // the run made fewer changes: every step was tried

    for (const char* ds : {"drive/A", "drive/B"}) {
      SCOPED_TRACE(ds);
      const std::string at = std::string(ds) + "/";
      const bool note = dir.Exists(at + std::string(kCommitNoteName));
      EXPECT_EQ(dir.Read(at + "X1.TXT"), x1.at(ds));
      if (dir.Exists(at + "N1A.txt")) {
        // Converted: the consumed input goes, or the note that says so stays.
        if (!note) {
          EXPECT_FALSE(dir.Exists(at + "titl01.txt"));
        }
        continue;
      }
      // As it was: the outputs moved before the stop may stand, and are
      // written again next time; nothing says it was converted.
      EXPECT_EQ(dir.Read(at + "titl01.txt"), title);
      EXPECT_FALSE(note) << "a note without its N1A.txt";
    }
    // What the stop could not remove (on Windows, a file still open for
    // writing) it names; nothing else is left.
    std::vector<std::string> named;
    for (std::string path : stepper.left()) {
      path.erase(0, dir.path().size() + 1);
      std::replace(path.begin(), path.end(), '\\', '/');
      named.push_back(path);
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(dir.TempFiles(), named);

    // The next run finishes what the stop left.
    Converter next(RealFileSystem(), dir.Path("settings"));
    ASSERT_TRUE(next.StartUp());
    const RunReport again = next.Run(dir.Path("drive"), {});
    EXPECT_TRUE(again.complete()) << again.text;
    for (const char* ds : {"drive/A", "drive/B"}) {
      const std::string at = std::string(ds) + "/";
      EXPECT_TRUE(dir.Exists(at + "N1A.txt")) << ds;
      EXPECT_FALSE(dir.Exists(at + "titl01.txt")) << ds;
      EXPECT_FALSE(dir.Exists(at + std::string(kCommitNoteName))) << ds;
    }
    EXPECT_EQ(dir.TempFiles(), std::vector<std::string>{});
  }
  // The masters' lock, A's, its outputs, the masters', the note, N1A.txt,
  // the deletions.
  EXPECT_GT(n, 16);
}

}  // namespace
}  // namespace ver4
