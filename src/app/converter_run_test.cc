#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/converter.h"
#include "testing/files.h"
#include "testing/old_release.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using test::ScratchDir;
using test::Sj;

// Where a run is asked to stop: at a data set's announcement (progress) or
// at its result, by its number in the run (1-based); 0 for never.
struct StopAt {
  const char* what;
  size_t announced = 0;
  size_t reported = 0;
  // The data sets that end converted, the run's first ones.
  size_t converted = 0;
  bool cancelled = false;
};

// However a run is stopped between data sets, it ends the same way: the
// data sets before the stop are converted and reported, the one converted
// beside the last commit (when commits overlap) leaves nothing behind, not
// even its words in the masters, and the masters hold exactly the words of
// the data sets reported converted.
TEST(ConverterRunTest, EndsTheSameWayWhereverItIsStopped) {
  const std::vector<std::string> dirs = {"A", "B", "C"};
  // Each data set brings a word of its own to KISHITU.TXT.
  const std::vector<std::string> words = {Sj("泥岩"), Sj("頁岩"), Sj("砂岩")};
  const StopAt cases[] = {
      {"never", 0, 0, 3, false},
      {"at the first announcement: that data set still finishes", 1, 0, 1, true},
      {"at the first result: before the second, already converted beside it", 0, 1, 1, true},
      {"at the second announcement", 2, 0, 2, true},
      {"at the second result", 0, 2, 2, true},
      {"at the last announcement: nothing is left to stop", 3, 0, 3, false},
      {"at the last result", 0, 3, 3, false},
  };
  for (bool overlap : {true, false}) {
    for (const StopAt& stop : cases) {
      SCOPED_TRACE(std::string(overlap ? "overlapped, " : "one at a time, ") + stop.what);
      ScratchDir dir;
      test::WriteOldRelease(dir);
      const std::string kishitu = dir.Read("old/KISHITU.TXT");
      for (size_t i = 0; i < dirs.size(); ++i) {
        dir.Write("drive/" + dirs[i] + "/X1.TXT", "1,1.00,0," + words[i] + "\r\n");
      }
      Converter c(RealFileSystem(), dir.Path("settings"));
      ASSERT_TRUE(c.StartUp());
      c.set_overlap_commits(overlap);
      size_t announced = 0;
      std::vector<std::string> reported;
      RunCallbacks callbacks;
      callbacks.progress = [&](const RunProgress& p) {
        if (p.phase == RunProgress::Phase::kConverting && ++announced == stop.announced) {
          c.RequestCancel();
        }
      };
      callbacks.result = [&](const DataSetResult& r) {
        reported.push_back((r.converted ? "converted " : "failed ") + r.dir);
        if (reported.size() == stop.reported) c.RequestCancel();
      };
      RunReport run = c.Run(dir.Path("drive"), callbacks);

      ASSERT_TRUE(run.error.ok()) << run.error.ToString();
      EXPECT_EQ(run.cancelled, stop.cancelled);
      EXPECT_EQ(run.found, dirs.size());
      EXPECT_EQ(run.converted, stop.converted);
      EXPECT_TRUE(run.failures.empty());
      std::vector<std::string> want_reported;
      std::vector<std::string> added;
      for (const AddedWord& a : run.added_words) added.push_back(a.word);
      std::vector<std::string> want_added;
      for (size_t i = 0; i < dirs.size(); ++i) {
        const bool converted = i < stop.converted;
        EXPECT_EQ(dir.Exists("drive/" + dirs[i] + "/N1A.txt"), converted) << dirs[i];
        if (!converted) continue;
        want_reported.push_back("converted " + dir.Path("drive/" + dirs[i]));
        want_added.push_back(words[i]);
      }
      EXPECT_EQ(reported, want_reported);
      EXPECT_EQ(added, want_added);
      // The masters on disk: the words of the converted data sets, none of
      // the one dropped.
      const std::string masters = dir.Read("old/KISHITU.TXT");
      for (size_t i = 0; i < dirs.size(); ++i) {
        EXPECT_EQ(masters.find(words[i]) != std::string::npos, i < stop.converted) << dirs[i];
      }
      if (stop.cancelled) {
        EXPECT_EQ(run.text, "変換を中止しました。（" + std::to_string(stop.converted) + " / " +
                                std::to_string(dirs.size()) + " 件を変換済み）");
      }

      // The next run starts afresh and converts the rest.
      RunReport rest = c.Run(dir.Path("drive"));
      EXPECT_FALSE(rest.cancelled);
      EXPECT_EQ(rest.converted, dirs.size() - stop.converted);
      for (const std::string& d : dirs) EXPECT_TRUE(dir.Exists("drive/" + d + "/N1A.txt")) << d;
    }
  }
}

}  // namespace
}  // namespace ver4
