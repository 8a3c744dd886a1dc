/*
 * Checks the text a run log leaves on disk and what becomes of a run whose log fails. The RunLog
 * tests drive one record in the order the class needs, Begin, then Add for each data set, then
 * End, and read the file back only after End has closed it. Results and reports are built by hand,
 * so no conversion takes place and the /drive paths are just text. The last test goes through
 * Converter instead, over a file system made to fail, to see the log's error come back as a
 * warning of the run.
 */
#include "app/run_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
  // Add logs how many names are here, not the names, hence "2 ファイル" in the expected lines.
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
  RunReport report;
  report.found = 2;
  report.converted = 1;
  report.failures = {failed};
  report.warnings = {{"/drive/locked", "フォルダを読み取れないため、スキップしました"}};
  report.text = ResultText(report);
  ASSERT_TRUE(log.End({}, report).ok());

  const std::string text = dir.Read("ver4conv.log");
  // Only the end of the file is compared in full, because the header line holds the local time and
  // the program version.
  const std::string want_tail =
      "変換しました: /drive/A（2 ファイル）\n"
      "変換できませんでした: /drive/B\n"
      "  理由: /drive/B/N1.txt: ディスクの空き容量が不足しています\n"
      "  警告: /old/SHITU.TXT: 満杯\n"
      "警告: /drive/locked: フォルダを読み取れないため、スキップしました\n"
      "結果: " +
      report.text + "（見つかったデータ 2 件、変換 1 件、失敗 1 件）\n\n";
  // Without this stop, a shorter text would make the unsigned subtraction below wrap, and substr
  // would throw instead of reporting a mismatch.
  ASSERT_GE(text.size(), want_tail.size());
  EXPECT_EQ(text.substr(text.size() - want_tail.size()), want_tail);
  // rfind with position 0 can match only at the very start, so this is a starts-with test.
  EXPECT_EQ(text.rfind("=== ", 0), 0u) << text;
  EXPECT_NE(text.find("変換元: /drive\n"), std::string::npos) << text;
}

// A name holding a line end or an escape sequence cannot write a line of
// its own (a false result, a false run header) or steer a terminal: every
// name is shown as the console shows it, and each entry keeps its lines.
TEST(RunLogTest, ControlCharactersInNamesAreShownAndEachEntryKeepsItsLines) {
  struct Row {
    const char* what;
    std::string name;   // a folder's name under /drive
    std::string shown;  // as the log shows it
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\x7fb" would
  // be one escape, not DEL and then b. The row with a NUL gives its length, 5, since a plain C
  // string would end at the NUL. The C1 control is two bytes in UTF-8, and both are shown.
  const std::vector<Row> rows = {
      {"LF: a false result line", "a\n結果: 変換が正常に終了しました。",
       "a\\x0a結果: 変換が正常に終了しました。"},
      {"LF: a false run header", "a\n=== 2000-01-01 00:00:00", "a\\x0a=== 2000-01-01 00:00:00"},
      {"CR", "a\rb", "a\\x0db"},
      {"CR LF", "a\r\nb", "a\\x0d\\x0ab"},
      {"ESC", "a\x1b[2Jb", "a\\x1b[2Jb"},
      {"every other control character",
       std::string("a\0\t\x7f"
                   "b",
                   5),
       "a\\x00\\x09\\x7fb"},
      {"a C1 control (CSI)",
       "a\xC2\x9B"
       "2Jb",
       "a\\xc2\\x9b2Jb"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Begin appends to an existing log, so each row needs its own directory; otherwise the line
    // count and the header search would see earlier rows.
    ScratchDir dir;
    RunLog log(RealFileSystem(), dir.Path("ver4conv.log"));
    const std::string folder = "/drive/" + r.name;
    const std::string shown = "/drive/" + r.shown;
    ASSERT_TRUE(log.Begin(folder).ok());
    log.Add(Converted(folder));
    DataSetResult failed;
    failed.dir = folder;
    failed.error = Status::IoError(folder + "/N1.txt", "ディスクの空き容量が不足しています");
    failed.warnings = {{folder + "/X4.TXT", "語「" + r.name + "」"}};
    log.Add(failed);
    DataSetResult passed;
    passed.dir = folder;
    // With converted left false, this takes Add's middle branch, which writes one line and no
    // reason.
    passed.passed_over = true;
    log.Add(passed);
    RunReport report;
    report.found = 3;
    report.converted = 1;
    report.failures = {failed};
    report.warnings = {{folder, "フォルダを読み取れないため、スキップしました"}};
    report.text = kConvertedText;
    ASSERT_TRUE(log.End({{folder + "/KONNYU.TXT", "読めません"}}, report).ok());

    const std::string text = dir.Read("ver4conv.log");
    const std::string header_end = "  変換元: " + shown + "\n";
    // If the header were not found, npos plus its length would wrap to a small offset and the tail
    // would be cut at the wrong place.
    ASSERT_NE(text.find(header_end), std::string::npos) << text;
    const std::string want_tail =
        "変換しました: " + shown + "（2 ファイル）\n" + "変換できませんでした: " + shown + "\n" +
        "  理由: " + shown + "/N1.txt: ディスクの空き容量が不足しています\n" + "  警告: " + shown +
        "/X4.TXT: 語「" + r.shown + "」\n" + "飛ばしました: " + shown + "\n" + "警告: " + shown +
        "/KONNYU.TXT: 読めません\n" + "警告: " + shown +
        ": フォルダを読み取れないため、スキップしました\n" + "結果: " + kConvertedText +
        "（見つかったデータ 3 件、変換 1 件、失敗 1 件）\n\n";
    EXPECT_EQ(text.substr(text.find(header_end) + header_end.size()), want_tail);
    // One header line and the lines above: no other line end, no CR, no ESC.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10) << text;
    EXPECT_EQ(text.find_first_of("\r\x1b"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("=== ", 0), 0u) << text;
  }
}

TEST(RunLogTest, AFullLogIsMovedAsideAndANewOneStarts) {
  ScratchDir dir;
  // Rotation needs a size above kRotateBytes; a log of exactly that size would still be appended
  // to.
  const std::string old(RunLog::kRotateBytes + 1, 'x');
  dir.Write("ver4conv.log", old);
  // Five earlier ones are kept, each moved one up; the oldest goes.
  for (int i = 1; i <= 5; ++i) dir.Write("ver4conv.log." + std::to_string(i), std::to_string(i));
  RunLog log(RealFileSystem(), dir.Path("ver4conv.log"));
  ASSERT_TRUE(log.Begin("/drive").ok());
  log.Add(Converted("/drive/A"));
  RunReport report;
  report.text = kConvertedText;
  ASSERT_TRUE(log.End({}, report).ok());
  EXPECT_EQ(dir.Read("ver4conv.log.1"), old);
  for (int i = 2; i <= 5; ++i) {
    // The file numbered 5 now holds "4": the renames run from the highest number down, so the old
    // "5" is replaced and nothing else is lost.
    EXPECT_EQ(dir.Read("ver4conv.log." + std::to_string(i)), std::to_string(i - 1));
  }
  EXPECT_FALSE(dir.Exists("ver4conv.log.6"));
  const std::string text = dir.Read("ver4conv.log");
  // The old log is over a megabyte, so a small size shows that none of it was carried into the new
  // file.
  EXPECT_LT(text.size(), 1000u);
  EXPECT_NE(text.find("/drive/A"), std::string::npos);
}

// A run whose log cannot be written still converts; the user is told.
TEST(RunLogTest, ALogThatCannotBeWrittenIsAWarningOfTheRun) {
  ScratchDir dir;
  test::WriteSettings(dir, "settings", "");
  dir.Write("drive/note.txt", "x");
  test::FaultyFileSystem fs(RealFileSystem());
  // RunLog keeps its first failure, skips later writes and returns that status from End.
  fs.FailPath(Op::kAppend, "ver4conv.log");
  Converter c(&fs, dir.Path("settings"));
  ASSERT_TRUE(c.StartUp());
  c.set_run_log(dir.Path("logs/ver4conv.log"));
  RunReport run = c.Run(dir.Path("drive"));
  // The start-up's (no older release set) and the log's.
  EXPECT_EQ(run.text, std::string(kNothingText) + "（警告 2 件）");
  ASSERT_FALSE(run.warnings.empty());
  EXPECT_EQ(run.warnings.back().file, dir.Path("logs/ver4conv.log"));
  EXPECT_NE(run.warnings.back().message.find("実行記録を書き出せませんでした"), std::string::npos);
}

}  // namespace
}  // namespace ver4
