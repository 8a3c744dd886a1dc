#include "scan/scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/scratch.h"
#include "testing/files.h"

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
  std::vector<std::string> found;     // relative to the root, "" for the root itself
  std::vector<std::string> visited;   // progress calls, relative likewise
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

ScanResult Scan(const ScratchDir& dir) {
  return Scan(RealFileSystem(), dir.path(), dir.path());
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
       {{"d/X1.txt", ""}, {"d/R41.TXT", "1,2"}, {"d/e/X1.txt", "1"}}, {"d/e"}},
      {"exact X1.txt wins over an empty variant", {{"d/X1.txt", "1"}, {"d/X1.TXT", ""}}, {"d"}},
      {"the first variant in byte order decides without the exact name",
       {{"d/X1.TXT", ""}, {"d/x1.txt", "1"}}, {}},
      {"empty N1A.txt", {{"d/X1.txt", "1"}, {"d/N1A.txt", ""}}, {"d"}},
      {"N1A.txt of one byte: already converted", {{"d/X1.txt", "1"}, {"d/N1A.txt", "1"}}, {}},
      {"N1A.txt in other letter case", {{"d/X1.txt", "1"}, {"d/n1a.TXT", "1"}}, {}},
      {"a directory named X1.txt is no marker", {{"d/X1.txt/f", "1"}}, {}},
      {"data set inside a data set comes after it",
       {{"d/X1.txt", "1"}, {"d/in/X1.txt", "1"}}, {"d", "d/in"}},
      {"TYUJYOU under the root is skipped in any letter case",
       {{"TYUJYOU/X1.txt", "1"}, {"d/X1.txt", "1"}}, {"d"}},
      {"TyuJyou under the root", {{"TyuJyou/X1.txt", "1"}, {"TyuJyou/a/X1.txt", "1"}}, {}},
      {"TYUJYOU deeper down is scanned with what is below it",
       {{"d/TYUJYOU/X1.txt", "1"}, {"d/TYUJYOU/e/X1.txt", "1"}},
       {"d/TYUJYOU", "d/TYUJYOU/e"}},
      {"only the exact name is skipped", {{"TYUJYOU2/X1.txt", "1"}}, {"TYUJYOU2"}},
      // A commit stopped after N1A.txt moved leaves its note: the run must
      // come back to finish it.
      {"commit note beside an N1A.txt with content",
       {{"d/X1.txt", "1"}, {"d/N1A.txt", "1"}, {"d/~v4c-commit.note", "n"}}, {"d"}},
      {"commit note beside no N1A.txt is a leftover of an unconverted data set",
       {{"d/X1.txt", "1"}, {"d/~v4c-commit.note", "n"}, {"e/~v4c-commit.note", "n"}}, {"d"}},
      {"the note's name only in its exact letter case",
       {{"d/X1.txt", "1"}, {"d/N1A.txt", "1"}, {"d/~V4C-COMMIT.NOTE", "n"}}, {}},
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
  EXPECT_EQ(r.warnings[0].message, "フォルダを読み取れないため、スキップしました（テスト用の障害）");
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

// Shows the directory `base` as the root "/" of the file system.
class RootedFileSystem : public test::FileSystemWrapper {
 public:
  RootedFileSystem(FileSystem* target, std::string base)
      : test::FileSystemWrapper(target), base_(std::move(base)) {}
  Status ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override {
    EXPECT_EQ(dir[0], kPathSeparator) << dir;
    listed.push_back(dir);
    return test::FileSystemWrapper::ListDirectory(dir == Native("/") ? base_ : base_ + dir, entries);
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
