/*
 * These tests build lists from hand-made run reports and compare whole columns or whole texts with
 * literal expectations. SampleList supplies the shared rows and Column reads them back in the
 * order shown, so one comparison covers both content and order. The CSV test also saves through
 * the real file system into a scratch folder, to check replacement and failure.
 */
#include "gui/details_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/scratch.h"

namespace ver4 {
namespace {

using Kind = DetailRow::Kind;

// Two failed data sets, a folder the search could not look into and a
// warning of a data set, as a run reports them.
DetailsList SampleList() {
  // B-2 comes before A-1 on purpose, so that run order differs from sorted order. A-1 has both a
  // failure and a warning, which gives the sort two equal folder cells.
  RunReport report;
  DataSetResult b;
  b.dir = "D:\\現場\\B-2";
  b.error = Status::IoError("D:\\現場\\B-2\\X4.TXT", "読み込めません");
  DataSetResult a;
  a.dir = "D:\\現場\\A-1";
  a.error = Status::IoError("D:\\旧\\MAJIRI.TXT", "ファイルがありません");
  report.failures = {b, a};
  report.warnings = {{"D:\\鍵付き", "フォルダを調べられませんでした"}};
  return DetailsList::FromRun(
      {}, report, {{Kind::kWarning, "D:\\現場\\A-1", "D:\\現場\\A-1\\X6.TXT", "項目が多すぎます"}});
}

// Goes through Cell, not the raw row, so expected reasons of warnings carry the prefix.
std::vector<std::string> Column(const DetailsList& list, int column) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < list.size(); ++i) cells.push_back(list.Cell(i, column));
  return cells;
}

TEST(DetailsListTest, FailuresComeFirstThenWarningsEachInRunOrder) {
  DetailsList list = SampleList();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list.failures(), 2u);
  EXPECT_EQ(Column(list, DetailsList::kFolder),
            (std::vector<std::string>{"D:\\現場\\B-2", "D:\\現場\\A-1", "", "D:\\現場\\A-1"}));
  EXPECT_EQ(Column(list, DetailsList::kFile),
            (std::vector<std::string>{"D:\\現場\\B-2\\X4.TXT", "D:\\旧\\MAJIRI.TXT", "D:\\鍵付き",
                                      "D:\\現場\\A-1\\X6.TXT"}));
  EXPECT_EQ(
      Column(list, DetailsList::kReason),
      (std::vector<std::string>{"読み込めません", "ファイルがありません",
                                "警告: フォルダを調べられませんでした", "警告: 項目が多すぎます"}));

  // The start-up's warnings come after the failures, before the run's own.
  RunReport run;
  // One default-made result is enough: FromRun adds a failure row for each entry without looking
  // at its status. Its file is the empty first cell expected below.
  run.failures.resize(1);
  run.warnings = {{"D:\\鍵付き", "フォルダを調べられませんでした"}};
  DetailsList started = DetailsList::FromRun({{"C:\\Windows\\Vuzure.ini", "設定がありません"}}, run,
                                             {{Kind::kWarning, "D:\\A", "X6.TXT", "多い"}});
  EXPECT_EQ(Column(started, DetailsList::kFile),
            (std::vector<std::string>{"", "C:\\Windows\\Vuzure.ini", "D:\\鍵付き", "X6.TXT"}));
  EXPECT_EQ(started.failures(), 1u);

  // A run that could not start at all is the one row.
  RunReport refused;
  // Only the report's own error is set, so the single row comes from the first check in FromRun.
  refused.error = Status::IoError("D:\\", "ドライブの準備ができていません");
  DetailsList one = DetailsList::FromRun({}, refused, {});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one.row(0).kind, Kind::kFailure);
  EXPECT_EQ(one.row(0).file, "D:\\");
  EXPECT_EQ(one.row(0).reason, "ドライブの準備ができていません");
}

TEST(DetailsListTest, SortsByAColumnEachWayKeepingRunOrderForEqualCells) {
  DetailsList list = SampleList();
  EXPECT_EQ(list.sort_column(), -1);
  list.SortBy(DetailsList::kFolder);
  EXPECT_TRUE(list.ascending());
  // The two rows of A-1 stay in run order: its failure before its warning.
  EXPECT_EQ(Column(list, DetailsList::kFolder),
            (std::vector<std::string>{"", "D:\\現場\\A-1", "D:\\現場\\A-1", "D:\\現場\\B-2"}));
  // The two folder cells read the same, so only the kind shows which row came first.
  EXPECT_EQ(list.row(1).kind, Kind::kFailure);
  EXPECT_EQ(list.row(2).kind, Kind::kWarning);

  list.SortBy(DetailsList::kFolder);  // the same column again: descending
  EXPECT_FALSE(list.ascending());
  EXPECT_EQ(Column(list, DetailsList::kFolder),
            (std::vector<std::string>{"D:\\現場\\B-2", "D:\\現場\\A-1", "D:\\現場\\A-1", ""}));
  EXPECT_EQ(list.row(1).kind, Kind::kFailure) << "equal cells keep run order either way";

  list.SortBy(DetailsList::kFile);  // another column starts ascending
  EXPECT_TRUE(list.ascending());
  EXPECT_EQ(list.sort_column(), DetailsList::kFile);
  // Strings compare by bytes, which for UTF-8 is code point order: after the shared "D:\" come 旧
  // (U+65E7), 現 (U+73FE) and 鍵 (U+9375).
  EXPECT_EQ(Column(list, DetailsList::kFile),
            (std::vector<std::string>{"D:\\旧\\MAJIRI.TXT", "D:\\現場\\A-1\\X6.TXT",
                                      "D:\\現場\\B-2\\X4.TXT", "D:\\鍵付き"}));
  list.SortBy(7);  // no such column: nothing changes
  EXPECT_EQ(list.sort_column(), DetailsList::kFile);
  EXPECT_EQ(list.Cell(0, DetailsList::kFile), "D:\\旧\\MAJIRI.TXT");
}

TEST(DetailsListTest, CopyGivesTheChosenRowsAsTabSeparatedLinesInTheOrderShown) {
  DetailsList list = SampleList();
  // Becomes row 4, as the list is still unsorted. It puts a tab in the folder and a CR LF in the
  // reason; each character is replaced singly, hence the two blanks expected in "two  lines".
  list.Add({Kind::kWarning, "D:\\a\tb", "f", "two\r\nlines"});
  const std::string header = "フォルダ\tファイル\t理由\r\n";
  EXPECT_EQ(list.CopyText({1, 4}),
            header + "D:\\現場\\A-1\tD:\\旧\\MAJIRI.TXT\tファイルがありません\r\n" +
                "D:\\a b\tf\t警告: two  lines\r\n");
  // None chosen: all of them, in the order shown.
  list.SortBy(DetailsList::kFolder);
  const std::string all = list.CopyText({});
  EXPECT_EQ(all.substr(0, header.size()), header);
  // Cuts out the first line after the titles. The scan's warning has an empty folder, which sorts
  // before any other text, so its line begins with a tab.
  EXPECT_EQ(all.substr(header.size(), all.find("\r\n", header.size()) - header.size()),
            "\tD:\\鍵付き\t警告: フォルダを調べられませんでした");
  size_t lines = 0;
  // Counts CR LF pairs, stepping two characters past each. Six are the title line and five rows; a
  // break left inside the added row's reason would make it seven.
  for (size_t at = all.find("\r\n"); at != std::string::npos; at = all.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 6u) << all;
  EXPECT_EQ(list.CopyText({99}), header) << "a row that is not there is left out";
}

TEST(DetailsListTest, CsvIsUtf8WithAByteOrderMarkQuotedWhereItMustBe) {
  DetailsList list;
  // Each cell needs quoting for a different cause: a comma, quotes, a line break. The second row
  // has none of these and must come out bare, its empty folder leaving just the leading comma.
  list.Add({Kind::kFailure, "D:\\現場,1", "say \"hi\"", "two\r\nlines"});
  list.Add({Kind::kWarning, "", "plain", "理由"});
  EXPECT_EQ(list.CsvText(),
            "\xEF\xBB\xBF"
            "フォルダ,ファイル,理由\r\n"
            "\"D:\\現場,1\",\"say \"\"hi\"\"\",\"two\r\nlines\"\r\n"
            ",plain,警告: 理由\r\n");

  test::ScratchDir dir;
  // Puts a file at the target first, so the save has to replace existing content and not merely
  // create a file.
  dir.Write("out/details.csv", "an older file");
  ASSERT_TRUE(list.SaveCsv(RealFileSystem(), dir.Path("out/details.csv")).ok());
  EXPECT_EQ(dir.Read("out/details.csv"), list.CsvText());
  EXPECT_TRUE(dir.TempFiles().empty()) << "no temporary file is left";

  // The folder "missing" was never made, so the save cannot succeed; the status must still name
  // the file for the user.
  Status s = list.SaveCsv(RealFileSystem(), dir.Path("missing/details.csv"));
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.ToString().find("details.csv"), std::string::npos) << s.ToString();
}

}  // namespace
}  // namespace ver4
