// The built program stopped by Ctrl-C and SIGTERM in the middle of a run, as
// a user or a service manager stops it; and a run beside lock files that
// another account holds or that others planted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/converter.h"
#include "cli/cli.h"
#include "platform/path.h"
#include "platform/pending_file.h"
#include "testing/child_posix.h"
#include "testing/faulty_file_system.h"
#include "testing/lock_holder_posix.h"
#include "testing/program.h"
#include "testing/scratch.h"
#include "testing/unprivileged_posix.h"

namespace ver4 {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::Sj;

constexpr int kDataSets = 200;
constexpr auto kDeadline = std::chrono::seconds(60);

const std::string kX1 = "1,1.00,0," + Sj("礫混じり砂質粘土") + "\r\n";
const std::string kTitle = Sj("業務名") + "\r\n";

// A drive of small data sets, the older release's masters and settings.
struct Drive {
  ScratchDir dir;

  explicit Drive(int data_sets = kDataSets) {
    const fs::path sample = fs::path(VER4CONV_SOURCE_DIR) / "examples" / "sample";
    fs::copy(sample / "oldpat", test::FsPath(dir.Path("old")), fs::copy_options::recursive);
    dir.Write("settings/Vuzure32.ini", "[VUZURE]\r\nC:\\PAT\\\r\n");
    dir.Write("settings/Vuzure.ini", "[VUZURE]\r\n" + dir.Path("old") + "/\r\n");
    for (int i = 0; i < data_sets; ++i) {
      dir.Write(Name(i) + "/X1.TXT", kX1);
      dir.Write(Name(i) + "/titl01.txt", kTitle);
    }
  }

  static std::string Name(int i) {
    std::string n = std::to_string(1000 + i);
    return "drive/D" + n.substr(1);
  }

  // The names of the files of data set i.
  std::set<std::string> Files(int i) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(test::FsPath(dir.Path(Name(i))))) {
      names.insert(e.path().filename().string());
    }
    return names;
  }
};

// A child's output, read as it comes.
struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  int pipe_size = 65536;  // of standard output
  std::string out_text;
  std::string err_text;

  // Reads until `stop` holds or both outputs end. False at the deadline.
  template <typename Stop>
  bool ReadUntil(Stop stop, bool read_out = true) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!stop()) {
      std::vector<pollfd> fds;
      if (out >= 0 && read_out) fds.push_back({out, POLLIN, 0});
      if (err >= 0) fds.push_back({err, POLLIN, 0});
      if (fds.empty()) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // A few milliseconds at most: a condition on the pipe's fill is looked
      // at again though nothing is read.
      const int wait = static_cast<int>(std::min<long long>(left.count(), 5));
      if (::poll(fds.data(), fds.size(), wait) < 0) continue;
      for (const pollfd& p : fds) {
        if (p.revents == 0) continue;
        char buf[4096];
        ssize_t got = ::read(p.fd, buf, sizeof buf);
        std::string& text = p.fd == out ? out_text : err_text;
        if (got > 0) {
          text.append(buf, static_cast<size_t>(got));
        } else {
          ::close(p.fd);
          (p.fd == out ? out : err) = -1;
        }
      }
    }
    return true;
  }

  // True when the standard output pipe has no room for another line: the
  // program waits on its next one.
  bool OutputFull() const {
    int unread = 0;
    if (out < 0 || ::ioctl(out, FIONREAD, &unread) != 0) return true;
    return unread + 256 > pipe_size;
  }

  // The exit status, or -1 when it did not exit by itself.
  int Wait() {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// Starts the program in `dir`, its output on pipes. The standard output
// pipe is made as small as the system allows, so that a test that stops
// reading holds the program back within a few data sets.
Child Start(const std::string& dir, const std::vector<std::string>& args) {
  int out[2], err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  Child c;
#ifdef F_SETPIPE_SZ
  ::fcntl(out[1], F_SETPIPE_SZ, 4096);
  c.pipe_size = ::fcntl(out[1], F_GETPIPE_SZ);
#endif
  std::vector<std::string> all = {VER4CONV_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  c.pid = ::fork();
  if (c.pid == 0) {
    if (::chdir(dir.c_str()) != 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) ::_exit(127);
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  c.out = out[0];
  c.err = err[0];
  return c;
}

// The last line of `text`, without its line end.
std::string LastLine(const std::string& text) {
  std::string t = text;
  if (!t.empty() && t.back() == '\n') t.pop_back();
  return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Case {
  const char* name;
  int signal;
  bool twice;  // a second signal once the first has been answered
  int exit_status;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StopSignalTest : public ::testing::TestWithParam<Case> {};

TEST_P(StopSignalTest, StopsCleanlyMidRun) {
  const Case& c = GetParam();
  Drive d;
  Child child = Start(d.dir.path(), {"--settings-dir", "settings", "--log", "run.log", "--report",
                                     "report.json", "drive"});
  ASSERT_GT(child.pid, 0);
  // The first data set's line, then the signal.
  ASSERT_TRUE(child.ReadUntil([&] { return child.out_text.find('\n') != std::string::npos; }));
  if (c.twice) {
    // Standard output is left unread until the program waits on it, so the
    // run stays held back while the first signal is answered and the
    // second one comes.
    ASSERT_TRUE(child.ReadUntil([&] { return child.OutputFull(); }, /*read_out=*/false));
  }
  ASSERT_EQ(::kill(child.pid, c.signal), 0);
  if (c.twice) {
    ASSERT_TRUE(
        child.ReadUntil([&] { return child.err_text.find("中止します") != std::string::npos; },
                        /*read_out=*/false))
        << child.err_text;
    ASSERT_EQ(::kill(child.pid, c.signal), 0);
  }
  const bool ended = child.ReadUntil([] { return false; });
  if (!ended) ::kill(child.pid, SIGKILL);
  const int status = child.Wait();
  ASSERT_TRUE(ended) << "the program did not end";
  // A second signal that comes once the run is over and its handler gone
  // ends the program as a Ctrl-C does.
  if (!(c.twice && status == -1)) {
    EXPECT_EQ(status, c.exit_status) << child.err_text;
  }

  // What the program says it converted is what the disk holds; each other
  // data set is as it was.
  const size_t said = Count(child.out_text, "変換しました: ");
  size_t converted = 0;
  // A stop at once may cut a commit off before N1A.txt moved (outputs moved
  // so far may stay; the data set converts again next time), or after it
  // and before the consumed inputs went: its note stays, and the next run
  // finishes it (the run may or may not have counted it). A note without
  // its N1A.txt goes with the stop.
  const std::string note(kCommitNoteName);
  size_t noted = 0;
  for (int i = 0; i < kDataSets; ++i) {
    const std::set<std::string> files = d.Files(i);
    if (files.count(note)) {
      EXPECT_TRUE(c.twice) << Drive::Name(i);
      EXPECT_TRUE(files.count("N1A.txt")) << Drive::Name(i) << ": a note without its N1A.txt";
      ++noted;
    }
    if (files.count("N1A.txt")) {
      ++converted;
      if (!files.count(note)) {
        EXPECT_FALSE(files.count("titl01.txt")) << Drive::Name(i);
      }
      continue;
    }
    std::set<std::string> inputs = files;
    if (c.twice) {
      for (const char* moved : {"CNT.TXT", "N1.txt", "Titl1.txt", "Titl2.txt"}) {
        inputs.erase(moved);
      }
    }
    EXPECT_EQ(inputs, (std::set<std::string>{"X1.TXT", "titl01.txt"})) << Drive::Name(i);
    EXPECT_EQ(d.dir.Read(Drive::Name(i) + "/X1.TXT"), kX1);
    EXPECT_EQ(d.dir.Read(Drive::Name(i) + "/titl01.txt"), kTitle);
  }
  EXPECT_GT(converted, 0u);
  EXPECT_LT(converted, static_cast<size_t>(kDataSets)) << "the run was not stopped mid-way";
  EXPECT_LE(noted, 1u);
  EXPECT_EQ(d.dir.TempFiles(), std::vector<std::string>{});

  auto result = [&](size_t n) {
    return "変換を中止しました。（" + std::to_string(n) + " / " + std::to_string(kDataSets) +
           " 件を変換済み）";
  };
  const std::string log = d.dir.Read("run.log");
  if (!c.twice) {
    EXPECT_EQ(said, converted);
    EXPECT_EQ(test::RunResult(child.out_text), result(converted));
    EXPECT_NE(log.find("結果: " + result(converted) + "（"), std::string::npos) << log;
    EXPECT_NE(d.dir.Read("report.json").find("\"cancelled\": true"), std::string::npos);
    return;
  }
  // Stopped at once: the lines still held back are lost with the program,
  // never a data set; the report is finished, never half written, and the
  // result line comes last on standard output as after one signal. The
  // data set in hand when the stop came may be done on the disk and not yet
  // counted.
  EXPECT_LE(said, converted);
  const std::string last = LastLine(child.out_text);
  const size_t counted = last == result(converted) ? converted : converted - 1;
  EXPECT_EQ(last, result(counted)) << child.out_text << child.err_text;
  EXPECT_LE(said, counted);
  const std::string report = d.dir.Read("report.json");
  EXPECT_NE(report.find("\"cancelled\": true"), std::string::npos) << report;
  EXPECT_NE(report.find("\"converted\": " + std::to_string(counted) + ","), std::string::npos)
      << report;
  if (log.find("（処理中のデータの途中で止めました）") == std::string::npos) {
    // The second signal came only once the run had ended and its record
    // was written: the run ended as after one.
    EXPECT_NE(log.find("結果: " + result(converted) + "（"), std::string::npos) << log;
    return;
  }
  EXPECT_NE(log.find("結果: " + result(counted) + "（処理中のデータの途中で止めました）"),
            std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         ::testing::Values(Case{"CtrlC", SIGINT, false, 130},
                                           Case{"Sigterm", SIGTERM, false, 143},
                                           Case{"CtrlCTwice", SIGINT, true, 130}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sends this process Ctrl-C right after a call that changes a name, as
// many times as `signals` gives for its path: a user who presses it while
// that call is in progress. `signals` may be called from several threads.
class CtrlCAfterChange : public test::AfterEachNameChange {
 public:
  explicit CtrlCAfterChange(std::function<int(const std::string& path)> signals)
      : AfterEachNameChange(RealFileSystem()), signals_(std::move(signals)) {}

 private:
  Status After(const std::string& path, Status s) override {
    // On this thread, before raise returns: the handler only counts them.
    for (int k = signals_(path); k > 0; --k) ::raise(SIGINT);
    return s;
  }

  std::function<int(const std::string&)> signals_;
};

// True when `path` lies below the folder `dir`.
bool Below(const std::string& path, const std::string& dir) {
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         IsPathSeparator(path[dir.size()]);
}

struct Ended {
  int status;  // the exit status, -1 when it did not exit by itself
  std::string out;
  std::string err;
};

// The command line over d's drive, with its report and run log beside it,
// in a child process (a stop at once ends the process) with the signals of
// a program, over CtrlCAfterChange(signals).
Ended RunSignalled(const Drive& d, std::function<int(const std::string& path)> signals) {
  const std::vector<std::string> args = {
      "ver4conv", "--settings-dir",          d.dir.Path("settings"), "--log", d.dir.Path("run.log"),
      "--report", d.dir.Path("report.json"), d.dir.Path("drive")};
  std::cout.flush();
  std::cerr.flush();
  const test::ChildEnd end = test::RunInChild([&]() -> std::string {
    const int o = ::open(d.dir.Path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(d.dir.Path("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(127);
    CtrlCAfterChange fs(std::move(signals));
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    const int status = RunCli(static_cast<int>(argv.size()), argv.data(), &fs, std::cout, std::cerr,
                              /*terminal=*/false, /*stop_signals=*/true);
    std::cout.flush();
    ::_exit(status);
  });
  if (!end.started) return {-2, "", "no child process"};
  return {end.status, d.dir.Read("out.txt"), d.dir.Read("err.txt")};
}

// How a run of `found` data sets ended, as far as its result line tells.
RunReport Outcome(size_t found, size_t converted, bool cancelled) {
  RunReport r;
  r.found = found;
  r.converted = converted;
  r.cancelled = cancelled;
  return r;
}

// Ctrl-C twice during the first data set's commit, after each of its
// changes in turn (and those of the masters'), from its lock to the
// removal of its note. The stop waits for the change in progress, so it
// lands there or a few changes later; wherever it lands, each data set is
// as it was or converted, the result line is the one a single Ctrl-C
// gives, with its count, last on standard output, and the report is there,
// marked as cancelled.
TEST(SecondSignalTest, AtEveryStepOfACommitTheRunEndsAsAfterOne) {
  constexpr int kSets = 3;
  const std::string note(kCommitNoteName);
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE("Ctrl-C twice after change " + std::to_string(n));
    Drive d(kSets);
    // Counted from the data set's first change (its lock), in its folder
    // and in the masters'.
    std::atomic<bool> started{false};
    std::atomic<int> changes{0};
    const Ended e = RunSignalled(d, [&](const std::string& path) {
      const bool in_data_set = Below(path, d.dir.Path(Drive::Name(0)));
      if (in_data_set) started.store(true);
      if (!started.load() || !(in_data_set || Below(path, d.dir.Path("old")))) return 0;
      return changes.fetch_add(1) + 1 == n ? 2 : 0;
    });
    if (e.status == kExitOk) break;  // the run made fewer changes: every step was tried
    ASSERT_EQ(e.status, 130) << e.err;

    size_t converted = 0;
    for (int i = 0; i < kSets; ++i) {
      SCOPED_TRACE(Drive::Name(i));
      const std::set<std::string> files = d.Files(i);
      std::set<std::string> temps;
      for (const std::string& f : files) {
        if (IsTempName(f)) temps.insert(f);
      }
      if (files.count("N1A.txt")) {
        ++converted;
        // The consumed input goes, or the note that says so stays (with
        // the lock that kept other runs off its deletions).
        if (!files.count(note)) {
          EXPECT_FALSE(files.count("titl01.txt"));
          EXPECT_EQ(temps, std::set<std::string>{});
        }
        continue;
      }
      // As it was: outputs moved before the stop may stand, and are written
      // again next time; nothing says the data set was converted.
      EXPECT_EQ(d.dir.Read(Drive::Name(i) + "/X1.TXT"), kX1);
      EXPECT_EQ(d.dir.Read(Drive::Name(i) + "/titl01.txt"), kTitle);
      EXPECT_FALSE(files.count(note)) << "a note without its N1A.txt";
      EXPECT_EQ(temps, std::set<std::string>{});
    }
    for (const std::string& t : d.dir.TempFiles()) {
      EXPECT_EQ(t.rfind("drive/", 0), 0u) << t << " outside the data sets";
    }

    // The result line comes last on standard output, as after one Ctrl-C.
    // Of the data sets converted on the disk, the one in hand when the stop
    // came may not have been counted yet.
    const size_t said = Count(e.out, "変換しました: ");
    const std::string line = test::RunResult(e.out);
    std::optional<RunReport> end;
    for (size_t k = said; k <= converted && !end; ++k) {
      if (line == ResultText(Outcome(kSets, k, true))) end = Outcome(kSets, k, true);
    }
    if (!end && converted == kSets && line == kConvertedText) {
      end = Outcome(kSets, kSets, false);  // the stop came once the run was over
    }
    ASSERT_TRUE(end) << "the last line: " << line << "\n" << e.out << e.err;
    const std::string report = d.dir.Read("report.json");
    EXPECT_NE(report.find("\"result\": \"" + line + "\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"converted\": " + std::to_string(end->converted) + ","),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(end->cancelled ? "\"cancelled\": true" : "\"cancelled\": false"),
              std::string::npos)
        << report;
    EXPECT_NE(d.dir.Read("run.log").find("結果: " + line), std::string::npos);
  }
  // The lock of the data set, its outputs, its note, N1A.txt and its
  // deletions.
  EXPECT_GT(n, 12);
}

// The first Ctrl-C stops the run after the data set in hand; the second
// comes once the run is over, as its report is put in place. The program
// ends as the run did: its result line with the count, once, last on
// standard output.
TEST(SecondSignalTest, OnceTheRunIsOverItEndsAsTheRunDid) {
  constexpr int kSets = 3;
  Drive d(kSets);
  std::atomic<bool> first{false};
  const Ended e = RunSignalled(d, [&](const std::string& path) {
    if (Below(path, d.dir.Path(Drive::Name(0))) && !first.exchange(true)) return 1;
    return path == d.dir.Path("report.json") ? 1 : 0;
  });
  EXPECT_EQ(e.status, 130) << e.err;
  const std::string line = ResultText(Outcome(kSets, 1, true));
  EXPECT_EQ(test::RunResult(e.out), line) << e.out << e.err;
  EXPECT_EQ(Count(e.out + e.err, "中止しました。"), 1u) << e.out << e.err;
  EXPECT_TRUE(d.Files(0).count("N1A.txt"));
  EXPECT_FALSE(d.Files(1).count("N1A.txt"));
  const std::string report = d.dir.Read("report.json");
  EXPECT_NE(report.find("\"result\": \"" + line + "\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"cancelled\": true"), std::string::npos) << report;
}

// Every file below `root` with its bytes, by path relative to it.
std::map<std::string, std::string> Tree(const ScratchDir& root, const std::string& sub) {
  std::map<std::string, std::string> files;
  const fs::path top = test::FsPath(root.Path(sub));
  for (const auto& e : fs::recursive_directory_iterator(top)) {
    if (e.is_regular_file()) {
      const std::string rel = fs::relative(e.path(), top).string();
      files[rel] = root.Read(sub + "/" + rel);
    }
  }
  return files;
}

// Runs the program in `dir` as the user `uid`, whose processes and threads
// are limited to `nproc`, its output in out.txt and err.txt there. The exit
// status, -1 when it ended otherwise, -2 when it could not become the user.
int RunLimited(const std::string& dir, uid_t uid, rlim_t nproc,
               const std::vector<std::string>& args) {
  std::vector<std::string> all = {VER4CONV_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = dir + "/out.txt";
  const std::string err = dir + "/err.txt";
  // A sanitizer's leak check at the end runs on a thread of its own, which
  // the limit refuses as it refuses the program's: it is left out.
  const char* asan = ::getenv("ASAN_OPTIONS");
  std::string asan_options = std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "");
  asan_options += std::string(asan != nullptr && *asan != '\0' ? ":" : "") + "detect_leaks=0";
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).starts_with("ASAN_OPTIONS=")) continue;
    env.push_back(*e);
  }
  env.push_back(asan_options.data());
  env.push_back(nullptr);
  const test::ChildEnd end = test::RunInChild([&]() -> std::string {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(dir.c_str()) != 0) {
      ::_exit(127);
    }
    // The limit counts the processes and threads of the user the program
    // runs as: it is set once this process is that user.
    const rlimit limit = {nproc, nproc};
    if (!test::BecomeUser(uid) || ::setrlimit(RLIMIT_NPROC, &limit) != 0) {
      ::_exit(126);
    }
    ::execve(argv[0], argv.data(), env.data());
    ::_exit(127);
  });
  return end.status == 126 ? -2 : end.status;
}

// The program under a limit on processes as a user without privileges
// meets it (prlimit --nproc, a busy shared server): it converts the drive
// as it does with every thread it asks for, and says that Ctrl-C can no
// longer stop it cleanly when it got no thread at all.
TEST(LimitedThreadsTest, ProgramConvertsTheDriveAsWithEveryThread) {
  // The limit counts every process and thread of the user: the test runs
  // the program as a user id of its own, which only the superuser can.
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser, to run as a user of its own";
  const uid_t uid = 40000 + static_cast<uid_t>(::getpid() % 20000);
  const std::vector<std::string> args = {"--settings-dir", "settings", "--log", "run.log", "drive"};
  Drive reference;
  ASSERT_EQ(test::RunProgram(VER4CONV_BINARY, args, reference.dir.path(),
                             reference.dir.Path("out.txt"), reference.dir.Path("err.txt")),
            0)
      << reference.dir.Read("err.txt");
  const auto want = Tree(reference.dir, "drive");
  for (rlim_t nproc : {1, 2, 4}) {
    SCOPED_TRACE(testing::Message() << "at most " << nproc << " processes and threads");
    Drive d;
    for (const auto& e : fs::recursive_directory_iterator(test::FsPath(d.dir.path()))) {
      ASSERT_EQ(::lchown(e.path().c_str(), uid, uid), 0) << e.path();
    }
    ASSERT_EQ(::lchown(d.dir.path().c_str(), uid, uid), 0);
    const int status = RunLimited(d.dir.path(), uid, nproc, args);
    if (status == -2) GTEST_SKIP() << "cannot become user " << uid << " here";
    const std::string out = d.dir.Read("out.txt");
    const std::string err = d.dir.Read("err.txt");
    ASSERT_EQ(status, 0) << err;
    EXPECT_TRUE(test::WithoutElapsedTime(out) ==
                test::WithoutElapsedTime(reference.dir.Read("out.txt")))
        << out;
    EXPECT_TRUE(Tree(d.dir, "drive") == want) << "the drive differs from a run with every thread";
    // Another process of the same user id (a second run of this test at
    // the same moment) would leave fewer threads still; only the first
    // thread of all is sure to be refused.
    if (nproc == 1) {
      EXPECT_NE(err.find("Ctrl-C などで止める準備ができませんでした"), std::string::npos) << err;
    }
    EXPECT_EQ(err.find("what()"), std::string::npos) << err;
  }
}

// --- Locks that another account holds or that others planted ---

// Every file below dir (links not followed) with its content, or what it is.
std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> got;
  for (const auto& e : fs::recursive_directory_iterator(test::FsPath(dir))) {
    const std::string rel = e.path().lexically_relative(test::FsPath(dir)).string();
    if (e.is_symlink()) {
      got[rel] = "link";
    } else if (e.is_regular_file()) {
      std::ifstream f(e.path(), std::ios::binary);
      got[rel] = std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    } else {
      got[rel] = e.is_directory() ? "folder" : "other";
    }
  }
  return got;
}

// The run goes as another account (nobody, when the suite runs as the
// superuser) over a drive of two data sets, A and B. Whatever stands at a
// lock's name that this account cannot take or test is someone's lock: the
// masters' lock stops the run before the scan, naming it (exit 2), and a
// data set's keeps the run off that data set and all of its temporary
// files. Only a masters' folder where no lock can be made at all (read-only)
// leaves the run to go on with a warning.
TEST(LockFormsTest, WhatCannotBeTakenOrTestedIsSomeonesLock) {
  const std::string kMastersLock = "old/ver4conv.lock";
  const std::string kDataSetLock = "drive/A/~v4c-lock.0123456789ab.tmp";
  const std::string kOutput = "drive/A/~v4c-N1.txt.0123456789ab.tmp";
  enum class Form { kFolder, kLink, kFifo, kFile };
  struct Case {
    const char* name;
    std::string at = {};  // the lock's name, where something is planted
    Form form = Form::kFile;
    unsigned mode = 0;  // of another account's file, held by a live run of it
    unsigned masters_mode = 0755;
    int status = kExitRefused;  // -1: any but kExitRefused
    std::vector<std::string> converted = {};
    std::string said = {};  // in the error output
  };
  const std::vector<Case> cases = {
      {.name = "a folder at the masters' lock",
       .at = kMastersLock,
       .form = Form::kFolder,
       .said = "ファイルではなくフォルダです"},
      {.name = "a link at the masters' lock",
       .at = kMastersLock,
       .form = Form::kLink,
       .said = "リンク"},
      {.name = "a FIFO at the masters' lock",
       .at = kMastersLock,
       .form = Form::kFifo,
       .said = "通常のファイルではありません"},
      {.name = "another account's masters' lock, 0600",
       .at = kMastersLock,
       .mode = 0600,
       .said = "アクセスが拒否されました"},
      {.name = "another account's masters' lock, 0644",
       .at = kMastersLock,
       .mode = 0644,
       .said = "アクセスが拒否されました"},
      {.name = "another account's data set lock, 0600",
       .at = kDataSetLock,
       .mode = 0600,
       .status = kExitSomeFailed,  // still held at the end of the run
       .converted = {"B"},
       .said = "ほかの変換が変換中のため、変換しなかったデータがあります"},
      {.name = "another account's data set lock, 0644",
       .at = kDataSetLock,
       .mode = 0644,
       .status = kExitSomeFailed,  // still held at the end of the run
       .converted = {"B"},
       .said = "ほかの変換が変換中のため、変換しなかったデータがあります"},
      {.name = "a read-only masters' folder",
       .masters_mode = 0555,
       .status = -1,
       .converted = {"A", "B"},
       .said = "マスタのフォルダをロックできませんでした"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const fs::path sample = fs::path(VER4CONV_SOURCE_DIR) / "examples" / "sample";
    fs::copy(sample / "oldpat", test::FsPath(dir.Path("old")), fs::copy_options::recursive);
    dir.Write("settings/Vuzure32.ini", "[VUZURE]\r\nC:\\PAT\\\r\n");
    dir.Write("settings/Vuzure.ini", "[VUZURE]\r\n" + dir.Path("old") + "/\r\n");
    for (const char* name : {"A", "B"}) {
      dir.Write(std::string("drive/") + name + "/X1.TXT", kX1);
      dir.Write(std::string("drive/") + name + "/titl01.txt", kTitle);
    }
    dir.Write("outside/victim.txt", "not the program's\r\n");
    ASSERT_TRUE(fs::create_directory(test::FsPath(dir.Path("logs"))));
    // Everything but the planted lock is the running account's.
    if (::geteuid() == 0) {
      for (const char* sub : {"drive", "old", "settings", "logs"}) {
        for (const auto& e : fs::recursive_directory_iterator(test::FsPath(dir.Path(sub)))) {
          ASSERT_EQ(::lchown(e.path().c_str(), test::kNobodyId, test::kNobodyId), 0);
        }
        ASSERT_EQ(::lchown(dir.Path(sub).c_str(), test::kNobodyId, test::kNobodyId), 0);
      }
    }
    std::optional<test::LockHolder> holder;
    if (!c.at.empty()) {
      const std::string at = dir.Path(c.at);
      switch (c.form) {
        case Form::kFolder:
          ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
          break;
        case Form::kLink:
          ASSERT_EQ(::symlink(dir.Path("outside/victim.txt").c_str(), at.c_str()), 0);
          break;
        case Form::kFifo:
          // Open to all, so that only its kind is in the way.
          ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0);
          ASSERT_EQ(::chmod(at.c_str(), 0666), 0);
          break;
        case Form::kFile:
          if (c.at == kDataSetLock) dir.Write(kOutput, "partial");
          holder.emplace(at, c.at == kMastersLock ? LockFileKind::kShared : LockFileKind::kOwn);
          ASSERT_TRUE(holder->locked());
          ASSERT_EQ(::chmod(at.c_str(), test::ForeignMode(c.mode)), 0);
          break;
      }
    }
    ASSERT_EQ(::chmod(dir.Path("old").c_str(), c.masters_mode), 0);
    const auto drive_before = Contents(dir.Path("drive"));
    const auto outside_before = Contents(dir.Path("outside"));

    const std::string got = test::RunUnprivileged([&] {
      const std::vector<std::string> args = {"ver4conv",
                                             "--settings-dir",
                                             dir.Path("settings"),
                                             "--log",
                                             dir.Path("logs/ver4conv.log"),
                                             dir.Path("drive")};
      std::vector<const char*> argv;
      for (const std::string& a : args) argv.push_back(a.c_str());
      std::ostringstream out, err;
      const int status = RunCli(static_cast<int>(argv.size()), argv.data(), RealFileSystem(), out,
                                err, /*terminal=*/false, /*stop_signals=*/false);
      return std::to_string(status) + "\n" + err.str() + out.str();
    });
    ::chmod(dir.Path("old").c_str(), 0755);
    const int status = std::atoi(got.c_str());
    const std::string text = got.substr(got.find('\n') + 1);

    if (c.status == -1) {
      EXPECT_NE(status, kExitRefused) << got;
    } else {
      EXPECT_EQ(status, c.status) << got;
    }
    if (c.status == kExitRefused) {
      EXPECT_NE(text.find(dir.Path(kMastersLock)), std::string::npos) << text;
      EXPECT_TRUE(Contents(dir.Path("drive")) == drive_before) << "nothing converted";
    }
    EXPECT_NE(text.find(c.said), std::string::npos) << text;
    std::vector<std::string> converted;
    for (const char* name : {"A", "B"}) {
      if (dir.Exists(std::string("drive/") + name + "/N1A.txt")) converted.push_back(name);
    }
    EXPECT_EQ(converted, c.converted) << text;
    if (c.at == kDataSetLock) {
      EXPECT_EQ(dir.Read(kOutput), "partial") << "the other run's output stays";
      EXPECT_TRUE(dir.Exists(kDataSetLock)) << "the other run's lock stays";
      EXPECT_EQ(dir.Read("drive/A/titl01.txt"), kTitle);
    }
    EXPECT_TRUE(Contents(dir.Path("outside")) == outside_before);
  }
}

}  // namespace
}  // namespace ver4
