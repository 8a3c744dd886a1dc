#include "platform/path.h"

#include <gtest/gtest.h>

#include <string>

namespace ver4 {
namespace {

// The cases are written with "/"; the native separator stands in its place.
std::string Native(std::string path) {
  for (char& c : path) {
    if (c == '/') c = kPathSeparator;
  }
  return path;
}

TEST(JoinPathTest, Table) {
  struct Case {
    const char* dir;
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {"", "X1.txt", "/X1.txt"},  // the root
      {"/", "X1.txt", "/X1.txt"},
      {"/data", "X1.txt", "/data/X1.txt"},
      {"/data/", "X1.txt", "/data/X1.txt"},  // no second separator
      {"rel", "a", "rel/a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinPath(Native(c.dir), c.name), Native(c.want))
        << "dir '" << c.dir << "' name '" << c.name << "'";
  }
}

TEST(SplitPathTest, Table) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  };
  const Case cases[] = {
      {"a/b/c", "a/b", "c"},
      {"c", "", "c"},
      {"/c", "", "c"},  // the root's directory part is ""
      {"/", "", ""},
      {"/site/B-1/", "/site/B-1", ""},
      {"/site/B-1/X1.txt", "/site/B-1", "X1.txt"},
  };
  for (const Case& c : cases) {
    std::string dir = "junk", name = "junk";
    SplitPath(Native(c.path), &dir, &name);
    EXPECT_EQ(dir, Native(c.dir)) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    // The views give the same parts, and they lie in the path itself.
    const std::string path = Native(c.path);
    const PathParts parts = SplitPathView(path);
    EXPECT_EQ(parts.dir, Native(c.dir)) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_TRUE(parts.name.data() >= path.data() &&
                parts.name.data() + parts.name.size() <= path.data() + path.size())
        << c.path;
  }
}

TEST(SplitPathTest, JoinRestoresAbsolutePaths) {
  // Only absolute paths are listed: "c" splits into "" and "c", which JoinPath would turn into
  // "/c".
  for (const char* path : {"/X1.txt", "/site/X1.txt", "/site/B-1/N1A.txt"}) {
    std::string dir, name;
    SplitPath(Native(path), &dir, &name);
    EXPECT_EQ(JoinPath(dir, name), Native(path));
  }
}

TEST(TrailingSeparatorTest, Table) {
  struct Case {
    const char* path;
    const char* trimmed;  // TrimTrailingSeparators(path)
    bool ends;            // EndsWithSeparator(path)
  };
  const Case cases[] = {
      {"/site/B-1", "/site/B-1", false},
      {"/site/B-1/", "/site/B-1", true},
      {"/site/B-1//", "/site/B-1", true},  // every separator at the end
      {"/site/B-1/X", "/site/B-1/X", false},
      {"/", "", true},  // the root's folder text
      {"//", "", true},
      {"", "", false},
      {"rel/", "rel", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimTrailingSeparators(Native(c.path)), Native(c.trimmed)) << c.path;
    EXPECT_EQ(EndsWithSeparator(Native(c.path)), c.ends) << c.path;
  }
  // A Windows path's separators, whatever this platform is.
  EXPECT_EQ(TrimTrailingSeparators("D:\\/", IsWindowsPathSeparator), "D:");
  EXPECT_EQ(TrimTrailingSeparators("D:\\a", IsWindowsPathSeparator), "D:\\a");
}

TEST(FolderTextTest, EmptyMeansTheRoot) {
  struct Case {
    const char* path;
    const char* parent;   // ParentFolder(path)
    const char* sibling;  // SiblingPath(path, "N1.txt")
  };
  const Case cases[] = {
      {"/site/B-1/X1.txt", "/site/B-1", "/site/B-1/N1.txt"},
      {"/X1.txt", "/", "/N1.txt"},  // a file in the root
      {"X1.txt", ".", "N1.txt"},    // no folder part: the working directory
      {"rel/X1.txt", "rel", "rel/N1.txt"},
  };
  for (const Case& c : cases) {
    // "/X1.txt" and "X1.txt" both split into an empty folder, yet their parents must differ: "/"
    // and ".".
    EXPECT_EQ(ParentFolder(Native(c.path)), Native(c.parent)) << c.path;
    EXPECT_EQ(SiblingPath(Native(c.path), "N1.txt"), Native(c.sibling)) << c.path;
  }
  EXPECT_EQ(FolderPath(""), Native("/"));
  EXPECT_EQ(FolderPath(Native("/site")), Native("/site"));
  EXPECT_EQ(DisplayPath(""), Native("/"));
  EXPECT_EQ(DisplayPath(Native("/site/B-1")), Native("/site/B-1"));
}

#ifdef _WIN32
TEST(FolderTextTest, BareDriveIsItsRoot) {
  EXPECT_EQ(FolderPath("C:"), "C:\\");
  // SplitPath leaves "C:", and FolderPath puts the root's separator back.
  EXPECT_EQ(ParentFolder("C:\\X1.txt"), "C:\\");
  EXPECT_EQ(SiblingPath("C:\\X1.txt", "N1.txt"), "C:\\N1.txt");
  // Shown as the scan names it.
  EXPECT_EQ(DisplayPath("C:"), "C:");
}
#endif

}  // namespace
}  // namespace ver4
