// A data set too large for the memory the process may have fails alone: it
// is reported with its file and line, keeps its inputs, leaves no temporary
// file, and the data set after it converts. The memory is limited in a child
// process (setrlimit), so that the limit binds nothing else.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/converter.h"
#include "testing/child_posix.h"
#include "testing/old_release.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using test::ScratchDir;
using test::Sj;

// Room the child is given beyond what it has mapped when it starts, and the
// size of the field that cannot fit in it.
constexpr uint64_t kRoom = 128ull << 20;
constexpr uint64_t kHugeField = 320ull << 20;

// Virtual memory of this process, in bytes.
uint64_t MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Converts the drive under dir in a child limited to kRoom more memory;
// each data set's result as "dir|converted|file|reason" lines.
std::vector<std::string> ConvertWithLittleMemory(const ScratchDir& dir) {
  const test::ChildEnd end = test::RunInChild([&dir] {
    const uint64_t limit = MappedBytes() + kRoom;
    struct rlimit rl = {limit, limit};
    if (::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(3);
    std::string out;
    Converter c(RealFileSystem(), dir.Path("settings"));
    if (c.StartUp()) {
      RunCallbacks callbacks;
      callbacks.result = [&out](const DataSetResult& r) {
        out += r.dir + "|" + (r.converted ? "converted" : "failed") + "|" + r.error.file() + "|" +
               r.error.reason() + "\n";
      };
      (void)c.Run(dir.Path("drive"), callbacks);
    }
    return out;
  });
  EXPECT_TRUE(end.started && end.status == 0) << "child status " << end.status;
  std::vector<std::string> lines;
  std::istringstream in(end.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ConverterPosixTest, FieldLargerThanMemoryFailsItsDataSetOnly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot run under a memory limit";
#endif
  struct Case {
    const char* file;  // of data set A, given a field of kHugeField bytes
    std::string head;  // what stands before that field
    const char* line;  // the line the failure names
  };
  const std::string layer = "1,1.00,0," + Sj("礫混じり砂質粘土") + "\r\n";
  const Case cases[] = {
      {"X1.TXT", layer + "2,2.00,0,", "2 行目"},
      {"X12.TXT", "1,1.00," + Sj("暗褐") + "\r\n\r\n2,2.00,", "3 行目"},
      {"titl01.txt", Sj("業務名") + "\r\n", "2 行目"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    test::WriteOldRelease(dir);
    for (const char* ds : {"drive/A", "drive/B"}) {
      dir.Write(std::string(ds) + "/X1.TXT", layer);
      dir.Write(std::string(ds) + "/titl01.txt", Sj("業務名") + "\r\n");
    }
    // The field is a hole in a sparse file: no disk is spent on it.
    const std::string huge = "drive/A/" + std::string(c.file);
    dir.Write(huge, c.head);
    std::filesystem::resize_file(test::FsPath(dir.Path(huge)), c.head.size() + kHugeField);

    const std::vector<std::string> results = ConvertWithLittleMemory(dir);
    ASSERT_EQ(results.size(), 2u);
    const std::string a = dir.Path("drive/A");
    const std::string failed = a + "|failed|" + dir.Path(huge) + "|";
    EXPECT_EQ(results[0].substr(0, failed.size()), failed) << results[0];
    EXPECT_NE(results[0].find(c.line), std::string::npos) << results[0];
    EXPECT_NE(results[0].find("メモリ"), std::string::npos) << results[0];
    EXPECT_EQ(results[1], dir.Path("drive/B") + "|converted||");

    EXPECT_TRUE(dir.TempFiles().empty());
    EXPECT_FALSE(dir.Exists("drive/A/N1A.txt"));
    EXPECT_TRUE(dir.Exists("drive/A/titl01.txt"));
    EXPECT_EQ(std::filesystem::file_size(test::FsPath(dir.Path(huge))), c.head.size() + kHugeField);
    EXPECT_TRUE(dir.Exists("drive/B/N1A.txt"));
  }
}

// The root as the run opened it at its start is the one it converts: a
// root moved away and replaced by a link to another drive once the run is
// under way leads to the folders scanned, never into the link's target.
TEST(ConverterPosixTest, RootReplacedByALinkDuringTheRunIsNotFollowed) {
  ScratchDir dir;
  test::WriteOldRelease(dir);
  const std::string layer = "1,1.00,0," + Sj("礫混じり砂質粘土") + "\r\n";
  for (const char* ds : {"drive/A", "drive/B", "other/A", "other/B"}) {
    dir.Write(std::string(ds) + "/X1.TXT", layer);
  }
  Converter c(RealFileSystem(), dir.Path("settings"));
  ASSERT_TRUE(c.StartUp());
  const std::string root = dir.Path("drive");
  bool swapped = false;
  RunCallbacks callbacks;
  callbacks.progress = [&](const RunProgress& p) {
    if (p.phase != RunProgress::Phase::kConverting || swapped) return;
    swapped = true;
    ASSERT_EQ(::rename(root.c_str(), dir.Path("moved").c_str()), 0);
    ASSERT_EQ(::symlink(dir.Path("other").c_str(), root.c_str()), 0);
  };
  std::vector<std::string> results;
  callbacks.result = [&](const DataSetResult& r) {
    results.push_back(r.dir + (r.converted ? "|converted" : "|failed " + r.error.reason()));
  };
  (void)c.Run(root, callbacks);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(results, (std::vector<std::string>{root + "/A|converted", root + "/B|converted"}));
  EXPECT_TRUE(dir.Exists("moved/A/N1A.txt"));
  EXPECT_TRUE(dir.Exists("moved/B/N1A.txt"));
  EXPECT_FALSE(dir.Exists("other/A/N1A.txt"));
  EXPECT_FALSE(dir.Exists("other/B/N1A.txt"));
  EXPECT_TRUE(dir.TempFiles().empty());
}

}  // namespace
}  // namespace ver4
