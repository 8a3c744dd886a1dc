#include "gui/details_list.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/path.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using Kind = DetailRow::Kind;

// A path of this platform's: the parts joined by its separator.
std::string P(std::initializer_list<const char*> parts) {
  std::string path;
  for (const char* part : parts) {
    if (!path.empty()) path += kPathSeparator;
    path += part;
  }
  return path;
}

// Two failed data sets, a folder the search could not look into and a
// warning of a data set, as a run reports them.
DetailsList SampleList() {
  RunReport report;
  DataSetResult b;
  b.dir = P({"D:", "現場", "B-2"});
  b.error = Status::IoError(P({"D:", "現場", "B-2", "X4.TXT"}), "読み込めません");
  DataSetResult a;
  a.dir = P({"D:", "現場", "A-1"});
  a.error = Status::IoError(P({"D:", "旧", "MAJIRI.TXT"}), "ファイルがありません");
  report.failures = {b, a};
  report.warnings = {{P({"D:", "鍵付き"}), "フォルダを調べられませんでした"}};
  return DetailsList::FromRun({}, report,
                              {{Kind::kWarning, P({"D:", "現場", "A-1"}),
                                P({"D:", "現場", "A-1", "X6.TXT"}), "項目が多すぎます"}});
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
            (std::vector<std::string>{P({"D:", "現場", "B-2"}), P({"D:", "現場", "A-1"}), "",
                                      P({"D:", "現場", "A-1"})}));
  EXPECT_EQ(
      Column(list, DetailsList::kReason),
      (std::vector<std::string>{"読み込めません", "ファイルがありません",
                                "警告: フォルダを調べられませんでした", "警告: 項目が多すぎます"}));

  // The start-up's warnings come after the failures, before the run's own.
  RunReport run;
  run.failures.resize(1);
  run.warnings = {{"D:\\鍵付き", "フォルダを調べられませんでした"}};
  DetailsList started = DetailsList::FromRun({{"C:\\Windows\\Vuzure.ini", "設定がありません"}}, run,
                                             {{Kind::kWarning, "D:\\A", "X6.TXT", "多い"}});
  EXPECT_EQ(Column(started, DetailsList::kFile),
            (std::vector<std::string>{"", "C:\\Windows\\Vuzure.ini", "D:\\鍵付き", "X6.TXT"}));
  EXPECT_EQ(started.failures(), 1u);

  // A run that could not start at all is the one row.
  RunReport refused;
  refused.error = Status::IoError("D:\\", "ドライブの準備ができていません");
  DetailsList one = DetailsList::FromRun({}, refused, {});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one.row(0).kind, Kind::kFailure);
  EXPECT_EQ(one.row(0).file, "D:\\");
  EXPECT_EQ(one.row(0).reason, "ドライブの準備ができていません");
}

// The folder column shows the folder: the file column shows a file in it
// by its name, where the end of a long path is not cut off.
TEST(DetailsListTest, AFileInTheRowsFolderIsShownByItsNameAlone) {
  DetailsList list = SampleList();
  EXPECT_EQ(Column(list, DetailsList::kFile),
            (std::vector<std::string>{"X4.TXT", P({"D:", "旧", "MAJIRI.TXT"}), P({"D:", "鍵付き"}),
                                      "X6.TXT"}));
  EXPECT_EQ(list.row(0).file, P({"D:", "現場", "B-2", "X4.TXT"})) << "the row keeps the path";
  struct Case {
    std::string folder, file, shown;
  };
  const std::string root(1, kPathSeparator);
  const Case cases[] = {
      {P({"D:", "A-1"}), P({"D:", "A-1", "sub", "N1.txt"}), P({"sub", "N1.txt"})},
      {P({"D:", "A-1"}), P({"D:", "A-10", "N1.txt"}), P({"D:", "A-10", "N1.txt"})},
      {P({"D:", "A-1"}), P({"D:", "A-1"}), P({"D:", "A-1"})},  // the folder itself
      {"C:", P({"C:", "X1.TXT"}), "X1.TXT"},                   // a drive's root
      {root, root + "X1.TXT", "X1.TXT"},                       // the POSIX root
      {"", P({"D:", "X1.TXT"}), P({"D:", "X1.TXT"})},          // no folder
  };
  for (const Case& c : cases) {
    DetailsList one;
    one.Add({Kind::kFailure, c.folder, c.file, "r"});
    EXPECT_EQ(one.Cell(0, DetailsList::kFile), c.shown) << c.folder << " " << c.file;
  }
}

TEST(DetailsListTest, SortsByAColumnEachWayKeepingRunOrderForEqualCells) {
  DetailsList list = SampleList();
  EXPECT_EQ(list.sort_column(), -1);
  list.SortBy(DetailsList::kFolder);
  EXPECT_TRUE(list.ascending());
  // The two rows of A-1 stay in run order: its failure before its warning.
  EXPECT_EQ(Column(list, DetailsList::kFolder),
            (std::vector<std::string>{"", P({"D:", "現場", "A-1"}), P({"D:", "現場", "A-1"}),
                                      P({"D:", "現場", "B-2"})}));
  EXPECT_EQ(list.row(1).kind, Kind::kFailure);
  EXPECT_EQ(list.row(2).kind, Kind::kWarning);

  list.SortBy(DetailsList::kFolder);  // the same column again: descending
  EXPECT_FALSE(list.ascending());
  EXPECT_EQ(Column(list, DetailsList::kFolder),
            (std::vector<std::string>{P({"D:", "現場", "B-2"}), P({"D:", "現場", "A-1"}),
                                      P({"D:", "現場", "A-1"}), ""}));
  EXPECT_EQ(list.row(1).kind, Kind::kFailure) << "equal cells keep run order either way";

  list.SortBy(DetailsList::kFile);  // another column starts ascending, by what it shows
  EXPECT_TRUE(list.ascending());
  EXPECT_EQ(list.sort_column(), DetailsList::kFile);
  EXPECT_EQ(Column(list, DetailsList::kFile),
            (std::vector<std::string>{P({"D:", "旧", "MAJIRI.TXT"}), P({"D:", "鍵付き"}), "X4.TXT",
                                      "X6.TXT"}));
  list.SortBy(7);  // no such column: nothing changes
  EXPECT_EQ(list.sort_column(), DetailsList::kFile);
  EXPECT_EQ(list.Cell(0, DetailsList::kFile), P({"D:", "旧", "MAJIRI.TXT"}));
}

TEST(DetailsListTest, NumbersInNamesSortAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // of a against b
  };
  const Case cases[] = {
      {"B-55", "B-263", -1},
      {"B-9", "B-10", -1},
      {"X9.TXT", "X10.TXT", -1},
      {"現場2", "現場10", -1},
      {"1.5", "1.10", -1},   // each run of digits on its own
      {"B-007", "B-8", -1},  // leading zeros do not count
      {"b-2", "B-10", -1},   // nor does the case of a letter
      {"B-2", "B-2a", -1},   // a text before its longer forms
      {"", "0", -1},
      {"B-05", "B-5", -1},  // alike as read: the bytes decide, every time alike
      {"B-10", "B-10", 0},
      {"99999999999999999999999", "100000000000000000000000", -1},  // no overflow
      {"B-", "B-1", -1},
      {"A-9", "B-1", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareNatural(c.a, c.b), c.order) << c.a << " / " << c.b;
    EXPECT_EQ(CompareNatural(c.b, c.a), -c.order) << c.b << " / " << c.a;
  }

  DetailsList list;
  for (const char* folder : {"B-263", "B-55", "B-9", "b-100", "B-55"}) {
    list.Add({Kind::kFailure, P({"D:", folder}), "", folder});
  }
  list.SortBy(DetailsList::kFolder);
  EXPECT_EQ(Column(list, DetailsList::kReason),
            (std::vector<std::string>{"B-9", "B-55", "B-55", "b-100", "B-263"}));
  list.SortBy(DetailsList::kReason);
  list.SortBy(DetailsList::kReason);
  EXPECT_EQ(Column(list, DetailsList::kReason),
            (std::vector<std::string>{"B-263", "b-100", "B-55", "B-55", "B-9"}));
}

TEST(DetailsListTest, TheTipHoldsTheWholeTextOfEachCutCell) {
  DetailsList list = SampleList();
  EXPECT_EQ(list.TipText(3, {false, false, false}), "") << "nothing cut, no tip";
  EXPECT_EQ(list.TipText(3, {false, false, true}), "理由: 警告: 項目が多すぎます");
  EXPECT_EQ(
      list.TipText(1, {true, true, false}),
      "フォルダ: " + P({"D:", "現場", "A-1"}) + "\r\nファイル: " + P({"D:", "旧", "MAJIRI.TXT"}));
  list.Add({Kind::kFailure, "", "f", "two\r\nlines"});
  EXPECT_EQ(list.TipText(4, {false, false, true}), "理由: two  lines") << "a line a cell";
}

TEST(DetailsListTest, TheReasonGetsTheWidthTheOtherColumnsLeave) {
  struct Case {
    int room;
    std::array<int, DetailsList::kColumns> wanted, widths;
  };
  const Case cases[] = {
      // Room for all: the folder and the file as wide as they need.
      {1000, {200, 100, 50}, {200, 100, 700}},
      // A long folder and a long path of a master: each up to its share.
      {1000, {900, 600, 50}, {400, 250, 350}},
      // Too narrow a list: the reason keeps its least width.
      {200, {900, 600, 50}, {80, 50, 120}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetailsList::ColumnWidths(c.room, c.wanted, 120), c.widths) << c.room;
  }
}

TEST(DetailsListTest, CopyGivesTheChosenRowsAsTabSeparatedLinesInTheOrderShown) {
  DetailsList list = SampleList();
  list.Add({Kind::kWarning, "D:\\a\tb", "f", "two\r\nlines"});
  const std::string header = "フォルダ\tファイル\t理由\r\n";
  EXPECT_EQ(list.CopyText({1, 4}),
            header + P({"D:", "現場", "A-1"}) + "\t" + P({"D:", "旧", "MAJIRI.TXT"}) +
                "\tファイルがありません\r\n" + "D:\\a b\tf\t警告: two  lines\r\n");
  // None chosen: all of them, in the order shown.
  list.SortBy(DetailsList::kFolder);
  const std::string all = list.CopyText({});
  EXPECT_EQ(all.substr(0, header.size()), header);
  EXPECT_EQ(all.substr(header.size(), all.find("\r\n", header.size()) - header.size()),
            "\t" + P({"D:", "鍵付き"}) + "\t警告: フォルダを調べられませんでした");
  size_t lines = 0;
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
