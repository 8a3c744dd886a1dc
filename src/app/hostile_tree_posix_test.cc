// Runs over trees that others have made hostile: links at every temporary
// and output name, links as inputs and masters, FIFOs at every name the
// program opens, directory loops, folders that cannot be read or written,
// a disk that fills up. For each: the expected outcome, nothing changed
// outside the drive and the master folder, no temporary file left, and the
// run ends. Each run is made in a child process with a deadline, so a run
// that hangs fails the test instead of hanging it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/converter.h"
#include "platform/posix_error.h"
#include "testing/child_posix.h"
#include "testing/faulty_file_system.h"
#include "testing/files.h"
#include "testing/lock_holder_posix.h"
#include "testing/old_release.h"
#include "testing/scratch.h"
#include "testing/unprivileged_posix.h"

namespace ver4 {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::Sj;

constexpr auto kDeadline = std::chrono::seconds(30);

// A tree: the drive with data sets A (a full sample data set, whose layer
// file inserts a new word into MAJIRI.TXT) and B (a small one), the master
// folder, the settings, and a sentinel tree "outside" that every link
// points into.
struct Tree {
  ScratchDir root;

  Tree() {
    const fs::path sample = fs::path(VER4CONV_SOURCE_DIR) / "examples" / "sample";
    fs::create_directories(test::FsPath(Path("drive")));
    fs::copy(sample / "drive" / test::FsPath("現場A") / "B-1", test::FsPath(Path("drive/A")),
             fs::copy_options::recursive);
    fs::copy(sample / "oldpat", test::FsPath(Path("old")), fs::copy_options::recursive);
    root.Write("drive/A/X1.TXT", "1,1.00,0," + Sj("軽石混じり砂質粘土") + "\r\n");
    root.Write("drive/B/X1.TXT", "1,2.00,0," + Sj("礫混じり砂質粘土") + "\r\n");
    root.Write("drive/B/titl01.txt", Sj("業務名") + "\r\n");
    test::WriteSettings(root, "settings", Path("old"));
    root.Write("outside/victim.txt", "not the program's to change\r\n");
    root.Write("outside/passwd", "root:x:0:0:root:/root:/bin/sh\n");
  }

  std::string Path(std::string_view rel) const { return root.Path(rel); }

  void Link(std::string_view target_rel, std::string_view at_rel) const {
    Remove(at_rel);
    ASSERT_TRUE(test::MakeLink(Path(target_rel), Path(at_rel))) << at_rel;
  }
  void Fifo(std::string_view at_rel) const {
    Remove(at_rel);
    ASSERT_EQ(::mkfifo(Path(at_rel).c_str(), 0666), 0) << at_rel;
  }
  void Remove(std::string_view rel) const {
    std::error_code ec;
    fs::remove(test::FsPath(Path(rel)), ec);
  }
};

// Names, kinds, modes and contents of everything below dir (links not
// followed), folded into one value. The masters' folder's lock file, which
// every run creates and leaves, is not counted: it holds nothing.
uint64_t Checksum(const std::string& dir) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::string_view bytes) {
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    h = (h ^ 0xff) * 1099511628211ull;
  };
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(test::FsPath(dir));
       it != fs::recursive_directory_iterator(); ++it) {
    struct stat st;
    const std::string p = it->path().string();
    if (it->path().filename() == kMastersLockName) continue;
    if (::lstat(p.c_str(), &st) != 0) continue;
    std::string line = p + " " + std::to_string(st.st_mode) + " ";
    if (S_ISREG(st.st_mode)) {
      std::ifstream f(p, std::ios::binary);
      line += std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    } else if (S_ISLNK(st.st_mode)) {
      line += fs::read_symlink(it->path()).string();
    }
    lines.push_back(std::move(line));
  }
  std::sort(lines.begin(), lines.end());
  for (const std::string& l : lines) mix(l);
  return h;
}

// A file system whose disk fills up after `budget` bytes have been written.
class FullDisk : public FileSystemWrapper {
 public:
  FullDisk(FileSystem* target, uint64_t budget) : FileSystemWrapper(target), left_(budget) {}

  Status CreateNewWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    std::unique_ptr<WritableFile> inner;
    Status s = FileSystemWrapper::CreateNewWritable(path, &inner);
    if (s.ok()) *file = std::make_unique<File>(this, path, std::move(inner));
    return s;
  }
  Status CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    std::unique_ptr<WritableFile> inner;
    Status s = FileSystemWrapper::CreateWritable(path, &inner);
    if (s.ok()) *file = std::make_unique<File>(this, path, std::move(inner));
    return s;
  }

 private:
  class File : public WritableFileWrapper {
   public:
    File(FullDisk* disk, std::string path, std::unique_ptr<WritableFile> inner)
        : WritableFileWrapper(std::move(inner)), disk_(disk), path_(std::move(path)) {}
    Status Append(std::string_view data) override {
      if (data.size() > disk_->left_) {
        // What fits is written, as a real full disk does.
        Status s = WritableFileWrapper::Append(data.substr(0, disk_->left_));
        disk_->left_ = 0;
        if (!s.ok()) return s;
        return PosixError(path_, ENOSPC);
      }
      disk_->left_ -= data.size();
      return WritableFileWrapper::Append(data);
    }

   private:
    FullDisk* disk_;
    std::string path_;
  };
  uint64_t left_;
};

// What a run did, as the child reports it to the parent.
struct Outcome {
  bool hung = false;
  bool started = false;
  bool refused = false;  // another run held the masters' folder
  bool waited = false;   // it waited for another run
  size_t found = 0;
  size_t unscanned = 0;
  std::vector<std::string> converted;  // data set names below the drive
  std::vector<std::string> passed;     // data sets another live run had in hand
  std::vector<std::pair<std::string, std::string>> failed;  // name, file of the error
  std::vector<std::string> warned;                          // files the warnings name
};

std::string Relative(const Tree& t, const std::string& path) {
  const std::string base = t.Path("drive") + "/";
  if (path.rfind(base, 0) == 0) return path.substr(base.size());
  const std::string top = t.root.path() + "/";
  if (path.rfind(top, 0) == 0) return path.substr(top.size());
  return path;
}

// The run in the child: one line per fact. With `wait` it
// waits for another run holding the masters' folder, and once it waits it
// ends that run (`holder`, when there is one) as a kill would.
std::string RunAndReport(const Tree& t, FileSystem* fs, bool wait, pid_t holder,
                         const std::string& settings) {
  std::ostringstream out;
  Converter c(fs, t.Path(settings));
  const bool started = c.StartUp();
  out << "started " << started << "\n";
  for (const Warning& w : c.startup_warnings()) out << "warned " << Relative(t, w.file) << "\n";
  if (started) {
    RunCallbacks callbacks;
    callbacks.result = [&](const DataSetResult& r) {
      if (r.converted) {
        out << "converted " << Relative(t, r.dir) << "\n";
      } else if (r.passed_over) {
        out << "passed " << Relative(t, r.dir) << "\n";
      } else {
        out << "failed " << Relative(t, r.dir) << " " << Relative(t, r.error.file()) << "\n";
      }
      for (const Warning& w : r.warnings) out << "warned " << Relative(t, w.file) << "\n";
    };
    if (wait) {
      callbacks.waiting = [&](const std::string&) {
        out << "waited 1\n";
        if (holder > 0) ::kill(holder, SIGKILL);
      };
    }
    RunReport report = c.Run(t.Path("drive"), callbacks);
    if (report.error.IsBusy()) out << "refused 1\n";
    out << "found " << report.found << "\nunscanned " << report.unscanned << "\n";
    for (const Warning& w : report.warnings) out << "warned " << Relative(t, w.file) << "\n";
  }
  return out.str();
}

Outcome Parse(const std::string& text) {
  Outcome o;
  std::istringstream in(text);
  std::string key;
  while (in >> key) {
    if (key == "started") {
      in >> o.started;
    } else if (key == "refused") {
      in >> o.refused;
    } else if (key == "waited") {
      in >> o.waited;
    } else if (key == "found") {
      in >> o.found;
    } else if (key == "unscanned") {
      in >> o.unscanned;
    } else if (key == "passed") {
      std::string n;
      in >> n;
      o.passed.push_back(n);
    } else if (key == "converted") {
      std::string n;
      in >> n;
      o.converted.push_back(n);
    } else if (key == "failed") {
      std::string n, f;
      in >> n >> f;
      o.failed.push_back({n, f});
    } else if (key == "warned") {
      std::string f;
      in >> f;
      o.warned.push_back(f);
    }
  }
  return o;
}

// Starts the conversion in a child process, unprivileged when asked and the
// test runs as the superuser (whom permissions do not bind).
test::Child StartRun(const Tree& t, bool unprivileged, uint64_t disk_budget, bool wait,
                     pid_t holder, const std::string& settings = "settings") {
  const bool drop = unprivileged && ::geteuid() == 0;
  if (drop) {
    for (const char* sub : {"drive", "old", "settings"}) {
      for (auto& e : fs::recursive_directory_iterator(test::FsPath(t.Path(sub)))) {
        (void)::lchown(e.path().c_str(), test::kNobodyId, test::kNobodyId);
      }
      (void)::lchown(t.Path(sub).c_str(), test::kNobodyId, test::kNobodyId);
    }
  }
  return test::Child([&] {
    if (drop && !test::BecomeUser(test::kNobodyId)) ::_exit(3);
    FullDisk full(RealFileSystem(), disk_budget);
    return RunAndReport(t, disk_budget > 0 ? static_cast<FileSystem*>(&full) : RealFileSystem(),
                        wait, holder, settings);
  });
}

// What the child reported. A child that has not finished by the deadline is
// killed and reported as hung.
Outcome Collect(test::Child child) {
  if (!child.started()) return {};
  const test::ChildEnd end = child.Wait(kDeadline);
  Outcome o = Parse(end.out);
  o.hung = end.hung;
  if (!end.hung && end.status != 0) {
    ADD_FAILURE() << "the run's process ended abnormally (status " << end.status << ")";
  }
  return o;
}

// Another run over the same masters' folder as the run under test.
enum class Other {
  kNone,
  kHolds,     // holds the folder for the whole run
  kEnds,      // holds it until the run waits for it, then is killed
  kConverts,  // converts the same tree at the same time
  // converts the same drive at the same time with masters of its own
  // ("settings2" naming "old2"), so only the data sets keep them apart; a
  // third run follows the two
  kConvertsWithOtherMasters,
};

struct Case {
  const char* name;
  std::function<void(const Tree&)> build = {};
  // Expected outcome.
  bool started = true;
  std::vector<std::string> converted = {};
  std::vector<std::pair<std::string, std::string>> failed = {};  // data set, file named
  // A data set that may convert or fail (left out of the two lists above).
  std::string either = {};
  size_t unscanned = 0;
  std::vector<std::string> warned = {};  // each must be named by some warning
  // Where nothing may change either (beside "outside").
  std::vector<std::string> unchanged = {};
  bool unprivileged = false;
  uint64_t disk_budget = 0;  // bytes until the disk is full; 0 for no limit
  Other other = Other::kNone;
  bool wait = false;  // the run waits for another (its waiting callback is set)
  // Expected of the run under another: refused at once, or waited. With
  // kConverts the two runs' outcomes are taken together: between them every
  // data set converts exactly once.
  bool refused = false;
  bool waited = false;
  // Checks on the tree after the run.
  std::function<void(const Tree&)> check = {};
};

size_t CountOf(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

bool IsRegular(const Tree& t, std::string_view rel) {
  struct stat st;
  return ::lstat(t.Path(rel).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TEST(HostileTreeTest, EveryCaseEndsAsExpectedAndChangesNothingOutside) {
  const std::vector<std::string> kAll = {"A", "B"};
  const std::vector<Case> cases = {
      {.name = "links at the temporary names of outputs and masters",
       .build =
           [](const Tree& t) {
             for (const char* name :
                  {"~v4c-N1.txt.fedcba987654.tmp", "~v4c-N1A.txt.0123456789ab.tmp",
                   "~v4c-N1.txt.0123456789ab.tmp", "~v4c-Titl1.txt.0123456789ab.tmp"}) {
               t.Link("outside/victim.txt", std::string("drive/A/") + name);
             }
             t.Link("outside/victim.txt", "old/MAJIRI.TMP");
             t.Link("outside/victim.txt", "old/~v4c-MAJIRI.TXT.0123456789ab.tmp");
             t.Link("outside/victim.txt", "old/SHITU.TMP");
           },
       .converted = kAll,
       .check =
           [](const Tree& t) {
             EXPECT_TRUE(IsRegular(t, "drive/A/N1.txt"));
             EXPECT_TRUE(IsRegular(t, "drive/A/N1A.txt"));
             EXPECT_NE(t.root.Read("old/MAJIRI.TXT").find(Sj("軽石混じり")), std::string::npos);
           }},
      {.name = "links at the output names",
       .build =
           [](const Tree& t) {
             for (const char* name : {"N1.txt", "N1A.txt", "Titl1.txt", "Titl2.txt", "CNT.TXT",
                                      "G100.TXT", "N12.txt"}) {
               t.Link("outside/victim.txt", std::string("drive/A/") + name);
             }
             t.Link("outside/victim.txt", "drive/B/N1A.txt");
           },
       .converted = kAll,
       .check =
           [](const Tree& t) {
             for (const char* name : {"N1.txt", "N1A.txt", "Titl1.txt", "Titl2.txt", "G100.TXT"}) {
               EXPECT_TRUE(IsRegular(t, std::string("drive/A/") + name)) << name;
             }
           }},
      {.name = "links as inputs",
       .build =
           [](const Tree& t) {
             t.Link("outside/passwd", "drive/A/X12.TXT");
             t.Link("outside/passwd", "drive/A/K100.TXT");
             t.Link("outside/passwd", "drive/A/titl02.txt");
             t.Link("outside/passwd", "drive/A/X5.hed");
           },
       .converted = kAll,
       .warned = {"A/X12.TXT", "A/K100.TXT", "A/titl02.txt", "A/X5.hed"},
       .check =
           [](const Tree& t) {
             EXPECT_FALSE(t.root.Exists("drive/A/N12.txt"));
             EXPECT_FALSE(t.root.Exists("drive/A/G100.TXT"));
             EXPECT_FALSE(t.root.Exists("drive/A/N5.hed"));
             // Never read, never consumed: the links stay as they were.
             EXPECT_FALSE(IsRegular(t, "drive/A/titl02.txt"));
           }},
      {.name = "a linked marker makes no data set",
       .build =
           [](const Tree& t) {
             t.root.Write("drive/C/CNT.TXT", "1\r\n");
             t.Link("outside/passwd", "drive/C/X1.TXT");
           },
       .converted = kAll},
      {.name = "a master that is a link",
       .build =
           [](const Tree& t) {
             t.root.Write("old/real/MAJIRI.TXT", t.root.Read("old/MAJIRI.TXT"));
             t.Link("old/real/MAJIRI.TXT", "old/MAJIRI.TXT");
           },
       // Refused, naming it: replacing it would cut the link.
       .failed = {{"A", "old/MAJIRI.TXT"}, {"B", "old/MAJIRI.TXT"}},
       .unchanged = {"old"}},
      {.name = "FIFOs at the inputs, outputs and temporary names of a data set",
       .build =
           [](const Tree& t) {
             for (const char* name :
                  {"X12.TXT", "K100.TXT", "titl02.txt", "X5.hd2", "N1.txt", "G100.TXT",
                   "~v4c-N1.txt.0123456789ab.tmp", "~v4c-N1A.txt.0123456789ab.tmp"}) {
               t.Fifo(std::string("drive/A/") + name);
             }
             t.Fifo("drive/B/N1A.txt");
             t.Fifo("old/MAJIRI.TMP");
           },
       .converted = kAll,
       .warned = {"A/X12.TXT", "A/K100.TXT", "A/titl02.txt"},
       .check = [](const Tree& t) { EXPECT_TRUE(IsRegular(t, "drive/A/N1.txt")); }},
      {.name = "a FIFO in place of a master",
       .build = [](const Tree& t) { t.Fifo("old/SHITU.TXT"); },
       .failed = {{"A", "old/SHITU.TXT"}, {"B", "old/SHITU.TXT"}},
       .check =
           [](const Tree& t) {
             struct stat st;
             ASSERT_EQ(::lstat(t.Path("old/SHITU.TXT").c_str(), &st), 0);
             EXPECT_TRUE(S_ISFIFO(st.st_mode));
           }},
      {.name = "a FIFO in place of an item list",
       .build = [](const Tree& t) { t.Fifo("old/L9.txt"); },
       .converted = {"B"},
       .failed = {{"A", "old/L9.txt"}}},
      {.name = "a FIFO in place of KONNYU.TXT",
       .build = [](const Tree& t) { t.Fifo("old/KONNYU.TXT"); },
       .converted = kAll,
       .warned = {"old/KONNYU.TXT"}},
      {.name = "a FIFO in place of the older release's setting",
       .build = [](const Tree& t) { t.Fifo("settings/Vuzure.ini"); },
       .failed = {{"A", "settings/Vuzure.ini"}, {"B", "settings/Vuzure.ini"}},
       .warned = {"settings/Vuzure.ini"},
       .unchanged = {"old"}},
      {.name = "a FIFO in place of the current release's setting",
       .build = [](const Tree& t) { t.Fifo("settings/Vuzure32.ini"); },
       .started = false,
       .unchanged = {"old", "drive"}},
      {.name = "directory loops",
       .build =
           [](const Tree& t) {
             t.Link("drive", "drive/A/up");
             t.Link("drive/B", "drive/B/self");
             t.Link("outside", "drive/B/away");
           },
       .converted = kAll},
      {.name = "an unreadable folder",
       .build =
           [](const Tree& t) {
             t.root.Write("drive/C/X1.TXT", "1,1.00,0," + Sj("砂質粘土") + "\r\n");
             ASSERT_EQ(::chmod(t.Path("drive/C").c_str(), 0), 0);
           },
       .converted = kAll,
       .unscanned = 1,
       .warned = {"C"},
       .unprivileged = true},
      {.name = "a read-only data set folder",
       .build = [](const Tree& t) { ASSERT_EQ(::chmod(t.Path("drive/A").c_str(), 0555), 0); },
       .converted = {"B"},
       .failed = {{"A", "A"}},  // the folder that cannot be written
       .unprivileged = true,
       .check =
           [](const Tree& t) {
             EXPECT_TRUE(t.root.Exists("drive/A/titl01.txt"));
             EXPECT_FALSE(t.root.Exists("drive/A/N1A.txt"));
           }},
      {.name = "a read-only master folder",
       .build = [](const Tree& t) { ASSERT_EQ(::chmod(t.Path("old").c_str(), 0555), 0); },
       .converted = {"B"},
       .failed = {{"A", "old/MAJIRI.TXT"}},
       .unchanged = {"old"},
       .unprivileged = true},
      {.name = "another run holds the masters' folder",
       .unchanged = {"old", "drive"},
       .other = Other::kHolds,
       .refused = true},
      {.name = "another run holds the masters' folder until this one waits, and is killed",
       .converted = kAll,
       .other = Other::kEnds,
       .wait = true,
       .waited = true},
      {.name = "two runs at once over one masters' folder, both waiting",
       .converted = kAll,
       .other = Other::kConverts,
       .wait = true,
       .check =
           [](const Tree& t) {
             EXPECT_EQ(CountOf(t.root.Read("old/MAJIRI.TXT"), Sj("軽石混じり")), 1u);
           }},
      {.name = "two runs at once over one masters' folder, neither waiting",
       .converted = kAll,
       .other = Other::kConverts,
       .check =
           [](const Tree& t) {
             EXPECT_EQ(CountOf(t.root.Read("old/MAJIRI.TXT"), Sj("軽石混じり")), 1u);
           }},
      {.name = "two runs at once over one drive, each with masters of its own",
       .converted = kAll,
       .other = Other::kConvertsWithOtherMasters,
       .wait = true},
      {.name = "a disk that fills up during the first data set",
       .build = [](const Tree&) {},
       .failed = {{"A", "A/N1.txt"}, {"B", "B/Titl1.txt"}},
       .unchanged = {"old", "drive"},
       .disk_budget = 700},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    if (c.build) c.build(t);
    if (::testing::Test::HasFatalFailure()) continue;
    const uint64_t outside_before = Checksum(t.Path("outside"));
    std::vector<uint64_t> unchanged_before;
    for (const std::string& sub : c.unchanged) unchanged_before.push_back(Checksum(t.Path(sub)));

    Outcome o;
    const bool two = c.other == Other::kConverts || c.other == Other::kConvertsWithOtherMasters;
    if (two) {
      if (c.other == Other::kConvertsWithOtherMasters) {
        fs::copy(test::FsPath(t.Path("old")), test::FsPath(t.Path("old2")),
                 fs::copy_options::recursive);
        t.root.Write("settings2/Vuzure32.ini", "[VUZURE]\r\nC:\\PAT\\\r\n");
        t.root.Write("settings2/Vuzure.ini", "[VUZURE]\r\n" + t.Path("old2") + "/\r\n");
      }
      test::Child first = StartRun(t, c.unprivileged, c.disk_budget, c.wait, -1);
      test::Child second = StartRun(t, c.unprivileged, c.disk_budget, c.wait, -1,
                                    c.other == Other::kConverts ? "settings" : "settings2");
      o = Collect(std::move(first));
      Outcome o2 = Collect(std::move(second));
      o.hung = o.hung || o2.hung;
      o.started = o.started && o2.started;
      o.refused = o.refused || o2.refused;
      o.waited = o.waited || o2.waited;
      o.found += o2.found;
      o.unscanned += o2.unscanned;
      o.converted.insert(o.converted.end(), o2.converted.begin(), o2.converted.end());
      o.passed.insert(o.passed.end(), o2.passed.begin(), o2.passed.end());
      o.failed.insert(o.failed.end(), o2.failed.begin(), o2.failed.end());
      o.warned.insert(o.warned.end(), o2.warned.begin(), o2.warned.end());
      if (c.other == Other::kConvertsWithOtherMasters) {
        // Two runs that open one data set at the same moment may each find
        // the other's lock, and again when each tries it at its end; the
        // next run converts it.
        Outcome next = Collect(StartRun(t, c.unprivileged, c.disk_budget, c.wait, -1));
        EXPECT_EQ(next.passed, std::vector<std::string>{});
        o.hung = o.hung || next.hung;
        o.found += next.found;
        o.converted.insert(o.converted.end(), next.converted.begin(), next.converted.end());
        o.failed.insert(o.failed.end(), next.failed.begin(), next.failed.end());
      }
      std::sort(o.converted.begin(), o.converted.end());
      std::sort(o.failed.begin(), o.failed.end());
    } else {
      // Another run, in a process of its own, that holds the masters'
      // folder until it is killed.
      std::unique_ptr<test::LockHolder> holder;
      if (c.other != Other::kNone) {
        holder = std::make_unique<test::LockHolder>(t.Path("old/") + kMastersLockName,
                                                    LockFileKind::kShared);
        ASSERT_TRUE(holder->locked());
      }
      o = Collect(StartRun(t, c.unprivileged, c.disk_budget, c.wait,
                           c.other == Other::kEnds ? holder->pid() : -1));
    }

    // Permissions back, so that the tree can be looked at and removed.
    for (auto it = fs::recursive_directory_iterator(test::FsPath(t.root.path()));
         it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory() && !it->is_symlink()) {
        ::chmod(it->path().c_str(), 0755);
      }
    }
    ::chmod(t.Path("drive/C").c_str(), 0755);
    ::chmod(t.Path("drive/A").c_str(), 0755);
    ::chmod(t.Path("old").c_str(), 0755);

    ASSERT_FALSE(o.hung) << "the run did not end";
    EXPECT_EQ(o.started, c.started);
    if (!two) {
      EXPECT_EQ(o.refused, c.refused);
      EXPECT_EQ(o.waited, c.waited);
    }
    // Only a data set that another live run has in hand is passed over.
    if (c.other != Other::kConvertsWithOtherMasters) {
      EXPECT_EQ(o.passed, std::vector<std::string>{});
    }
    if (!c.either.empty()) {
      std::erase(o.converted, c.either);
      std::erase_if(o.failed, [&](const auto& f) { return f.first == c.either; });
    }
    // Two runs with masters of their own that meet in one data set: its
    // lock keeps each off the other's commit, from before its listing to
    // the end of its deletions, so exactly one of them converts it and
    // neither fails on it. One that found it held tried it again at the end
    // and passed it over then; one that still found it held left it to the
    // third run.
    EXPECT_EQ(o.converted, c.converted);
    EXPECT_EQ(o.failed, c.failed);
    if (c.started) {
      EXPECT_EQ(o.found, c.converted.size() + c.failed.size() + o.passed.size() +
                             (c.either.empty() ? 0 : 1));
    }
    EXPECT_EQ(o.unscanned, c.unscanned);
    for (const std::string& w : c.warned) {
      EXPECT_NE(std::find(o.warned.begin(), o.warned.end(), w), o.warned.end())
          << "no warning names " << w;
    }
    EXPECT_EQ(Checksum(t.Path("outside")), outside_before) << "something outside changed";
    for (size_t i = 0; i < c.unchanged.size(); ++i) {
      EXPECT_EQ(Checksum(t.Path(c.unchanged[i])), unchanged_before[i])
          << c.unchanged[i] << " changed";
    }
    std::vector<std::string> temps = t.root.TempFiles();
    // FIFOs and links planted under the older release's fixed names stay
    // where no master was replaced; nothing of the program's own remains.
    std::erase_if(temps, [&](const std::string& p) {
      struct stat st;
      return ::lstat(t.Path(p).c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
             p.rfind("old/", 0) == 0 && p.find("~v4c-") == std::string::npos;
    });
    EXPECT_EQ(temps, std::vector<std::string>{});
    if (c.check) c.check(t);
  }
}

}  // namespace
}  // namespace ver4
