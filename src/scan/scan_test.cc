#include "scan/scan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/files.h"
#include "testing/limited_thread_starter.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using ::ver4::test::ScratchDir;
using Op = test::FaultyFileSystem::Op;
using Files = std::map<std::string, std::string>;  // relative path -> bytes

// Paths in the cases are written with "/"; the scan gives native ones.
std::string Native(std::string path) {
  for (char& c : path) {
    if (c == '/') c = kPathSeparator;
  }
  return path;
}
std::vector<std::string> NativeAll(std::vector<std::string> paths) {
  for (std::string& p : paths) p = Native(p);
  return paths;
}

bool HasLetterCaseVariants(const Files& files) {
  for (auto a = files.begin(); a != files.end(); ++a) {
    for (auto b = std::next(a); b != files.end(); ++b) {
      if (EqualsIgnoreAsciiCase(a->first, b->first)) return true;
    }
  }
  return false;
}

void Build(const ScratchDir& dir, const Files& files) {
  for (const auto& [path, bytes] : files) dir.Write(path, bytes);
}

struct ScanResult {
  Status status;
  std::vector<std::string> found;    // relative to the root, "" for the root itself
  std::vector<std::string> visited;  // progress calls, relative likewise
  std::vector<Warning> warnings;
};

// Scans `root` and gives every path relative to it.
ScanResult Scan(FileSystem* fs, const std::string& root, const std::string& base) {
  ScanResult r;
  std::vector<std::string> found;
  auto relative = [&](const std::string& path) {
    EXPECT_EQ(path.compare(0, base.size(), base), 0) << path;
    std::string rest = path.substr(std::min(path.size(), base.size()));
    if (!rest.empty() && rest[0] == kPathSeparator) rest.erase(0, 1);
    return rest;
  };
  r.status = ScanForDataSets(
      fs, root, [&](const std::string& dir) { r.visited.push_back(relative(dir)); }, &found,
      &r.warnings);
  for (const std::string& f : found) r.found.push_back(relative(f));
  return r;
}

ScanResult Scan(const ScratchDir& dir) { return Scan(RealFileSystem(), dir.path(), dir.path()); }

// Keys sort as the walk goes, across the sizes of a position's bytes: a
// folder before the folders below it, and a sibling with a larger position
// after every folder below a smaller one.
TEST(WalkPositionTest, KeysSortInWalkOrder) {
  const std::vector<std::vector<uint32_t>> walk = {
      {},
      {0},
      {0, 0},
      {0, 0x7f},
      {0, 0x7f, 0xffffffff},
      {0, 0x80},
      {0, 0x3fff, 5},
      {0, 0x4000},
      {1},
      {0x7f, 0x80, 0x4000},
      {0x80},
      {0x80, 0},
      {0x81},
      {0x100},
      {0x3fff},
      {0x4000},
      {0x4000, 0x7f},
      {0x4001},
      {0x7fff},
      {0x10000},
      {0x1000000},
      {0xffffffff},
  };
  std::vector<std::string> keys;
  for (const std::vector<uint32_t>& positions : walk) {
    std::string key;
    for (uint32_t p : positions) AppendWalkPosition(&key, p);
    keys.push_back(key);
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    for (size_t j = 0; j < keys.size(); ++j) {
      EXPECT_EQ(keys[i] < keys[j], i < j) << i << " " << j;
    }
  }
}

TEST(ScanTest, WhichDirectoriesAreDataSets) {
  struct Case {
    const char* what;
    Files tree;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"data set at the root of the scan", {{"X1.txt", "1"}}, {""}},
      {"empty directory tree", {{"a/note.txt", "x"}}, {}},
      {"X1.txt in upper case", {{"d/X1.TXT", "1"}}, {"d"}},
      {"X1.txt in lower case", {{"d/x1.txt", "1"}}, {"d"}},
      {"empty X1.txt: not listed, but its subdirectories are scanned",
       {{"d/X1.txt", ""}, {"d/R41.TXT", "1,2"}, {"d/e/X1.txt", "1"}},
       {"d/e"}},
      {"exact X1.txt wins over an empty variant", {{"d/X1.txt", "1"}, {"d/X1.TXT", ""}}, {"d"}},
      {"the first variant in byte order decides without the exact name",
       {{"d/X1.TXT", ""}, {"d/x1.txt", "1"}},
       {}},
      {"empty N1A.txt", {{"d/X1.txt", "1"}, {"d/N1A.txt", ""}}, {"d"}},
      {"N1A.txt of one byte: already converted", {{"d/X1.txt", "1"}, {"d/N1A.txt", "1"}}, {}},
      {"N1A.txt in other letter case", {{"d/X1.txt", "1"}, {"d/n1a.TXT", "1"}}, {}},
      {"a directory named X1.txt is no marker", {{"d/X1.txt/f", "1"}}, {}},
      {"data set inside a data set comes after it",
       {{"d/X1.txt", "1"}, {"d/in/X1.txt", "1"}},
       {"d", "d/in"}},
      {"TYUJYOU under the root is skipped in any letter case",
       {{"TYUJYOU/X1.txt", "1"}, {"d/X1.txt", "1"}},
       {"d"}},
      {"TyuJyou under the root", {{"TyuJyou/X1.txt", "1"}, {"TyuJyou/a/X1.txt", "1"}}, {}},
      {"TYUJYOU deeper down is scanned with what is below it",
       {{"d/TYUJYOU/X1.txt", "1"}, {"d/TYUJYOU/e/X1.txt", "1"}},
       {"d/TYUJYOU", "d/TYUJYOU/e"}},
      {"only the exact name is skipped", {{"TYUJYOU2/X1.txt", "1"}}, {"TYUJYOU2"}},
      // A commit stopped after N1A.txt moved leaves its note: the run must
      // come back to finish it.
      {"commit note beside an N1A.txt with content",
       {{"d/X1.txt", "1"}, {"d/N1A.txt", "1"}, {"d/~v4c-commit.note", "n"}},
       {"d"}},
      {"commit note beside no N1A.txt is a leftover of an unconverted data set",
       {{"d/X1.txt", "1"}, {"d/~v4c-commit.note", "n"}, {"e/~v4c-commit.note", "n"}},
       {"d"}},
      {"the note's name only in its exact letter case",
       {{"d/X1.txt", "1"}, {"d/N1A.txt", "1"}, {"d/~V4C-COMMIT.NOTE", "n"}},
       {}},
      // A run killed while another converted the folder leaves its lock
      // file there: the run after it comes back to remove it.
      {"a data set's lock file beside an N1A.txt with content",
       {{"d/X1.txt", "1"}, {"d/N1A.txt", "1"}, {"d/~v4c-lock.0123456789ab.tmp", ""}},
       {"d"}},
      {"only a lock file of the program's own form",
       {{"d/X1.txt", "1"}, {"d/N1A.txt", "1"}, {"d/~v4c-lock.tmp", ""}},
       {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScratchDir dir;
    // A tree with names that differ only in letter case cannot be made
    // where the file system takes them for one name.
    if (dir.IgnoresLetterCase() && HasLetterCaseVariants(k.tree)) continue;
    Build(dir, k.tree);
    ScanResult r = Scan(dir);
    ASSERT_TRUE(r.status.ok()) << r.status.ToString();
    EXPECT_EQ(r.found, NativeAll(k.found));
    EXPECT_TRUE(r.warnings.empty());
  }
}

TEST(ScanTest, DirectoriesComeBeforeTheirChildrenInFoldedNameOrder) {
  ScratchDir dir;
  // "A" and "a" are one folder where the file system ignores letter case.
  const bool one_name = dir.IgnoresLetterCase();
  if (!one_name) dir.Write("a/X1.txt", "1");
  Build(dir, {
                 {"b/X1.txt", "1"},
                 {"A/X1.txt", "1"},
                 {"B1/X1.txt", "1"},
                 {"_x/X1.txt", "1"},
                 {"A/sub/X1.txt", "1"},
                 {"A/Sub2/X1.txt", "1"},
                 {"A/sub/deep/X1.txt", "1"},
                 {"X1.txt", "1"},
             });
  ScanResult r = Scan(dir);
  ASSERT_TRUE(r.status.ok()) << r.status.ToString();
  // Byte order would put "B1" before "a" and "_x" between "B1" and "a".
  std::vector<std::string> want = {
      "", "A", "A/sub", "A/sub/deep", "A/Sub2", "a", "b", "B1", "_x",
  };
  if (one_name) std::erase(want, "a");
  EXPECT_EQ(r.found, NativeAll(want));
}

TEST(ScanTest, ProgressOnceForEveryDirectoryEnteredAndNoFileIsOpened) {
  ScratchDir dir;
  Build(dir, {
                 {"a/X1.txt", "1"},
                 {"a/b/note.txt", "x"},
                 {"c/X1.txt", ""},
                 {"tyujyou/X1.txt", "1"},
                 {"c/tyujyou/note.txt", "x"},
             });
  test::FaultyFileSystem fs(RealFileSystem());
  ScanResult r = Scan(&fs, dir.path(), dir.path());
  ASSERT_TRUE(r.status.ok()) << r.status.ToString();
  EXPECT_EQ(r.visited, NativeAll({"", "a", "a/b", "c", "c/tyujyou"}));
  EXPECT_EQ(r.found, NativeAll({"a"}));
  EXPECT_EQ(fs.Count(Op::kList), 5) << "each directory listed once";
  EXPECT_EQ(fs.Count(Op::kOpen), 0);
  EXPECT_EQ(fs.Count(Op::kSize), 0);
}

TEST(ScanTest, LinksAreNotFollowed) {
  ScratchDir dir;
  Build(dir, {{"real/X1.txt", "1"}, {"other/note.txt", "x"}});
  std::string why;
  if (!test::MakeLink(dir.Path("real"), dir.Path("link"), &why)) {
    GTEST_SKIP() << "symbolic links cannot be made here: " << why;
  }
  ASSERT_TRUE(test::MakeLink(dir.path(), dir.Path("other/loop")));
  ASSERT_TRUE(test::MakeLink(dir.Path("real/X1.txt"), dir.Path("other/X1.txt")));
  ScanResult r = Scan(dir);
  ASSERT_TRUE(r.status.ok()) << r.status.ToString();
  EXPECT_EQ(r.found, NativeAll({"real"}));
  EXPECT_EQ(r.visited, NativeAll({"", "other", "real"}));
}

TEST(ScanTest, UnreadableSubdirectoryIsPassedOverWithAWarning) {
  ScratchDir dir;
  Build(dir, {
                 {"a/X1.txt", "1"},
                 {"locked/X1.txt", "1"},
                 {"locked/in/X1.txt", "1"},
                 {"z/X1.txt", "1"},
             });
  test::FaultyFileSystem fs(RealFileSystem());
  fs.FailPath(Op::kList, "/locked");
  ScanResult r = Scan(&fs, dir.path(), dir.path());
  ASSERT_TRUE(r.status.ok()) << r.status.ToString();
  EXPECT_EQ(r.found, NativeAll({"a", "z"}));
  EXPECT_EQ(r.visited, NativeAll({"", "a", "locked", "z"}));
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].file, dir.Path("locked"));
  EXPECT_EQ(r.warnings[0].message,
            "フォルダを読み取れないため、スキップしました（テスト用の障害）");
}

TEST(ScanTest, UnreadableRootIsAnError) {
  ScratchDir dir;
  Build(dir, {{"X1.txt", "1"}});
  test::FaultyFileSystem fs(RealFileSystem());
  fs.FailPath(Op::kList, dir.path());
  std::vector<std::string> list = {"earlier"};
  std::vector<Warning> warnings;
  Status s = ScanForDataSets(&fs, dir.path(), nullptr, &list, &warnings);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.file(), dir.path());
  EXPECT_EQ(list, (std::vector<std::string>{"earlier"}));

  s = ScanForDataSets(RealFileSystem(), dir.Path("missing"), nullptr, &list, &warnings);
  EXPECT_TRUE(s.IsNotFound()) << s.ToString();
  EXPECT_TRUE(warnings.empty());
}

TEST(ScanTest, AppendsToTheListAndTrailingSeparatorsOfTheRootDoNotMatter) {
  ScratchDir dir;
  Build(dir, {{"X1.txt", "1"}, {"d/X1.txt", "1"}});
  for (const std::string& root : {dir.path(), dir.Path(""), dir.Path("/")}) {
    SCOPED_TRACE(root);
    std::vector<std::string> list = {"earlier"};
    std::vector<Warning> warnings;
    ASSERT_TRUE(ScanForDataSets(RealFileSystem(), root, nullptr, &list, &warnings).ok());
    EXPECT_EQ(list, (std::vector<std::string>{"earlier", dir.path(), dir.Path("d")}));
  }
}

// A scan with the given options, every path relative to `base`, checking
// that every callback comes on the calling thread.
struct ThreadedScan {
  ScanResult r;
  bool cancelled = false;
};
ThreadedScan ScanWith(FileSystem* fs, const std::string& base, const ScanOptions& options) {
  ThreadedScan t;
  const std::thread::id caller = std::this_thread::get_id();
  auto relative = [&](const std::string& path) {
    EXPECT_EQ(std::this_thread::get_id(), caller) << "a callback on another thread";
    std::string rest = path.substr(std::min(path.size(), base.size()));
    if (!rest.empty() && rest[0] == kPathSeparator) rest.erase(0, 1);
    return rest;
  };
  t.r.status = ScanForDataSets(
      fs, base, options, [&](const std::string& dir) { t.r.visited.push_back(relative(dir)); },
      [&](const std::string& dir) { t.r.found.push_back(relative(dir)); }, &t.r.warnings,
      &t.cancelled);
  return t;
}

// A tree of sites, bore holes and folders between them, of random shape
// but the same at every run: deep chains, wide folders, data sets inside
// data sets, converted and empty markers.
Files GeneratedTree(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Files tree;
  for (int site = 0; site < 12; ++site) {
    std::string dir = "site" + std::to_string(pick(6)) + "_" + std::to_string(site);
    const int holes = 1 + pick(12);
    for (int h = 0; h < holes; ++h) {
      std::string hole = dir;
      for (int depth = pick(5); depth >= 0; --depth)
        hole += "/" + std::string(1, "abAB_9"[pick(6)]) + std::to_string(pick(3));
      switch (pick(5)) {
        case 0:
          tree[hole + "/X1.txt"] = "";
          break;
        case 1:
          tree[hole + "/X1.TXT"] = "1";
          tree[hole + "/N1A.txt"] = "1";
          break;
        case 2:
          tree[hole + "/note.txt"] = "x";
          break;
        default:
          tree[hole + "/X1.txt"] = "1";
          break;
      }
    }
  }
  return tree;
}

// Whatever the number of threads, the scan gives what one thread gives:
// the same data sets, the same progress and the same warnings, in the same
// order, since that order hands out the new master codes.
TEST(ScanTest, AnyNumberOfThreadsGivesWhatOneThreadGives) {
  struct Case {
    const char* what;
    Files tree;
    std::vector<std::string> links;       // "link=target", relative; target may be missing
    std::vector<std::string> unreadable;  // substrings of folders that cannot be listed
    std::vector<std::string> found;       // what one thread finds, when given
  };
  std::vector<Case> cases = {
      {"links to folders, a loop and a linked marker",
       {{"real/X1.txt", "1"}, {"other/note.txt", "x"}, {"z/in/X1.txt", "1"}},
       {"link=real", "other/loop=.", "other/X1.txt=real/X1.txt", "z/gone=nowhere"},
       {},
       {"real", "z/in"}},
      {"unreadable folders at every depth",
       {{"a/X1.txt", "1"},
        {"locked/X1.txt", "1"},
        {"locked/in/X1.txt", "1"},
        {"b/c/locked2/X1.txt", "1"},
        {"b/c/d/X1.txt", "1"},
        {"z/X1.txt", "1"}},
       {},
       {"/locked"},
       {"a", "b/c/d", "z"}},
      {"letter case variants",
       {{"a/X1.txt", "1"},
        {"A/X1.txt", "1"},
        {"A/sub/X1.txt", "1"},
        {"A/Sub2/X1.txt", "1"},
        {"b/X1.txt", "1"},
        {"B1/X1.txt", "1"},
        {"_x/X1.txt", "1"},
        {"TyuJyou/X1.txt", "1"},
        {"d/TYUJYOU/X1.txt", "1"}},
       {},
       {},
       {"A", "A/sub", "A/Sub2", "a", "b", "B1", "d/TYUJYOU", "_x"}},
      {"odd names",
       {{" lead/X1.txt", "1"},
        {"..dots/X1.txt", "1"},
        {".hidden/X1.txt", "1"},
        {"~v4c-x.1.tmp/X1.txt", "1"},
        {"現場A/B-2/追加ボーリング/X1.txt", "1"},
        {"name with spaces/X1.txt", "1"},
        {"trail./in/X1.txt", "1"}},
       {},
       {},
       {}},
      {"a generated drive", GeneratedTree(1), {}, {}, {}},
      {"another generated drive", GeneratedTree(2), {}, {"_3", "/B1"}, {}},
  };
#ifndef _WIN32
  // Names that are no UTF-8: the Shift-JIS bytes of a Japanese name.
  cases.push_back({"Shift-JIS names",
                   {{test::Sj("現場") + "/X1.txt", "1"},
                    {test::Sj("現場") + "/b/X1.txt", "1"},
                    {"a\x81/X1.txt", "1"}},
                   {},
                   {},
                   {"a\x81", test::Sj("現場"), test::Sj("現場") + "/b"}});
#endif
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScratchDir dir;
    if (dir.IgnoresLetterCase() && HasLetterCaseVariants(k.tree)) continue;
    Build(dir, k.tree);
    bool links_made = true;
    for (const std::string& link : k.links) {
      const size_t eq = link.find('=');
      std::error_code ec;
      std::filesystem::create_symlink(test::FsPath(dir.Path(link.substr(eq + 1))),
                                      test::FsPath(dir.Path(link.substr(0, eq))), ec);
      if (ec) links_made = false;
    }
    if (!links_made) continue;  // symbolic links cannot be made here
    test::FaultyFileSystem fs(RealFileSystem());
    for (const std::string& u : k.unreadable) fs.FailPath(Op::kList, u);

    ThreadedScan one = ScanWith(&fs, dir.path(), {.threads = 1});
    ASSERT_TRUE(one.r.status.ok()) << one.r.status.ToString();
    ASSERT_FALSE(one.cancelled);
    ASSERT_FALSE(one.r.found.empty());
    if (!k.found.empty()) {
      EXPECT_EQ(one.r.found, NativeAll(k.found));
    }
    EXPECT_EQ(one.r.warnings.empty(), k.unreadable.empty());
    for (int threads : {2, 3, 8, 32}) {
      SCOPED_TRACE(threads);
      ThreadedScan many = ScanWith(&fs, dir.path(), {.threads = threads});
      ASSERT_TRUE(many.r.status.ok()) << many.r.status.ToString();
      EXPECT_FALSE(many.cancelled);
      EXPECT_EQ(many.r.found, one.r.found);
      EXPECT_EQ(many.r.visited, one.r.visited);
      ASSERT_EQ(many.r.warnings.size(), one.r.warnings.size());
      for (size_t i = 0; i < one.r.warnings.size(); ++i) {
        EXPECT_EQ(many.r.warnings[i].file, one.r.warnings[i].file);
        EXPECT_EQ(many.r.warnings[i].message, one.r.warnings[i].message);
      }
    }
  }
}

// A system that gives fewer threads than asked for (a limit on processes)
// leaves the scan with a smaller pool, down to the caller alone: it finds
// what one thread finds.
TEST(ScanTest, ThreadsTheSystemRefusesLeaveASmallerPool) {
  ScratchDir dir;
  Build(dir, GeneratedTree(3));
  ThreadedScan one = ScanWith(RealFileSystem(), dir.path(), {.threads = 1});
  ASSERT_TRUE(one.r.status.ok()) << one.r.status.ToString();
  ASSERT_FALSE(one.r.found.empty());
  for (int allowed : {0, 1, 3, 6, 7}) {
    SCOPED_TRACE(testing::Message() << allowed << " threads given");
    test::LimitedThreadStarter starter(allowed);
    ThreadedScan some =
        ScanWith(RealFileSystem(), dir.path(), {.threads = 8, .thread_starter = &starter});
    ASSERT_TRUE(some.r.status.ok()) << some.r.status.ToString();
    EXPECT_FALSE(some.cancelled);
    EXPECT_EQ(some.r.found, one.r.found);
    EXPECT_EQ(some.r.visited, one.r.visited);
    EXPECT_TRUE(some.r.warnings.empty());
    EXPECT_EQ(starter.started(), allowed);
    EXPECT_EQ(starter.refused(), allowed < 7 ? 1 : 0) << "the pool asks no more once refused";
  }
}

// Turns the flag on at the n-th listing, as a user closing the window
// while the scan runs would.
class CancelAtListing : public FileSystemWrapper {
 public:
  CancelAtListing(FileSystem* target, int n, std::atomic<bool>* cancel)
      : FileSystemWrapper(target), n_(n), cancel_(cancel) {}
  Status ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override {
    if (++listings_ == n_) cancel_->store(true);
    return FileSystemWrapper::ListDirectory(dir, entries);
  }
  int listings() const { return listings_.load(); }

 private:
  const int n_;
  std::atomic<bool>* cancel_;
  std::atomic<int> listings_{0};
};

TEST(ScanTest, CancelStopsTheScanWithinAListing) {
  ScratchDir dir;
  Files tree;
  for (int site = 0; site < 20; ++site) {
    for (int hole = 0; hole < 10; ++hole) {
      tree["s" + std::to_string(site) + "/h" + std::to_string(hole) + "/X1.txt"] = "1";
    }
  }
  Build(dir, tree);
  ThreadedScan whole = ScanWith(RealFileSystem(), dir.path(), {.threads = 1});
  ASSERT_EQ(whole.r.found.size(), 200u);

  struct Case {
    int threads;
    int cancel_at;  // listing that sets the flag; 0: set before the scan
  };
  for (const Case& k : {Case{1, 0}, Case{8, 0}, Case{1, 30}, Case{8, 30}, Case{32, 30}}) {
    SCOPED_TRACE(testing::Message() << k.threads << " threads, cancel at " << k.cancel_at);
    std::atomic<bool> cancel{k.cancel_at == 0};
    CancelAtListing fs(RealFileSystem(), k.cancel_at, &cancel);
    ThreadedScan part = ScanWith(&fs, dir.path(), {.threads = k.threads, .cancel = &cancel});
    EXPECT_TRUE(part.r.status.ok()) << part.r.status.ToString();
    EXPECT_TRUE(part.cancelled);
    // Listings under way when the flag turned finish; no new one starts.
    EXPECT_LE(fs.listings(), k.cancel_at + k.threads);
    if (k.cancel_at == 0) {
      EXPECT_EQ(fs.listings(), 0);
    }
    // What was handed out is the beginning of the whole list.
    ASSERT_LT(part.r.found.size(), whole.r.found.size());
    EXPECT_TRUE(std::equal(part.r.found.begin(), part.r.found.end(), whole.r.found.begin()));
  }

  // A flag that stays down changes nothing.
  std::atomic<bool> down{false};
  ThreadedScan all = ScanWith(RealFileSystem(), dir.path(), {.threads = 8, .cancel = &down});
  EXPECT_FALSE(all.cancelled);
  EXPECT_EQ(all.r.found, whole.r.found);
}

// Shows the directory `base` as the root "/" of the file system.
class RootedFileSystem : public FileSystemWrapper {
 public:
  RootedFileSystem(FileSystem* target, std::string base)
      : FileSystemWrapper(target), base_(std::move(base)) {}
  Status ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override {
    EXPECT_EQ(dir[0], kPathSeparator) << dir;
    listed.push_back(dir);
    return FileSystemWrapper::ListDirectory(dir == Native("/") ? base_ : base_ + dir, entries);
  }
  std::vector<std::string> listed;

 private:
  std::string base_;
};

TEST(ScanTest, FileSystemRootGivesTheRootItself) {
  ScratchDir dir;
  Build(dir, {{"X1.TXT", "1"}, {"d/X1.txt", "1"}, {"TYUJYOU/X1.txt", "1"}});
  for (const std::string& root : {Native("/"), Native("//")}) {
    SCOPED_TRACE(root);
    RootedFileSystem fs(RealFileSystem(), dir.path());
    std::vector<std::string> list;
    std::vector<std::string> visited;
    std::vector<Warning> warnings;
    Status s = ScanForDataSets(
        &fs, root, [&](const std::string& d) { visited.push_back(d); }, &list, &warnings);
    ASSERT_TRUE(s.ok()) << s.ToString();
    // The root itself is "" (so that "" + "/X1.TXT" names its files).
    EXPECT_EQ(list, NativeAll({"", "/d"}));
    EXPECT_EQ(visited, NativeAll({"/", "/d"}));
    EXPECT_EQ(fs.listed, visited);
  }
}

}  // namespace
}  // namespace ver4
