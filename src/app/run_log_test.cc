/*
 * Checks the text a RunLog leaves on disk, its rotation, and what a run reports when its log
 * cannot be written. The first two tests drive Begin, Add and End by hand with made-up results,
 * while the last goes through Converter with a file system that fails on request.
 */
#include "app/run_log.h"

#include <gtest/gtest.h>

#include <string>

#include "app/converter.h"
#include "testing/faulty_file_system.h"
#include "testing/old_release.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using test::ScratchDir;
using Op = test::FaultyFileSystem::Op;

DataSetResult Converted(const std::string& dir) {
  DataSetResult d;
  d.dir = dir;
  d.converted = true;
  d.written = {"N1.txt", "N1A.txt"};
  return d;
}

TEST(RunLogTest, RecordsEachDataSetTheWarningsAndTheResult) {
  ScratchDir dir;
  RunLog log(RealFileSystem(), dir.Path("ver4conv.log"));
  ASSERT_TRUE(log.Begin("/drive").ok());
  log.Add(Converted("/drive/A"));
  DataSetResult failed;
  failed.dir = "/drive/B";
  failed.error = Status::IoError("/drive/B/N1.txt", "ディスクの空き容量が不足しています");
  failed.warnings = {{"/old/SHITU.TXT", "満杯"}};
  log.Add(failed);
  // Filled by hand: End prints the counts it is given and does not tally the Add calls.
  RunReport report;
  report.found = 2;
  report.converted = 1;
  report.failures = {failed};
  report.warnings = {{"/drive/locked", "フォルダを読み取れないため、スキップしました"}};
  report.text = ResultText(report);
  ASSERT_TRUE(log.End({}, report).ok());

  const std::string text = dir.Read("ver4conv.log");
  // Only the tail is compared in full, because the header line before it holds the current time
  // and the version.
  const std::string want_tail =
      "変換しました: /drive/A（2 ファイル）\n"
      "変換できませんでした: /drive/B\n"
      "  理由: /drive/B/N1.txt: ディスクの空き容量が不足しています\n"
      "  警告: /old/SHITU.TXT: 満杯\n"
      "警告: /drive/locked: フォルダを読み取れないため、スキップしました\n"
      "結果: " +
      report.text + "（見つかったデータ 2 件、変換 1 件、失敗 1 件）\n\n";
  // Guards the subtraction below: with a shorter text the unsigned difference would wrap and
  // substr would throw.
  ASSERT_GE(text.size(), want_tail.size());
  EXPECT_EQ(text.substr(text.size() - want_tail.size()), want_tail);
  EXPECT_EQ(text.rfind("=== ", 0), 0u) << text;
  EXPECT_NE(text.find("変換元: /drive\n"), std::string::npos) << text;
}

TEST(RunLogTest, AFullLogIsMovedAsideAndANewOneStarts) {
  ScratchDir dir;
  // One byte over the limit, since Open rotates only when the size is greater than kRotateBytes; a
  // log of exactly that size would be appended to.
  const std::string old(RunLog::kRotateBytes + 1, 'x');
  dir.Write("ver4conv.log", old);
  dir.Write("ver4conv.log.1", "oldest");
  RunLog log(RealFileSystem(), dir.Path("ver4conv.log"));
  ASSERT_TRUE(log.Begin("/drive").ok());
  log.Add(Converted("/drive/A"));
  RunReport report;
  report.text = kConvertedText;
  ASSERT_TRUE(log.End({}, report).ok());
  EXPECT_EQ(dir.Read("ver4conv.log.1"), old);
  const std::string text = dir.Read("ver4conv.log");
  // The new file holds just the header, one data set and the result, so a small size shows that
  // none of the old text was carried over.
  EXPECT_LT(text.size(), 1000u);
  EXPECT_NE(text.find("/drive/A"), std::string::npos);
}

// A run whose log cannot be written still converts; the user is told.
TEST(RunLogTest, ALogThatCannotBeWrittenIsAWarningOfTheRun) {
  ScratchDir dir;
  test::WriteSettings(dir, "settings", "");
  // A folder with no X1.txt is not a data set, so the run has nothing to convert and the log is
  // the only thing that can go wrong.
  dir.Write("drive/note.txt", "x");
  test::FaultyFileSystem fs(RealFileSystem());
  fs.FailPath(Op::kAppend, "ver4conv.log");
  Converter c(&fs, dir.Path("settings"));
  ASSERT_TRUE(c.StartUp());
  c.set_run_log(dir.Path("logs/ver4conv.log"));
  RunReport run = c.Run(dir.Path("drive"));
  EXPECT_EQ(run.text, kNothingText);
  // Must stop the test here, as back() on an empty vector is undefined.
  ASSERT_FALSE(run.warnings.empty());
  EXPECT_EQ(run.warnings.back().file, dir.Path("logs/ver4conv.log"));
  EXPECT_NE(run.warnings.back().message.find("実行記録を書き出せませんでした"), std::string::npos);
}

}  // namespace
}  // namespace ver4
