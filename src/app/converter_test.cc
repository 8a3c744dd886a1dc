#include "app/converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/path_folder.h"
#include "platform/pending_file.h"
#include "testing/faulty_file_system.h"
#include "testing/files.h"
#include "testing/limited_thread_starter.h"
#include "testing/old_release.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using test::ScratchDir;
using test::Sj;
using Op = test::FaultyFileSystem::Op;

// A drive with two data sets, A and B, the older release's masters and the
// settings that name them.
struct Drive {
  ScratchDir dir;
  std::string majiri = test::MasterLine(" 001", Sj("礫混じり"));

  Drive() {
    test::WriteOldRelease(dir);
    for (const char* ds : {"drive/A", "drive/B"}) {
      dir.Write(std::string(ds) + "/X1.TXT", "1,1.00,0," + Sj("礫混じり砂質粘土") + "\r\n");
      dir.Write(std::string(ds) + "/titl01.txt", Sj("業務名") + "\r\n");
    }
  }

  // A run over the drive; *results receives every data set's result.
  RunReport Run(FileSystem* fs, std::vector<DataSetResult>* results = nullptr) {
    Converter c(fs, dir.Path("settings"));
    EXPECT_TRUE(c.StartUp());
    RunCallbacks callbacks;
    if (results != nullptr) {
      callbacks.result = [results](const DataSetResult& r) { results->push_back(r); };
    }
    return c.Run(dir.Path("drive"), callbacks);
  }

  std::vector<std::string> Files(const std::string& sub) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path(sub))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(ConverterTest, ConvertsEveryDataSetInOrder) {
  Drive d;
  std::vector<std::string> seen;
  Converter c(RealFileSystem(), d.dir.Path("settings"));
  ASSERT_TRUE(c.StartUp());
  EXPECT_TRUE(c.startup_warnings().empty());
  RunCallbacks callbacks;
  callbacks.progress = [&](const RunProgress& p) {
    if (p.phase == RunProgress::Phase::kConverting) {
      seen.push_back(std::to_string(p.index) + "/" + std::to_string(p.total) + " " + p.dir);
    }
  };
  callbacks.result = [&](const DataSetResult& r) {
    seen.push_back((r.converted ? "converted " : "failed ") + r.dir + " " +
                   std::to_string(r.written.size()));
  };
  RunReport run = c.Run(d.dir.Path("drive"), callbacks);
  ASSERT_TRUE(run.error.ok());
  EXPECT_TRUE(run.complete());
  EXPECT_EQ(run.text, kConvertedText);
  EXPECT_EQ(run.found, 2u);
  EXPECT_EQ(run.converted, 2u);
  const std::string a = d.dir.Path("drive/A");
  const std::string b = d.dir.Path("drive/B");
  EXPECT_EQ(seen, (std::vector<std::string>{"1/2 " + a, "converted " + a + " 5", "2/2 " + b,
                                            "converted " + b + " 5"}));
  EXPECT_EQ(d.dir.Read("drive/A/N1A.txt"), "  1,   1.00,001,001,5000,000,000,0000\r\n");
  EXPECT_FALSE(d.dir.Exists("drive/A/titl01.txt"));

  // A second run finds nothing left to convert.
  RunReport again = c.Run(d.dir.Path("drive"));
  EXPECT_EQ(again.text, kNothingText);
  EXPECT_EQ(again.found, 0u);
  EXPECT_TRUE(again.complete());
}

TEST(ConverterTest, ListDataSetsChangesNothing) {
  Drive d;
  Converter c(RealFileSystem(), d.dir.Path("settings"));
  ASSERT_TRUE(c.StartUp());
  std::vector<std::string> dirs;
  RunReport listed = c.ListDataSets(d.dir.Path("drive"), &dirs);
  ASSERT_TRUE(listed.error.ok());
  EXPECT_EQ(dirs, (std::vector<std::string>{d.dir.Path("drive/A"), d.dir.Path("drive/B")}));
  EXPECT_EQ(listed.found, 2u);
  EXPECT_EQ(listed.unscanned, 0u);
  EXPECT_TRUE(d.dir.Exists("drive/A/titl01.txt"));
  EXPECT_FALSE(d.dir.Exists("drive/A/N1A.txt"));
}

TEST(ConverterTest, CancelStopsBetweenDataSets) {
  Drive d;
  Converter c(RealFileSystem(), d.dir.Path("settings"));
  ASSERT_TRUE(c.StartUp());
  RunCallbacks callbacks;
  // Asked for while the first data set is in hand: it still finishes.
  callbacks.progress = [&](const RunProgress& p) {
    if (p.phase == RunProgress::Phase::kConverting) c.RequestCancel();
  };
  RunReport run = c.Run(d.dir.Path("drive"), callbacks);
  EXPECT_TRUE(run.cancelled);
  EXPECT_FALSE(run.complete());
  EXPECT_EQ(run.converted, 1u);
  EXPECT_EQ(run.text, "変換を中止しました。（1 / 2 件を変換済み）");
  EXPECT_TRUE(d.dir.Exists("drive/A/N1A.txt"));
  EXPECT_FALSE(d.dir.Exists("drive/B/N1A.txt"));
  EXPECT_TRUE(d.dir.Exists("drive/B/titl01.txt"));

  // The next run starts afresh and converts the rest.
  RunReport rest = c.Run(d.dir.Path("drive"));
  EXPECT_FALSE(rest.cancelled);
  EXPECT_EQ(rest.converted, 1u);
  EXPECT_TRUE(d.dir.Exists("drive/B/N1A.txt"));
}

// A window closed while the drive is still being scanned must not wait for
// the whole scan, nor convert anything after it.
TEST(ConverterTest, CancelDuringTheScanConvertsNothing) {
  Drive d;
  Converter c(RealFileSystem(), d.dir.Path("settings"));
  ASSERT_TRUE(c.StartUp());
  RunCallbacks callbacks;
  int scanned = 0;
  callbacks.progress = [&](const RunProgress& p) {
    EXPECT_EQ(p.phase, RunProgress::Phase::kScanning) << "converting after a cancel";
    if (p.phase == RunProgress::Phase::kScanning && ++scanned == 2) c.RequestCancel();
  };
  RunReport run = c.Run(d.dir.Path("drive"), callbacks);
  EXPECT_TRUE(run.cancelled);
  EXPECT_FALSE(run.complete());
  EXPECT_EQ(scanned, 2) << "the scan went on after the cancel";
  EXPECT_EQ(run.converted, 0u);
  EXPECT_EQ(run.text, "変換を中止しました。（0 / " + std::to_string(run.found) + " 件を変換済み）");
  EXPECT_FALSE(d.dir.Exists("drive/A/N1A.txt"));
  EXPECT_TRUE(d.dir.Exists("drive/A/titl01.txt"));

  // So does a listing for the dry run; the next one starts afresh.
  std::vector<std::string> dirs;
  c.RequestCancel();
  RunReport listing = c.ListDataSets(d.dir.Path("drive"), &dirs);
  ASSERT_TRUE(listing.error.ok()) << listing.error.ToString();
  EXPECT_TRUE(listing.cancelled);
  EXPECT_TRUE(dirs.empty());
  RunReport rest = c.Run(d.dir.Path("drive"));
  EXPECT_FALSE(rest.cancelled);
  EXPECT_EQ(rest.converted, 2u);
}

TEST(ConverterTest, FolderThatCannotBeLookedAtMakesTheRunIncomplete) {
  Drive d;
  d.dir.Write("drive/locked/C/X1.TXT", "1,1.00,0," + Sj("粘土") + "\r\n");
  test::FaultyFileSystem fs(RealFileSystem());
  fs.FailPath(Op::kList, "locked");
  RunReport run = d.Run(&fs);
  ASSERT_TRUE(run.error.ok());
  EXPECT_EQ(run.converted, 2u);
  EXPECT_EQ(run.unscanned, 1u);
  EXPECT_FALSE(run.complete());
  EXPECT_EQ(run.text, "調べられなかったフォルダがあります。（1 件、警告 1 件）");
  ASSERT_EQ(run.warnings.size(), 1u);
  EXPECT_EQ(run.warnings[0].file, d.dir.Path("drive/locked"));
}

// A data set whose output or master cannot be written keeps every input,
// leaves no temporary file, is reported with the file, and the run goes on.
TEST(ConverterTest, FailedDataSetKeepsItsInputsAndTheRunGoesOn) {
  struct Case {
    const char* name;
    Op op;
    std::string path_part;
    std::string failed_file;
  };
  const std::vector<Case> cases = {
      {"output cannot be created", Op::kCreate, "A/~v4c-N1.txt", "N1.txt"},
      {"output cannot be written", Op::kAppend, "A/~v4c-Titl2.txt", "Titl2.txt"},
      {"marker cannot be moved", Op::kRename, "A/N1A.txt", "N1A.txt"},
      {"master cannot be read", Op::kRead, "KISHITU.TXT", "KISHITU.TXT"},
  };
  for (const Case& c : cases) {
    Drive d;
    test::FaultyFileSystem fs(RealFileSystem());
    fs.FailPath(c.op, c.path_part);
    std::vector<DataSetResult> results;
    RunReport run = d.Run(&fs, &results);
    ASSERT_TRUE(run.error.ok()) << c.name;
    ASSERT_EQ(results.size(), 2u) << c.name;
    const DataSetResult& a = results[0];
    ASSERT_FALSE(run.failures.empty()) << c.name;
    EXPECT_EQ(run.failures[0].dir, a.dir) << c.name;
    EXPECT_FALSE(a.converted) << c.name;
    EXPECT_NE(a.error.file().find(c.failed_file), std::string::npos)
        << c.name << ": " << a.error.ToString();
    EXPECT_FALSE(a.error.reason().empty()) << c.name;
    for (const std::string& name : d.Files("drive/A")) {
      EXPECT_NE(name, "N1A.txt") << c.name;
      EXPECT_EQ(name.find("~v4c-"), std::string::npos) << c.name << ": " << name;
    }
    EXPECT_TRUE(d.dir.Exists("drive/A/titl01.txt")) << c.name;
    EXPECT_TRUE(d.dir.Exists("drive/A/X1.TXT")) << c.name;
    EXPECT_EQ(run.failed(), c.op == Op::kRead ? 2u : 1u) << c.name;
    // A master that cannot be read is also the start-up's warning.
    EXPECT_EQ(run.text, "変換できなかったデータがあります。（" + std::to_string(run.failed()) +
                            (c.op == Op::kRead ? " 件、警告 1 件）" : " 件）"))
        << c.name;
    if (c.op != Op::kRead) {
      EXPECT_TRUE(results[1].converted) << c.name;
      EXPECT_TRUE(d.dir.Exists("drive/B/N1A.txt")) << c.name;
    }
  }
}

// A data set that fails in its conversion after its words were inserted
// (an input read after the layer file cannot be read) leaves none of them
// in the masters, and the data set after it takes their codes, whether or
// not the commit before it was still running when it failed.
TEST(ConverterTest, DataSetFailedAfterItsWordsLeavesThemOutOfTheMasters) {
  for (bool overlap : {false, true}) {
    SCOPED_TRACE(overlap ? "overlapped" : "one at a time");
    ScratchDir dir;
    test::WriteOldRelease(dir);
    const std::vector<std::pair<const char*, const char*>> layers = {
        {"A", "貝殻混じり泥岩"}, {"B", "木片混じり火山灰"}, {"C", "貝殻混じり砂岩"}};
    for (const auto& [data_set, text] : layers) {
      dir.Write(std::string("drive/") + data_set + "/X1.TXT", "1,1.00,0," + Sj(text) + "\r\n");
      dir.Write(std::string("drive/") + data_set + "/X4.TXT", "1,1.00\r\n");
    }
    test::FaultyFileSystem fs(RealFileSystem());
    fs.FailPath(Op::kRead, "B/X4.TXT");
    Converter c(&fs, dir.Path("settings"));
    ASSERT_TRUE(c.StartUp());
    c.set_overlap_commits(overlap);
    RunReport run = c.Run(dir.Path("drive"));
    EXPECT_EQ(run.converted, 2u);
    ASSERT_EQ(run.failed(), 1u);
    EXPECT_EQ(run.failures[0].dir, dir.Path("drive/B"));
    EXPECT_EQ(run.failures[0].error.file(), dir.Path("drive/B/X4.TXT"));
    EXPECT_EQ(dir.Read("old/MAJIRI.TXT"), test::MasterLine(" 001", Sj("礫混じり")) +
                                              test::MasterLine(" 200", Sj("貝殻混じり")));
    EXPECT_EQ(dir.Read("old/KISHITU.TXT"), test::MasterLine("2000", Sj("泥岩")) +
                                               test::MasterLine("2001", Sj("砂岩")) +
                                               test::MasterLine("5000", Sj("粘土")));
    EXPECT_EQ(dir.Read("drive/C/N1A.txt"), "  1,   1.00,200,000,2001,000,000,0000\r\n");
    EXPECT_FALSE(dir.Exists("drive/B/N1A.txt"));
    EXPECT_EQ(run.added_words.size(), 3u);
  }
}

// How drive/A is swapped when the run opens it.
enum class Swap {
  kLinkOnceOpened,    // moved away and a link put in its place, just after
  kLinkBeforeOpen,    // the same just before (between the scan and the conversion)
  kFolderBeforeOpen,  // moved away and another folder moved to its name, just before
};

// Swaps drive/A for outside/victim, a data set outside the drive, when the
// run opens it. The folder itself comes from the target, as the run would
// have it.
class SwapsDataSetAtOpen : public FileSystemWrapper {
 public:
  SwapsDataSetAtOpen(FileSystem* target, const ScratchDir& dir, Swap how)
      : FileSystemWrapper(target), dir_(dir), how_(how) {}

  Status OpenFolder(const std::string& root, const std::string& dir,
                    std::unique_ptr<FileSystem>* folder) override {
    // The run's root, through which it opens the data sets' folders.
    if (dir == root) return FileSystemWrapper::OpenFolder(root, dir, folder);
    const bool swap = dir == dir_.Path("drive/A") && !swapped_;
    const bool after = how_ == Swap::kLinkOnceOpened;
    if (swap && !after) SwapNow();
    Status s = target()->OpenFolder(root, dir, folder);
    if (swap && after) SwapNow();
    return s;
  }
  // False when the folder could not be moved (Windows holds it open).
  bool moved() const { return moved_; }
  // Where the victim's files are to be found after the swap.
  std::string victim() const {
    return how_ == Swap::kFolderBeforeOpen ? "drive/A" : "outside/victim";
  }

 private:
  void SwapNow() {
    swapped_ = true;
    std::error_code ec;
    std::filesystem::rename(test::FsPath(dir_.Path("drive/A")), test::FsPath(dir_.Path("moved")),
                            ec);
    moved_ = !ec;
    if (!moved_) return;
    if (how_ == Swap::kFolderBeforeOpen) {
      std::filesystem::rename(test::FsPath(dir_.Path("outside/victim")),
                              test::FsPath(dir_.Path("drive/A")), ec);
      EXPECT_FALSE(ec) << ec.message();
    } else {
      // Where links cannot be made, the folder is simply gone.
      (void)test::MakeLink(dir_.Path("outside/victim"), dir_.Path("drive/A"));
    }
  }

  const ScratchDir& dir_;
  const Swap how_;
  bool swapped_ = false;
  bool moved_ = false;
};

// Nothing of a data set's conversion reaches into a folder that another
// account put in its place once the scan had listed it: a link, or another
// folder moved to its name.
TEST(ConverterTest, DataSetFolderSwappedAfterTheScanIsNeverFollowed) {
  for (Swap how : {Swap::kLinkOnceOpened, Swap::kFolderBeforeOpen, Swap::kLinkBeforeOpen}) {
    SCOPED_TRACE(static_cast<int>(how));
    Drive d;
    d.dir.Write("outside/victim/X1.TXT", "1,1.00,0," + Sj("砂") + "\r\n");
    d.dir.Write("outside/victim/titl01.txt", Sj("よその業務") + "\r\n");
    d.dir.Write("outside/victim/X4.TXT", "1,1.00,a,b,c\r\n");
    // Once opened, a folder may be held where it is (Windows) and then
    // needs no link to show it; before, the swap is the link.
    if (how == Swap::kLinkBeforeOpen &&
        !test::MakeLink(d.dir.Path("outside/victim"), d.dir.Path("probe"))) {
      GTEST_SKIP() << "no links to folders here";
    }
    const std::vector<std::string> victim = d.Files("outside/victim");
    SwapsDataSetAtOpen fs(RealFileSystem(), d.dir, how);
    std::vector<DataSetResult> results;
    RunReport run = d.Run(&fs, &results);
    ASSERT_TRUE(run.error.ok());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(d.Files(fs.victim()), victim);
    EXPECT_EQ(d.dir.Read(fs.victim() + "/titl01.txt"), Sj("よその業務") + "\r\n");
    EXPECT_TRUE(results[1].converted);
    if (how != Swap::kLinkOnceOpened) {
      ASSERT_TRUE(fs.moved());
      EXPECT_FALSE(results[0].converted);
      EXPECT_EQ(results[0].error.file(), d.dir.Path("drive/A"));
      EXPECT_FALSE(d.dir.Exists("moved/N1A.txt"));
    } else {
      // Converted where it went, whole, with nothing of its own left behind.
      EXPECT_TRUE(results[0].converted) << results[0].error.ToString();
      const std::string home = fs.moved() ? "moved" : "drive/A";
      EXPECT_TRUE(d.dir.Exists(home + "/N1A.txt"));
      EXPECT_FALSE(d.dir.Exists(home + "/titl01.txt"));
      for (const std::string& name : d.Files(home)) {
        EXPECT_EQ(name.find("~v4c-"), std::string::npos) << name;
      }
    }
  }
}

// Empties drive/A's X1.TXT when the run opens the folder, as a user who
// saved it empty between the scan and the conversion would.
class EmptiesTheLayerFileAtOpen : public FileSystemWrapper {
 public:
  EmptiesTheLayerFileAtOpen(FileSystem* target, const ScratchDir& dir)
      : FileSystemWrapper(target), dir_(dir) {}
  Status OpenFolder(const std::string& root, const std::string& dir,
                    std::unique_ptr<FileSystem>* folder) override {
    if (dir == root) return FileSystemWrapper::OpenFolder(root, dir, folder);
    if (dir == dir_.Path("drive/A")) dir_.Write("drive/A/X1.TXT", "");
    return target()->OpenFolder(root, dir, folder);
  }

 private:
  const ScratchDir& dir_;
};

// What the conversion opens must still be a data set: one whose X1.TXT
// lost its content since the scan fails naming it, and keeps its inputs.
TEST(ConverterTest, LayerFileEmptiedAfterTheScanFailsItsDataSet) {
  Drive d;
  EmptiesTheLayerFileAtOpen fs(RealFileSystem(), d.dir);
  std::vector<DataSetResult> results;
  RunReport run = d.Run(&fs, &results);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0].converted);
  EXPECT_EQ(results[0].error.file(), d.dir.Path("drive/A/X1.txt"));
  EXPECT_TRUE(d.dir.Exists("drive/A/titl01.txt"));
  EXPECT_FALSE(d.dir.Exists("drive/A/N1A.txt"));
  EXPECT_TRUE(results[1].converted);
  EXPECT_FALSE(run.complete());
}

// Makes two runs meet at one data set's lock: each, once it has taken its
// own lock in `dir`, waits until the other has taken its own too before it
// lists the folder, and once it has tested the other's, until the other
// has tested its own, so that each finds the other's held.
// Two threads meeting: each waits at a step until both have come to it.
// (A mutex and a condition variable: the standard barrier of one of the
// cross compiler's libraries was seen to miss a wake-up.)
class Meeting {
 public:
  void arrive_and_wait() {
    std::unique_lock<std::mutex> l(mu_);
    const int step = arrived_++ / 2;
    cv_.notify_all();
    cv_.wait(l, [&] { return arrived_ >= 2 * (step + 1); });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
};

class MeetsAtTheLock : public FileSystemWrapper {
 public:
  MeetsAtTheLock(FileSystem* target, std::string dir, Meeting* meet)
      : FileSystemWrapper(target), dir_(std::move(dir)), meet_(meet) {}
  Status TryLock(const std::string& path, LockFileKind kind,
                 std::unique_ptr<FileLock>* lock) override {
    Status s = FileSystemWrapper::TryLock(path, kind, lock);
    std::string dir, name;
    SplitPath(path, &dir, &name);
    if (s.ok() && kind == LockFileKind::kOwn && dir == dir_ && step_ == 0) {
      step_ = 1;
      meet_->arrive_and_wait();
    }
    return s;
  }
  Status IsLocked(const std::string& path, bool* held) override {
    Status s = FileSystemWrapper::IsLocked(path, held);
    std::string dir, name;
    SplitPath(path, &dir, &name);
    if (dir == dir_ && step_ == 1) {
      step_ = 2;
      meet_->arrive_and_wait();
    }
    return s;
  }

 private:
  const std::string dir_;
  Meeting* meet_;
  int step_ = 0;  // 1: met with its lock taken; 2: met with the other's tested
};

// Two runs over one drive, each with masters of its own, that open a data
// set at the same moment and each find the other's lock: between them each
// data set converts at most once, none fails, and one left unconverted is
// not reported as success.
TEST(ConverterTest, TwoRunsThatMeetInADataSetConvertItOnceBetweenThem) {
  Drive d;
  std::filesystem::copy(test::FsPath(d.dir.Path("old")), test::FsPath(d.dir.Path("old2")),
                        std::filesystem::copy_options::recursive);
  test::WriteSettings(d.dir, "settings2", d.dir.Path("old2"));
  Meeting meet;
  struct Side {
    std::unique_ptr<MeetsAtTheLock> fs;
    std::vector<DataSetResult> results;
    RunReport report;
  } sides[2];
  std::vector<std::thread> runs;
  for (int i = 0; i < 2; ++i) {
    sides[i].fs = std::make_unique<MeetsAtTheLock>(RealFileSystem(), d.dir.Path("drive/A"), &meet);
    runs.emplace_back([&, i] {
      Converter c(sides[i].fs.get(), d.dir.Path(i == 0 ? "settings" : "settings2"));
      ASSERT_TRUE(c.StartUp());
      RunCallbacks callbacks;
      callbacks.result = [&, i](const DataSetResult& r) { sides[i].results.push_back(r); };
      sides[i].report = c.Run(d.dir.Path("drive"), callbacks);
    });
  }
  for (std::thread& t : runs) t.join();

  for (const char* name : {"A", "B"}) {
    SCOPED_TRACE(name);
    const std::string dir = d.dir.Path(std::string("drive/") + name);
    int converted = 0;
    for (const Side& side : sides) {
      int reported = 0;
      for (const DataSetResult& r : side.results) {
        if (r.dir != dir) continue;
        ++reported;
        EXPECT_TRUE(r.converted || r.passed_over) << r.error.ToString();
        if (r.converted) ++converted;
      }
      EXPECT_EQ(reported, 1) << "each run reports each data set once";
    }
    const bool on_disk = d.dir.Exists(std::string("drive/") + name + "/N1A.txt");
    EXPECT_EQ(converted, on_disk ? 1 : 0);
    if (!on_disk) {
      for (const Side& side : sides) EXPECT_FALSE(side.report.complete()) << side.report.text;
    }
    for (const std::string& file : d.Files(std::string("drive/") + name)) {
      EXPECT_EQ(file.find("~v4c-"), std::string::npos) << "left of either run: " << file;
    }
    EXPECT_EQ(d.dir.Exists(std::string("drive/") + name + "/titl01.txt"), !on_disk);
  }
  for (const Side& side : sides) EXPECT_TRUE(side.report.failures.empty()) << side.report.text;
}

// Opens `dir` only once a master's temporary file stands in it, or a
// second has passed: the moment the commit before it is writing them.
class OpensDuringTheMastersWrite : public FileSystemWrapper {
 public:
  OpensDuringTheMastersWrite(FileSystem* target, std::string dir)
      : FileSystemWrapper(target), dir_(std::move(dir)) {}
  Status OpenFolder(const std::string& root, const std::string& dir,
                    std::unique_ptr<FileSystem>* folder) override {
    if (dir == root) return FileSystemWrapper::OpenFolder(root, dir, folder);
    for (int i = 0; dir == dir_ && i < 1000; ++i) {
      std::vector<DirEntry> entries;
      (void)target()->ListDirectory(dir, &entries);
      if (std::any_of(entries.begin(), entries.end(),
                      [](const DirEntry& e) { return IsTempNameOf(e.name, "MAJIRI.TXT"); })) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return target()->OpenFolder(root, dir, folder);
  }

 private:
  const std::string dir_;
};

// The masters' folder may be a data set's folder too, named in Vuzure.ini
// otherwise than the scan names it. That data set, converted while the
// commit before it writes new words into the masters beside it, takes
// nothing of that commit for its own leftovers.
TEST(ConverterTest, DataSetInTheMastersFolderSpeltAnyWayLeavesTheirCommitAlone) {
  for (const char* spelling : {"drive/B/", "drive/./B/", "link/"}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::string(spelling) + " round " + std::to_string(round));
      Drive d;
      for (const auto& e : std::filesystem::directory_iterator(test::FsPath(d.dir.Path("old")))) {
        std::filesystem::copy_file(e.path(),
                                   test::FsPath(d.dir.Path("drive/B")) / e.path().filename());
      }
      if (std::string_view(spelling) == "link/" &&
          !test::MakeLink(d.dir.Path("drive/B"), d.dir.Path("link"))) {
        GTEST_SKIP() << "no links to folders here";
      }
      test::WriteSettings(d.dir, "settings", d.dir.Path(spelling));
      // New words in both: each commit writes the masters.
      d.dir.Write("drive/A/X1.TXT", "1,1.00,0," + Sj("軽石混じり砂質粘土") + "\r\n");
      d.dir.Write("drive/B/X1.TXT", "1,1.00,0," + Sj("貝殻混じりシルト質砂") + "\r\n");
      std::vector<DataSetResult> results;
      OpensDuringTheMastersWrite fs(RealFileSystem(), d.dir.Path("drive/B"));
      RunReport run = d.Run(&fs, &results);
      ASSERT_TRUE(run.error.ok()) << run.error.ToString();
      EXPECT_TRUE(run.complete()) << run.text;
      for (const DataSetResult& r : results) EXPECT_TRUE(r.converted) << r.error.ToString();
      EXPECT_NE(d.dir.Read("drive/B/MAJIRI.TXT").find(Sj("軽石混じり")), std::string::npos);
      EXPECT_NE(d.dir.Read("drive/B/MAJIRI.TXT").find(Sj("貝殻混じり")), std::string::npos);
    }
  }
}

TEST(ConverterTest, MasterThatCannotBeReplacedStaysAsItWas) {
  for (Op op : {Op::kAppend, Op::kRename}) {
    Drive d;
    d.dir.Write("drive/A/X1.TXT", "1,1.00,0," + Sj("貝殻混じり粘土") + "\r\n");
    test::FaultyFileSystem fs(RealFileSystem());
    fs.FailPath(op, "~v4c-MAJIRI.TXT.");
    std::vector<DataSetResult> results;
    RunReport run = d.Run(&fs, &results);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].converted);
    EXPECT_TRUE(results[1].converted);
    EXPECT_EQ(d.dir.Read("old/MAJIRI.TXT"), d.majiri);
    EXPECT_EQ(d.Files("old"), (std::vector<std::string>{"KISHITU.TXT", "KONNYU.TXT", "MAJIRI.TXT",
                                                        "SHITU.TXT", kMastersLockName}));
    EXPECT_FALSE(d.dir.Exists("drive/A/N1A.txt"));
  }
}

// A soil name whose line in KISHITU.TXT would not read back (it ends, at
// the name field's cut, in a lead byte that would take the field's comma
// along) is not registered: the data set converts with the default code and
// a warning naming the word, instead of failing on every run.
TEST(ConverterTest, ASoilNameWhoseMasterLineWouldNotReadBackConvertsWithAWarning) {
  Drive d;
  const std::string word = std::string(19, 'a') + "\xE8";
  d.dir.Write("drive/A/X1.TXT", "1,1.00,0," + word);  // the lead byte ends the file
  const std::string kishitu = d.dir.Read("old/KISHITU.TXT");
  std::vector<DataSetResult> results;
  RunReport run = d.Run(RealFileSystem(), &results);
  EXPECT_EQ(run.failed(), 0u);
  EXPECT_EQ(run.text, std::string(kConvertedText) + "（警告 1 件）");
  ASSERT_EQ(results.size(), 2u);
  ASSERT_TRUE(results[0].converted) << results[0].error.ToString();
  EXPECT_EQ(d.dir.Read("drive/A/N1A.txt"), "  1,   1.00,000,000,0000,000,000,0000\r\n");
  ASSERT_EQ(results[0].warnings.size(), 1u);
  EXPECT_EQ(results[0].warnings[0].file, d.dir.Path("old/KISHITU.TXT"));
  EXPECT_EQ(results[0].warnings[0].word, word);
  EXPECT_NE(results[0].warnings[0].message.find("登録できませんでした"), std::string::npos);
  EXPECT_EQ(d.dir.Read("old/KISHITU.TXT"), kishitu);
}

// A master far larger than any (2 GiB) fails every data set that needs it,
// naming the master and its size, and is never read: holding it whole took
// the machine's memory, and the failure then named X1.TXT.
TEST(ConverterTest, AMasterTooLargeForAnyFailsItsDataSetsNamingItsSize) {
  Drive d;
  d.dir.Write("old/KISHITU.TXT", "");
  std::filesystem::resize_file(test::FsPath(d.dir.Path("old/KISHITU.TXT")), uint64_t{2} << 30);
  test::FaultyFileSystem fs(RealFileSystem());
  fs.FailPath(Op::kOpen, "KISHITU.TXT");  // the size must be seen first
  Converter c(&fs, d.dir.Path("settings"));
  ASSERT_TRUE(c.StartUp());
  ASSERT_EQ(c.startup_warnings().size(), 1u);
  EXPECT_EQ(c.startup_warnings()[0].file, d.dir.Path("old/KISHITU.TXT"));
  std::vector<DataSetResult> results;
  RunCallbacks callbacks;
  callbacks.result = [&results](const DataSetResult& r) { results.push_back(r); };
  RunReport run = c.Run(d.dir.Path("drive"), callbacks);
  EXPECT_EQ(run.failed(), 2u);
  ASSERT_EQ(results.size(), 2u);
  for (const DataSetResult& r : results) {
    EXPECT_FALSE(r.converted);
    EXPECT_EQ(r.error.file(), d.dir.Path("old/KISHITU.TXT")) << r.error.ToString();
    EXPECT_NE(r.error.reason().find("（2,147,483,648 バイト）"), std::string::npos)
        << r.error.reason();
  }
  EXPECT_FALSE(d.dir.Exists("drive/A/N1A.txt"));
  EXPECT_FALSE(d.dir.Exists("drive/B/N1A.txt"));
}

// Another program (the older release registering a word, say) saves a
// master over this run's lines: a line whose code is still free is put
// back; a data set holding a code that now names another word is reported
// as failed, even when it was converted before the change was seen.
TEST(ConverterTest, MasterSavedByAnotherProgramNeverLeavesCodesNamingOtherWords) {
  const std::string base = test::MasterLine("5000", Sj("粘土"));
  const std::string ours = test::MasterLine("2000", Sj("泥岩"));
  struct Case {
    const char* name;
    const char* after;  // the data set after whose result the master is saved
    std::string saved;  // KISHITU.TXT as the other program saves it
    std::string final_kishitu;
    std::vector<std::string> failed;  // data sets reported as failed
    size_t warnings_of_b;
    bool by_rename = false;  // saved as a new file moved over the master
    // Letter case: KISHITU.TXT's name on the drive before the run, the name
    // the other program saves it under, whether that save leaves no file
    // under the name found (as a save under one name would where names
    // ignore letter case), and the name the older release reads afterwards
    // (the exact one, else the first in byte order).
    std::string found_as = "KISHITU.TXT";
    std::string saved_as = "KISHITU.TXT";
    bool drops_found = false;
    std::string read_as = "KISHITU.TXT";
  };
  const std::vector<Case> cases = {
      {"our line dropped, its code free: put back before B uses it", "A", base, ours + base, {}, 1},
      {"our code taken by another word before B: A fails, B gets a new code",
       "A",
       test::MasterLine("2000", Sj("盛土")) + base,
       test::MasterLine("2000", Sj("盛土")) + test::MasterLine("2001", Sj("泥岩")) + base,
       {"A"},
       0,
       true},
      {"our code taken after the last data set: both fail",
       "B",
       test::MasterLine("2000", Sj("盛土")) + base,
       test::MasterLine("2000", Sj("盛土")) + base,
       {"A", "B"},
       0},
      {"our line dropped after the last data set: put back at the end of the run",
       "B",
       base,
       ours + base,
       {},
       0,
       true},
      {"saved as kishitu.txt in KISHITU.TXT's place, our code taken: A fails",
       "A",
       test::MasterLine("2000", Sj("盛土")) + base,
       test::MasterLine("2000", Sj("盛土")) + test::MasterLine("2001", Sj("泥岩")) + base,
       {"A"},
       0,
       true,
       "KISHITU.TXT",
       "kishitu.txt",
       true,
       "kishitu.txt"},
      {"saved as kishitu.txt in KISHITU.TXT's place after the last data set: both fail",
       "B",
       test::MasterLine("2000", Sj("盛土")) + base,
       test::MasterLine("2000", Sj("盛土")) + base,
       {"A", "B"},
       0,
       false,
       "KISHITU.TXT",
       "kishitu.txt",
       true,
       "kishitu.txt"},
      {"saved as kishitu.txt without our line after the last data set: put back there",
       "B",
       base,
       ours + base,
       {},
       0,
       true,
       "KISHITU.TXT",
       "kishitu.txt",
       true,
       "kishitu.txt"},
      {"KISHITU.TXT saved beside the kishitu.txt found, and read from then on: A fails",
       "A",
       test::MasterLine("2000", Sj("盛土")) + base,
       test::MasterLine("2000", Sj("盛土")) + test::MasterLine("2001", Sj("泥岩")) + base,
       {"A"},
       0,
       true,
       "kishitu.txt",
       "KISHITU.TXT",
       false,
       "KISHITU.TXT"},
      {"KISHITU.TXT saved beside the kishitu.txt found after the last data set: both fail",
       "B",
       test::MasterLine("2000", Sj("盛土")) + base,
       test::MasterLine("2000", Sj("盛土")) + base,
       {"A", "B"},
       0,
       false,
       "kishitu.txt",
       "KISHITU.TXT",
       false,
       "KISHITU.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drive d;
    // Two names that differ only in letter case are one file here.
    if (c.found_as != c.saved_as && d.dir.IgnoresLetterCase()) continue;
    if (c.found_as != "KISHITU.TXT") {
      std::filesystem::rename(test::FsPath(d.dir.Path("old/KISHITU.TXT")),
                              test::FsPath(d.dir.Path("old/" + c.found_as)));
    }
    for (const char* ds : {"drive/A", "drive/B"}) {
      d.dir.Write(std::string(ds) + "/X1.TXT", "1,1.00,0," + Sj("礫混じり泥岩") + "\r\n");
    }
    std::vector<DataSetResult> results;
    Converter conv(RealFileSystem(), d.dir.Path("settings"));
    ASSERT_TRUE(conv.StartUp());
    RunCallbacks callbacks;
    callbacks.result = [&](const DataSetResult& r) {
      results.push_back(r);
      if (r.converted && r.dir == d.dir.Path(std::string("drive/") + c.after)) {
        const std::string saved = "old/" + c.saved_as;
        if (c.by_rename) {
          d.dir.Write("old/KISHITU.new", c.saved);
          std::filesystem::rename(test::FsPath(d.dir.Path("old/KISHITU.new")),
                                  test::FsPath(d.dir.Path(saved)));
        } else {
          d.dir.Write(saved, c.saved);
        }
        if (c.drops_found) std::filesystem::remove(test::FsPath(d.dir.Path("old/" + c.found_as)));
      }
    };
    RunReport run = conv.Run(d.dir.Path("drive"), callbacks);
    const std::string read_as = "old/" + c.read_as;
    EXPECT_TRUE(d.dir.ExistsExactly(read_as));
    EXPECT_EQ(d.dir.Read(read_as), c.final_kishitu);
    std::vector<std::string> failed;
    for (const DataSetResult& f : run.failures) {
      failed.push_back(f.dir.substr(f.dir.size() - 1));
      EXPECT_TRUE(f.revoked) << "converted first, its result comes again";
      EXPECT_EQ(f.error.file(), d.dir.Path(read_as));
      EXPECT_NE(f.error.reason().find("盛土"), std::string::npos) << f.error.reason();
    }
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(run.revoked, c.failed.size());
    EXPECT_EQ(run.converted, 2 - c.failed.size());
    EXPECT_EQ(run.complete(), c.failed.empty());
    // The text may count warnings after it (a line put back is one).
    EXPECT_EQ(run.text.rfind(kConvertedText, 0) == 0, c.failed.empty()) << run.text;
    // Every failure reached the front end too, after the data set's first
    // result.
    EXPECT_EQ(results.size(), 2 + c.failed.size());
    ASSERT_GE(results.size(), 2u);
    EXPECT_EQ(results[1].warnings.size(), c.warnings_of_b);
  }
}

// What two runs over one drive did, as a front end and the user see it:
// each data set's result (its folder relative to the scratch folder, the
// files written, the warnings, the error), the run's warnings, then the
// masters and each N1A.txt as they stand after it. `between` runs after
// the first run.
std::string TwoRuns(bool one_converter, const std::function<void(ScratchDir&)>& make,
                    const std::function<void(ScratchDir&)>& between) {
  ScratchDir dir;
  make(dir);
  const std::string scratch = dir.path();
  auto rel = [&](std::string text) {
    for (size_t at; (at = text.find(scratch)) != std::string::npos;) text.erase(at, scratch.size());
    return text;
  };
  std::string out;
  auto run = [&](Converter& c) {
    RunCallbacks callbacks;
    callbacks.result = [&](const DataSetResult& r) {
      out += rel(r.dir) + (r.converted ? " converted" : " failed " + rel(r.error.ToString()));
      for (const std::string& name : r.written) out += " " + name;
      out += "\n";
      for (const Warning& w : r.warnings) out += "  warning " + rel(w.ToString()) + "\n";
    };
    RunReport report = c.Run(dir.Path("drive"), callbacks);
    for (const Warning& w : report.warnings) out += "run warning " + rel(w.ToString()) + "\n";
    out += report.text + "\n";
    for (const char* master : {"MAJIRI.TXT", "SHITU.TXT", "KISHITU.TXT"}) {
      out += std::string(master) + ":\n" + dir.Read(std::string("old/") + master);
    }
    for (const char* ds : {"A", "B"}) {
      const std::string n1a = std::string("drive/") + ds + "/N1A.txt";
      if (dir.Exists(n1a)) out += n1a + ": " + dir.Read(n1a);
    }
  };
  auto converter = [&] {
    auto c = std::make_unique<Converter>(RealFileSystem(), dir.Path("settings"));
    EXPECT_TRUE(c->StartUp());
    return c;
  };
  std::unique_ptr<Converter> first = converter();
  run(*first);
  between(dir);
  if (one_converter) {
    run(*first);
  } else {
    run(*converter());
  }
  return out;
}

// The window keeps one converter for as long as it is open; the command
// line makes one for each run. What a run knows of the masters (the lines
// it wrote, the codes it gave out) must end with it: the user may change
// the masters before the next run, which must then end as a run of a fresh
// converter would, with the same codes, master bytes and warnings.
TEST(ConverterTest, SecondRunOfOneConverterEndsAsAFreshConvertersRun) {
  const std::string base = test::MasterLine("5000", Sj("粘土"));
  struct Case {
    const char* name;
    const char* second_word;  // of data set B, made after the first run
    bool delete_our_line;     // the user deletes the line the first run wrote
    std::string kishitu;      // KISHITU.TXT after the second run
    const char* b_code;       // B's KISHITU code
  };
  const std::vector<Case> cases = {
      {"our line deleted, its word met again", "泥岩", true,
       test::MasterLine("2000", Sj("泥岩")) + base, "2000"},
      {"our line deleted, another word", "砂岩", true, test::MasterLine("2000", Sj("砂岩")) + base,
       "2000"},
      {"masters left as they were", "砂岩", false,
       test::MasterLine("2000", Sj("泥岩")) + test::MasterLine("2001", Sj("砂岩")) + base, "2001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto make = [](ScratchDir& dir) {
      test::WriteOldRelease(dir);
      dir.Write("drive/A/X1.TXT", "1,1.00,0," + Sj("礫混じり泥岩") + "\r\n");
    };
    auto between = [&](ScratchDir& dir) {
      if (c.delete_our_line) dir.Write("old/KISHITU.TXT", base);
      dir.Write("drive/B/X1.TXT",
                "1,1.00,0," + Sj(std::string("礫混じり") + c.second_word) + "\r\n");
    };
    const std::string fresh = TwoRuns(false, make, between);
    const std::string kept = TwoRuns(true, make, between);
    EXPECT_EQ(kept, fresh);
    EXPECT_TRUE(fresh.ends_with("KISHITU.TXT:\n" + c.kishitu + "drive/A/N1A.txt: " +
                                "  1,   1.00,001,000,2000,000,000,0000\r\ndrive/B/N1A.txt: " +
                                "  1,   1.00,001,000," + c.b_code + ",000,000,0000\r\n"))
        << fresh;
    EXPECT_EQ(fresh.find("warning"), std::string::npos) << fresh;
  }
}

// Every file of the drive and the masters' folder with its bytes, by path
// relative to `root`. (The settings name the scratch folder itself.)
std::map<std::string, std::string> Tree(const ScratchDir& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root.path())) {
    if (!e.is_regular_file()) continue;
    const std::string rel = std::filesystem::relative(e.path(), root.path()).generic_string();
    if (rel.starts_with("settings/")) continue;
    files[rel] = root.Read(rel);
  }
  return files;
}

// The drive of Drive with what a commit consumes, deletes and replaces: the
// title files (one of them empty), the X5 headers, empty inputs (one whose
// exact name an output takes), words the masters lack, and in B an empty
// titl01.txt beside a TitL01.txT with content, which must stay unread.
struct FullDrive : Drive {
  FullDrive() {
    const std::string a = "drive/A/";
    dir.Write(a + "titl02.txt", "12.5\r\n");
    dir.Write(a + "titl03.txt", "");
    dir.Write(a + "X5.TXT", "1,1.00,2,3,4,5,6,7,8,9,10\r\n");
    dir.Write(a + "X5.hed", "head\r\n");
    dir.Write(a + "X5.hd2", "head 2\r\n");
    dir.Write(a + "R41.TXT", "");
    dir.Write(a + "CNT.TXT", "");
    const std::string b = "drive/B/";
    dir.Write(b + "X1.TXT", "1,1.00,0," + Sj("貝殻混じりシルト") + "\r\n");
    dir.Write(b + "titl01.txt", "");
    if (!dir.IgnoresLetterCase()) dir.Write(b + "TitL01.txT", Sj("別の業務名") + "\r\n");
  }
};

// A run stopped at any move, deletion or directory flush of its commits
// (where their order matters), then run again, leaves exactly the files
// and bytes an uninterrupted run leaves.
TEST(ConverterTest, RunStoppedAnywhereInACommitEndsAsAnUninterruptedOne) {
  FullDrive reference;
  RunReport whole = reference.Run(RealFileSystem());
  ASSERT_TRUE(whole.complete()) << whole.text;
  const std::map<std::string, std::string> expected = Tree(reference.dir);
  ASSERT_FALSE(expected.contains("drive/A/titl01.txt"));
  ASSERT_FALSE(expected.contains("drive/A/titl03.txt"));
  ASSERT_FALSE(expected.contains("drive/A/R41.TXT"));
  ASSERT_FALSE(expected.contains("drive/A/X5.hed"));
  ASSERT_EQ(expected.at("drive/A/CNT.TXT").size(), 24u);

  for (Op op : {Op::kRename, Op::kSyncDir, Op::kDelete}) {
    int stops = 0;
    for (int n = 1;; ++n) {
      FullDrive d;
      test::FaultyFileSystem fs(RealFileSystem());
      fs.StopAt(op, n);
      d.Run(&fs);
      if (!fs.stopped()) break;  // the run ended before its n-th call
      ++stops;
      RunReport again = d.Run(RealFileSystem());
      EXPECT_TRUE(again.complete()) << static_cast<int>(op) << " " << n << ": " << again.text;
      EXPECT_EQ(Tree(d.dir), expected)
          << "stopped at call " << n << " of op " << static_cast<int>(op);
    }
    EXPECT_GT(stops, 2) << static_cast<int>(op);
  }
}

// Each data set's commit runs while the next one is converted. A data set
// converted on the words of one whose commit then failed is converted again,
// so that codes and files are what converting one data set at a time gives:
// here C's commit fails (a folder stands at one of its outputs' names), and
// D, converted meanwhile with C's word at 2002, must take 2002 for its own.
TEST(ConverterTest, OverlappedCommitsGiveWhatOneAtATimeGives) {
  struct Layers {
    const char* data_set;
    const char* words;
  };
  const std::vector<Layers> drive = {{"A", "泥岩"},   {"B", "泥岩"}, {"B2", "盛土"},
                                     {"C", "火山灰"}, {"D", "砂岩"}, {"E", "盛土"}};
  auto make = [&](ScratchDir& dir) {
    test::WriteOldRelease(dir);
    for (const Layers& l : drive) {
      dir.Write(std::string("drive/") + l.data_set + "/X1.TXT",
                "1,1.00,0," + Sj(std::string("貝殻混じり") + l.words) + "\r\n");
    }
    std::filesystem::create_directories(test::FsPath(dir.Path("drive/C/N1.txt")));
  };
  std::map<std::string, std::string> trees[2];
  for (bool overlap : {false, true}) {
    SCOPED_TRACE(overlap ? "overlapped" : "one at a time");
    ScratchDir dir;
    make(dir);
    Converter c(RealFileSystem(), dir.Path("settings"));
    ASSERT_TRUE(c.StartUp());
    c.set_overlap_commits(overlap);
    std::vector<std::string> order;
    RunCallbacks callbacks;
    callbacks.progress = [&](const RunProgress& p) {
      if (p.phase == RunProgress::Phase::kConverting) order.push_back("at " + p.dir);
    };
    callbacks.result = [&](const DataSetResult& r) { order.push_back("done " + r.dir); };
    RunReport run = c.Run(dir.Path("drive"), callbacks);
    EXPECT_EQ(run.converted, drive.size() - 1);
    ASSERT_EQ(run.failed(), 1u);
    EXPECT_EQ(run.failures[0].dir, dir.Path("drive/C"));
    // Each data set is announced after the one before it is done.
    std::vector<std::string> want;
    for (const Layers& l : drive) {
      want.push_back("at " + dir.Path(std::string("drive/") + l.data_set));
      want.push_back("done " + dir.Path(std::string("drive/") + l.data_set));
    }
    EXPECT_EQ(order, want);
    EXPECT_EQ(dir.Read("old/KISHITU.TXT"),
              test::MasterLine("2000", Sj("泥岩")) + test::MasterLine("2001", Sj("盛土")) +
                  test::MasterLine("2002", Sj("砂岩")) + test::MasterLine("5000", Sj("粘土")));
    EXPECT_EQ(dir.Read("drive/D/N1A.txt"), "  1,   1.00,200,000,2002,000,000,0000\r\n");
    trees[overlap] = Tree(dir);
  }
  EXPECT_EQ(trees[true], trees[false]);
}

// A system that gives the run fewer threads than it asks for (a limit on
// processes and threads) leaves it a smaller scan pool, or none, and
// commits that run before the next data set: it converts exactly what a run
// without overlap converts, in the same order, failures included.
TEST(ConverterTest, ThreadsTheSystemRefusesLeaveTheRunAsWithoutOverlap) {
  auto run = [](ThreadStarter* threads, bool overlap, std::string* order) {
    ScratchDir dir;
    test::WriteOldRelease(dir);
    for (const char* ds : {"A", "B", "C", "D", "E"}) {
      dir.Write(
          std::string("drive/") + ds + "/X1.TXT",
          "1,1.00,0," + Sj(std::string("貝殻混じり") + (*ds == 'D' ? "砂岩" : "泥岩")) + "\r\n");
    }
    // C fails: a folder stands at one of its outputs' names.
    std::filesystem::create_directories(test::FsPath(dir.Path("drive/C/N1.txt")));
    Converter c(RealFileSystem(), dir.Path("settings"), threads);
    EXPECT_TRUE(c.StartUp());
    c.set_overlap_commits(overlap);
    RunCallbacks callbacks;
    auto rel = [&](const std::string& path) {
      std::string r = path.substr(dir.path().size());
      std::replace(r.begin(), r.end(), kPathSeparator, '/');
      return r;
    };
    callbacks.progress = [&](const RunProgress& p) {
      if (p.phase == RunProgress::Phase::kConverting) *order += "at " + rel(p.dir) + "\n";
    };
    callbacks.result = [&](const DataSetResult& r) {
      *order += (r.converted ? "converted " : "failed ") + rel(r.dir) + "\n";
    };
    RunReport report = c.Run(dir.Path("drive"), callbacks);
    *order += report.text;
    return Tree(dir);
  };
  std::string one_at_a_time;
  const auto want = run(RealThreadStarter(), false, &one_at_a_time);
  ASSERT_NE(one_at_a_time.find("failed /drive/C"), std::string::npos) << one_at_a_time;
  // The scan asks for seven threads, then the commits for one, which
  // serves them all: asked for again at each commit but the last while it
  // is refused, never again once given.
  constexpr int kWanted = 7 + 1;
  for (int allowed : {0, 3, 7, 8, 10}) {
    SCOPED_TRACE(testing::Message() << allowed << " threads given");
    test::LimitedThreadStarter threads(allowed);
    std::string order;
    EXPECT_EQ(run(&threads, true, &order), want);
    EXPECT_EQ(order, one_at_a_time);
    EXPECT_EQ(threads.started(), std::min(allowed, kWanted));
    EXPECT_EQ(threads.refused() > 0, allowed < kWanted);
  }
}

// A commit stopped among its deletions leaves its note; the next run
// deletes what still stands as noted, keeps what changed since, and says so.
TEST(ConverterTest, StoppedDeletionsAreFinishedByTheNextRunAndReported) {
  Drive d;
  d.dir.Write("drive/A/titl02.txt", "12.5\r\n");
  test::FaultyFileSystem fs(RealFileSystem());
  // The first deletion of the run is A's first consumed input.
  fs.StopAt(Op::kDelete, 1);
  d.Run(&fs);
  ASSERT_TRUE(d.dir.Exists("drive/A/N1A.txt"));
  ASSERT_TRUE(d.dir.Exists("drive/A/" + std::string(kCommitNoteName)));
  d.dir.Write("drive/A/titl02.txt", "changed since\r\n");

  std::vector<DataSetResult> results;
  RunReport run = d.Run(RealFileSystem(), &results);
  ASSERT_EQ(results.size(), 2u);  // A is finished, B converted
  EXPECT_TRUE(run.complete());
  EXPECT_EQ(results[0].dir, d.dir.Path("drive/A"));
  EXPECT_TRUE(results[0].converted);
  EXPECT_TRUE(results[0].written.empty());
  EXPECT_EQ(d.Files("drive/A"),
            (std::vector<std::string>{"CNT.TXT", "N1.txt", "N1A.txt", "Titl1.txt", "Titl2.txt",
                                      "X1.TXT", "titl02.txt"}));
  EXPECT_EQ(d.dir.Read("drive/A/titl02.txt"), "changed since\r\n");
  ASSERT_EQ(results[0].warnings.size(), 2u);
  EXPECT_EQ(results[0].warnings[0].file, d.dir.Path("drive/A/titl02.txt"));
  EXPECT_NE(results[0].warnings[0].message.find("変更"), std::string::npos);
  EXPECT_EQ(results[0].warnings[1].file, d.dir.Path("drive/A"));
  EXPECT_EQ(d.Run(RealFileSystem()).found, 0u);
}

TEST(ConverterTest, StartUpRefusesWithoutTheCurrentSetting) {
  ScratchDir dir;
  Converter c(RealFileSystem(), dir.path());
  EXPECT_FALSE(c.StartUp());
  dir.Write("Vuzure32.ini", "[VUZURE]\r\n");  // no second line
  EXPECT_FALSE(c.StartUp());
  test::WriteSettings(dir, "", "");
  EXPECT_TRUE(c.StartUp());
  // Without the older release's directory the run can start, but says why
  // soil names will not convert; the converter carries that, not each run.
  ASSERT_EQ(c.startup_warnings().size(), 1u);
  EXPECT_EQ(c.startup_warnings()[0].file, dir.Path("Vuzure.ini"));
  dir.Write("drive/note.txt", "x");
  RunReport run = c.Run(dir.Path("drive"));
  EXPECT_TRUE(run.warnings.empty());
  EXPECT_EQ(run.text, std::string(kNothingText) + "（警告 1 件）");
}

// What the start-up says of the older release's folder that Vuzure.ini
// names: a folder that is not there is the run's refusal, saying where it
// was looked for and what to do; a folder named without its separator is
// looked in as the older release looks, with a warning.
TEST(ConverterTest, StartUpSaysWhatIsWrongWithTheOlderReleasesFolder) {
  struct Case {
    const char* what;
    std::string value;                 // the bytes of Vuzure.ini's second line
    std::vector<std::string> problem;  // what settings_problem() says; empty when none
    std::string warning;               // what a start-up warning says, if any
  };
  ScratchDir dir;
  test::WriteOldRelease(dir);
  const std::string sep(1, kPathSeparator);
  const std::string absolute = dir.Path("nowhere") + sep;
  std::string utf8_named = "旧マスタ" + sep;  // as Notepad saves it, not in Shift-JIS
  const std::vector<Case> cases = {
      {"relative",
       "nowhere" + sep,
       {"Vuzure.ini",
        "2 行目の旧バージョンのフォルダ「nowhere" + sep + "」がありません（" +
            RealFileSystem()->AbsolutePath("nowhere") + "）",
        "相対パスは、現在のフォルダから見た場所です"},
       ""},
      {"absolute",
       absolute,
       {"「" + absolute + "」がありません（" + dir.Path("nowhere") + "）"},
       ""},
      {"saved as UTF-8", utf8_named, {"UTF-8 で保存されているようです", "Shift-JIS"}, ""},
      {"no separator", dir.Path("old"), {}, "区切り文字で終わっていないため"},
      {"as it should be", dir.Path("old") + sep, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("settings/Vuzure.ini", "[VUZURE]\r\n" + c.value + "\r\n");
    Converter conv(RealFileSystem(), dir.Path("settings"));
    ASSERT_TRUE(conv.StartUp());
    const Status& problem = conv.settings_problem();
    EXPECT_EQ(problem.ok(), c.problem.empty()) << problem.ToString();
    for (const std::string& part : c.problem) {
      EXPECT_NE(problem.ToString().find(part), std::string::npos) << problem.ToString();
    }
    if (c.warning.empty() || !problem.ok()) {
      EXPECT_TRUE(conv.startup_warnings().empty() || !problem.ok());
    } else {
      ASSERT_FALSE(conv.startup_warnings().empty());
      EXPECT_NE(conv.startup_warnings()[0].message.find(c.warning), std::string::npos)
          << conv.startup_warnings()[0].message;
    }
    // The run refuses with it, nothing scanned.
    RunReport run = conv.Run(dir.Path("old"));
    EXPECT_EQ(run.error.ToString(), problem.ok() ? "OK" : problem.ToString());
  }
}

TEST(ConverterTest, ResultText) {
  struct Case {
    size_t found, converted, failed, unscanned;
    bool cancelled;
    const char* want;
    size_t warned = 0;
    bool dry_run = false;
  };
  const Case cases[] = {
      {3, 3, 0, 0, false, "変換が正常に終了しました。"},
      {0, 0, 0, 0, false, "変換データがありませんでした。"},
      {3, 1, 2, 0, false, "変換できなかったデータがあります。（2 件）"},
      {3, 3, 0, 2, false, "調べられなかったフォルダがあります。（2 件）"},
      {0, 0, 0, 1, false, "調べられなかったフォルダがあります。（1 件）"},
      {3, 2, 1, 1, false,
       "変換できなかったデータがあります。（1 件）　調べられなかったフォルダがあります。（1 件）"},
      {5, 2, 0, 0, true, "変換を中止しました。（2 / 5 件を変換済み）"},
      // The warnings join the first count.
      {3, 3, 0, 0, false, "変換が正常に終了しました。（警告 12 件）", 12},
      {3, 1, 2, 0, false, "変換できなかったデータがあります。（2 件、警告 1 件）", 1},
      {5, 2, 0, 0, true, "変換を中止しました。（2 / 5 件を変換済み、警告 3 件）", 3},
      // A dry run says what a run would do, and that it changed nothing.
      {4, 4, 0, 0, false,
       "未変換のデータをすべて変換できます。（4 件）　試行のため、何も変更していません。", 0, true},
      {0, 0, 0, 0, false, "変換するデータはありません。　試行のため、何も変更していません。", 0,
       true},
      {3, 1, 2, 0, false,
       "変換できないデータがあります。（2 件、警告 1 件）　試行のため、何も変更していません。", 1,
       true},
  };
  for (const Case& c : cases) {
    RunReport r;
    r.found = c.found;
    r.converted = c.converted;
    r.failures.resize(c.failed);
    r.unscanned = c.unscanned;
    r.cancelled = c.cancelled;
    r.warned = c.warned;
    r.dry_run = c.dry_run;
    EXPECT_EQ(ResultText(r), c.want);
  }
  RunReport unreadable;
  unreadable.error = Status::NotFound("/d", "ファイルが見つかりません");
  EXPECT_EQ(ResultText(unreadable), "/d: ファイルが見つかりません");
}

// Another run holds the masters' folder: without waiting the run refuses
// at once; waiting, it starts when the other ends, or stops when cancelled.
TEST(ConverterTest, AnotherRunHoldingTheMastersFolder) {
  enum class Then { kNoWait, kOtherEnds, kCancel };
  for (Then then : {Then::kNoWait, Then::kOtherEnds, Then::kCancel}) {
    SCOPED_TRACE(static_cast<int>(then));
    Drive d;
    const std::string lock_path = d.dir.Path("old/") + kMastersLockName;
    std::unique_ptr<FileLock> other;
    ASSERT_TRUE(RealFileSystem()->TryLock(lock_path, LockFileKind::kShared, &other).ok());

    Converter c(RealFileSystem(), d.dir.Path("settings"));
    ASSERT_TRUE(c.StartUp());
    std::vector<std::string> waited;
    bool held_during_run = false;
    RunCallbacks callbacks;
    if (then != Then::kNoWait) {
      callbacks.waiting = [&](const std::string& dir) {
        waited.push_back(dir);
        if (then == Then::kOtherEnds) other.reset();
        if (then == Then::kCancel) c.RequestCancel();
      };
    }
    callbacks.result = [&](const DataSetResult&) {
      std::unique_ptr<FileLock> probe;
      held_during_run =
          RealFileSystem()->TryLock(lock_path, LockFileKind::kShared, &probe).IsBusy();
    };
    RunReport run = c.Run(d.dir.Path("drive"), callbacks);

    switch (then) {
      case Then::kNoWait:
        EXPECT_TRUE(run.error.IsBusy()) << run.error.ToString();
        EXPECT_EQ(run.error.file(), d.dir.Path("old/"));
        EXPECT_NE(run.text.find(d.dir.Path("old/")), std::string::npos) << run.text;
        EXPECT_TRUE(waited.empty());
        break;
      case Then::kOtherEnds:
        EXPECT_TRUE(run.complete()) << run.text;
        EXPECT_EQ(run.converted, 2u);
        EXPECT_EQ(waited, std::vector<std::string>{d.dir.Path("old/")});
        EXPECT_TRUE(held_during_run) << "the run holds the folder while it converts";
        break;
      case Then::kCancel:
        EXPECT_TRUE(run.cancelled);
        EXPECT_TRUE(run.cancelled_waiting);
        EXPECT_EQ(run.converted, 0u);
        EXPECT_NE(run.text.find("中止"), std::string::npos) << run.text;
        EXPECT_EQ(waited.size(), 1u);
        break;
    }
    if (then != Then::kOtherEnds) {
      EXPECT_EQ(run.found, 0u) << "nothing is even scanned under another run";
      EXPECT_FALSE(d.dir.Exists("drive/A/N1A.txt"));
      EXPECT_EQ(d.dir.Read("old/MAJIRI.TXT"), d.majiri);
    }
    // The run lets the folder go when it ends.
    other.reset();
    std::unique_ptr<FileLock> after;
    EXPECT_TRUE(RealFileSystem()->TryLock(lock_path, LockFileKind::kShared, &after).ok());
  }
}

}  // namespace
}  // namespace ver4
