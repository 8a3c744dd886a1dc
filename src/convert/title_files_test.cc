/*
 * Converts title inputs in scratch directories and checks what is left on disk, byte for byte and
 * file by file. Nearly every test goes through one helper that opens the data set, loads the
 * table, writes the title files and commits, and a snapshot of the directory is then compared with
 * the expected files. The layout test is the exception: it fills table cells by hand, so that a
 * wrong line points at the layout and not at the reading. Expected texts are spelled out here
 * instead of being computed with the converter's own wrap and number routines. Outputs appear and
 * inputs go at the commit, so the directory is looked at only after the helper returns.
 */
#include "convert/title_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using ::ver4::test::ScratchDir;
using ::ver4::test::Sj;
using Files = std::map<std::string, std::string>;

std::string Blanks(size_t n) { return std::string(n, ' '); }

// The last line gets its line end too, so the loader's rule about a single leftover byte never
// applies to input built here. Tests of that rule write their bytes directly.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// The names keep their letter case as stored on disk, so TITL1.TXT and Titl1.txt are different
// keys. Comparing the whole map therefore also finds leftover inputs, temporary files and files
// under another spelling.
Files DirectoryFiles(const ScratchDir& dir) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename().string();
    files[name] = dir.Read(name);
  }
  return files;
}

// Outcome of one run: the first error met, or ok, and the table as far as it was loaded. The table
// outlives the data set, so a test can look at cells and files together.
struct Conversion {
  Status status;
  TitleTable table;
};

// Loads the title table of `dir` and writes the title files, then commits
// when `commit` is true (else the data set is abandoned).
Conversion ConvertTitles(const ScratchDir& dir, FileSystem* fs = RealFileSystem(),
                         bool commit = true) {
  // Each step runs only while the status is still ok, so the status keeps the first error and a
  // failed load never reaches the writing or the commit. The data set is destroyed on return,
  // which is what abandons it when no commit was made.
  Conversion c;
  std::unique_ptr<DataSet> ds;
  c.status = DataSet::Open(fs, dir.path(), &ds);
  if (c.status.ok()) c.status = LoadTitleTable(*ds, &c.table);
  if (c.status.ok()) c.status = WriteTitleFiles(*ds, c.table);
  if (c.status.ok() && commit) {
    std::vector<std::string> written;
    c.status = ds->Commit(&written);
  }
  return c;
}

// Titl1.txt and Titl2.txt of an empty table.
const std::string& BlankTitl1() {
  // The blank lines differ by kind. Piece 1 of a wrapped empty text is padded to its full width,
  // while piece 2 does not exist and gives an empty line; an as-is cell is empty as well. A number
  // cell without text counts as 0, so "0.00" is set to the right of 8 characters behind four
  // blanks.
  static const std::string s = CrLf({
      Blanks(60), "",         Blanks(20), Blanks(60), Blanks(16), Blanks(30), "",  // 1-7
      Blanks(5),  Blanks(5),                                                       // 8-9
      "",         "",         "",         "",         "",         "",              // 10-15
      "",         "    0.00", "",         "    0.00",                              // 16-19
      Blanks(16), Blanks(16), Blanks(16), Blanks(16),                              // 20-23
      Blanks(24), Blanks(24), Blanks(24), "",         Blanks(16),                  // 24-28
  });
  return s;
}
const std::string& BlankTitl2() {
  static const std::string s = CrLf({
      Blanks(50), "", Blanks(40), Blanks(12),                            // 1-4
      Blanks(3), Blanks(3), Blanks(5), Blanks(3), Blanks(3), Blanks(5),  // 5-10
      "    0.00", "   0.00", "   0.00", "   0.00", Blanks(12),           // 11-15
  });
  return s;
}

// X1.TXT is no title input: it must neither set any_input nor be touched. With no title files in
// the directory yet, both are written from the empty table.
TEST(TitleFilesTest, NoTitleInputGivesTheBlankLayout) {
  ScratchDir dir;
  dir.Write("X1.TXT", "1,2\r\n");
  Conversion c = ConvertTitles(dir);
  ASSERT_TRUE(c.status.ok()) << c.status.ToString();
  EXPECT_FALSE(c.table.any_input);
  Files files = DirectoryFiles(dir);
  EXPECT_EQ(files["Titl1.txt"], BlankTitl1());
  EXPECT_EQ(files["Titl2.txt"], BlankTitl2());
  ASSERT_EQ(test::SplitLines(files["Titl1.txt"]).size(), 28u);
  ASSERT_EQ(test::SplitLines(files["Titl2.txt"]).size(), 15u);
  EXPECT_EQ(test::SplitLines(files["Titl1.txt"])[16], "    0.00");
  // The lookups above add an empty entry for a name that is not there, so it is the content checks
  // that prove both title files exist. The count only shows that nothing else was left behind.
  EXPECT_EQ(files.size(), 3u) << "only X1.TXT and the two title files";
}

// Both ends are included: Numbered(1, 51) ends with L51, the first line beyond the table's 50
// rows.
std::vector<std::string> Numbered(int from, int to) {
  std::vector<std::string> lines;
  for (int i = from; i <= to; ++i) lines.push_back("L" + std::to_string(i));
  return lines;
}

// Checks the loaded cells, not the written lines, because several rows and the whole third column
// never reach an output file.
TEST(TitleFilesTest, LoadTitleTableReadsWholeTrimmedLines) {
  struct Cell {
    int r, c;
    std::string text;
  };
  struct Case {
    const char* what;
    Files inputs;
    std::vector<Cell> cells;  // every other cell must be empty
    bool any_input;
  };
  std::vector<Cell> fifty;
  for (int r = 1; r <= 50; ++r) fifty.push_back({r, 1, "L" + std::to_string(r)});
  const Case cases[] = {
      {"sixty lines: the first 50 are kept", {{"titl01.txt", CrLf(Numbered(1, 60))}}, fifty, true},
      {"exactly 51 lines", {{"titl01.txt", CrLf(Numbered(1, 51))}}, fifty, true},
      {"last line of one byte without a line end is an end mark",
       {{"titl01.txt", "A\r\nB"}},
       {{1, 1, "A"}},
       true},
      {"end mark after the last line end", {{"titl01.txt", "A\r\n\x1A"}}, {{1, 1, "A"}}, true},
      {"a file of one byte gives nothing", {{"titl01.txt", "X"}}, {}, true},
      {"last line of two bytes without a line end is read",
       {{"titl01.txt", "A\r\nBC"}},
       {{1, 1, "A"}, {2, 1, "BC"}},
       true},
      {"blanks at both ends are trimmed", {{"titl01.txt", "  ABC  \r\n"}}, {{1, 1, "ABC"}}, true},
      {"commas and inner blanks are part of the value",
       {{"titl01.txt", " 1, 2 ,\"3\" \r\n"}},
       {{1, 1, "1, 2 ,\"3\""}},
       true},
      {"ideographic spaces are not blanks",
       {{"titl01.txt", Sj("　調査　") + "\r\n"}},
       {{1, 1, Sj("　調査　")}},
       true},
      {"lone LF and lone CR end lines too",
       {{"titl01.txt", "a\nb\rc\r\n"}},
       {{1, 1, "a"}, {2, 1, "b"}, {3, 1, "c"}},
       true},
      {"empty lines keep their row",
       {{"titl01.txt", "a\r\n\r\n  \r\nd\r\n"}},
       {{1, 1, "a"}, {4, 1, "d"}},
       true},
      {"one column per file, names in any case",
       {{"TITL01.TXT", "one\r\n"}, {"Titl02.Txt", "two\r\n"}, {"titl03.txt", "three\r\n"}},
       {{1, 1, "one"}, {1, 2, "two"}, {1, 3, "three"}},
       true},
      {"an empty input adds nothing", {{"titl02.txt", ""}}, {}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScratchDir dir;
    for (const auto& [name, bytes] : k.inputs) dir.Write(name, bytes);
    Conversion c = ConvertTitles(dir);
    ASSERT_TRUE(c.status.ok()) << c.status.ToString();
    EXPECT_EQ(c.table.any_input, k.any_input);
    // Starts with every cell empty, so each cell a case does not list is checked to be empty.
    TitleTable want;
    for (const Cell& cell : k.cells) want.cells[cell.r][cell.c] = cell.text;
    // Row 0 and column 0 are included although lines and files count from 1: an index off by one
    // in the loader would put text there.
    for (int r = 0; r <= TitleTable::kRows; ++r) {
      for (int col = 0; col <= 3; ++col) {
        EXPECT_EQ(c.table.T(r, col), want.T(r, col)) << "T(" << r << ", " << col << ")";
      }
    }
    // Every title input, read or empty, is gone once the data set is converted.
    for (const auto& [name, bytes] : k.inputs) EXPECT_FALSE(dir.Exists(name)) << name;
  }
}

// Each case sets a single cell and names the lines it must produce. The cell is set after the
// point where the loader would trim it, so the value reaches the layout exactly as given.
TEST(TitleFilesTest, LinesFollowTheFixedLayout) {
  struct Case {
    const char* what;
    int r, c;
    std::string value;
    const char* file;
    std::vector<std::pair<size_t, std::string>> lines;  // line number -> content
  };
  // 16 characters of two bytes are 32 bytes, so a wrap at 30 bytes moves just the last character
  // to the second piece.
  const std::string kanji16 = Sj("東京都千代田区霞が関一丁目二番三");
  // Wrapping counts bytes: in 16 bytes, "A" and seven double-byte characters take 15, and the
  // eighth would end at byte 17, so one blank fills the line. Right-justifying counts characters
  // and cuts on the left: 123456.789 becomes "123456.79", nine characters, of which the last seven
  // are "3456.79". The latitude text has 8 characters in 12 bytes, so its four leading blanks show
  // that bytes are not what is counted.
  const Case cases[] = {
      {"short title: piece 2 is an empty line",
       1,
       1,
       "ABC",
       "Titl1.txt",
       {{1, "ABC" + Blanks(57)}, {2, ""}}},
      {"70 characters wrap onto line 2",
       1,
       1,
       std::string(60, 'a') + std::string(10, 'b'),
       "Titl1.txt",
       {{1, std::string(60, 'a')}, {2, std::string(10, 'b') + Blanks(50)}}},
      {"a third piece is dropped",
       17,
       1,
       std::string(50, 'a') + std::string(50, 'b') + "cc",
       "Titl2.txt",
       {{1, std::string(50, 'a')}, {2, std::string(50, 'b')}, {3, Blanks(40)}}},
      {"16 double-byte characters at 30 bytes",
       10,
       1,
       kanji16,
       "Titl1.txt",
       {{6, kanji16.substr(0, 30)}, {7, Sj("三") + Blanks(28)}}},
      {"a double-byte character that does not fit leaves one blank",
       1,
       2,
       "A" + Sj("地点調査ボーリング"),
       "Titl1.txt",
       {{5, "A" + Sj("地点調査ボーリ") + " "}}},
      {"piece 1 only: the rest is dropped",
       22,
       1,
       Sj("ハンドフィード式機械"),
       "Titl1.txt",
       {{21, Sj("ハンドフィード式")}}},
      {"as-is cells keep their length",
       4,
       1,
       std::string(80, 'x'),
       "Titl1.txt",
       {{10, std::string(80, 'x')}}},
      {"right 3 keeps the last characters", 11, 1, "1234", "Titl2.txt", {{5, "234"}}},
      {"right 12 counts characters, not bytes",
       19,
       1,
       Sj("北緯35度41分"),
       "Titl2.txt",
       {{4, Blanks(4) + Sj("北緯35度41分")}}},
      {"right 12 cuts a long Japanese text on the left",
       20,
       1,
       Sj("東経139度41分30.5秒"),
       "Titl2.txt",
       {{15, Sj("139度41分30.5秒")}}},
      {"number with the pattern ###0.00 in 7", 25, 2, "12.5", "Titl2.txt", {{12, "  12.50"}}},
      {"number with the pattern ####0.00 in 8", 19, 2, "-3.14159", "Titl1.txt", {{17, "   -3.14"}}},
      {"a number followed by a unit is its numeric value",
       20,
       2,
       "8.5 m",
       "Titl2.txt",
       {{11, "    8.50"}}},
      {"a text without a number gives 0.00", 23, 2, Sj("不明"), "Titl1.txt", {{19, "    0.00"}}},
      {"halves round away from zero", 26, 2, "0.125", "Titl2.txt", {{13, "   0.13"}}},
      {"a long number keeps its last characters",
       27,
       2,
       "123456.789",
       "Titl2.txt",
       {{14, "3456.79"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScratchDir dir;
    TitleTable table;
    // With the flag set, both files are written without asking whether they already exist.
    table.any_input = true;
    table.cells[k.r][k.c] = k.value;
    std::unique_ptr<DataSet> ds;
    ASSERT_TRUE(DataSet::Open(RealFileSystem(), dir.path(), &ds).ok());
    ASSERT_TRUE(WriteTitleFiles(*ds, table).ok());
    // The files have to be committed before they can be read back from the directory.
    ASSERT_TRUE(ds->Commit(nullptr).ok());
    std::vector<std::string> lines = test::SplitLines(dir.Read(k.file));
    // Must stop the test on a wrong line count, because the loop below indexes by line number
    // without a check of its own.
    ASSERT_EQ(lines.size(), std::string(k.file) == "Titl1.txt" ? 28u : 15u);
    for (const auto& [number, want] : k.lines)
      EXPECT_EQ(lines[number - 1], want) << "line " << number;
  }
}

// A filled title block as the newer release writes it, and the two files the
// older release expects from it, written out line by line.
TEST(TitleFilesTest, FilledTitleBlockGivesBothFilesByteForByte) {
  std::vector<std::string> titl01 = {
      Sj("大川改修工事に伴う地質調査業務委託"),                              // 1
      Sj("ボーリング調査"),                                                  // 2
      "B-1",                                                                 // 3
      "35.6895",                                                             // 4
      "139.6917",                                                            // 5
      "2023/04/12",                                                          // 6
      "2023/04/20",                                                          // 7
      "  " + Sj("株式会社　大川地質") + "  ",                                // 8
      Sj("山田　太郎"),                                                      // 9
      Sj("東京都千代田区霞が関一丁目二番三号地内"),                          // 10
      "12",                                                                  // 11
      "5",                                                                   // 12
      "1234",                                                                // 13
      "1234",                                                                // 14
      "",                                                                    // 15
      "123456",                                                              // 16
      Sj("大川改修工事に伴う地質調査業務委託　第２工区　ボーリング柱状図"),  // 17
      Sj("孔口標高 T.P.+12.35m"),                                            // 18
      Sj("北緯35度41分"),                                                    // 19
      Sj("東経139度41分30.5秒"),                                             // 20
      Sj("ロータリー式"),                                                    // 21
      Sj("ハンドフィード式機械"),                                            // 22
      "YBM-05",                                                              // 23
  };
  // The rows that no layout line takes from this column, 2 to 14, 18, 22 and 24, keep the filler
  // text. If a layout entry pointed at one of them, the word would show up in an output.
  std::vector<std::string> titl02(31, "unused");
  titl02[1 - 1] = "A" + Sj("地点調査ボーリング");
  titl02[15 - 1] = Sj("砂礫");
  titl02[16 - 1] = Sj("粘土質シルト");
  titl02[17 - 1] = Sj("2023年4月12日");
  titl02[19 - 1] = "15.25";
  titl02[20 - 1] = "8.5 m";
  titl02[21 - 1] = Sj("2023年4月20日");
  titl02[23 - 1] = "-1.5";
  titl02[25 - 1] = "12.5";
  // An empty number cell in an otherwise filled block: it must be written as 0.00, not left blank.
  titl02[26 - 1] = "";
  titl02[27 - 1] = "1234.567";
  titl02[28 - 1] = Sj("標準貫入試験");
  titl02[29 - 1] = Sj("現場透水試験");
  titl02[30 - 1] = Sj("孔内水平載荷試験");
  titl02[31 - 1] = Sj("備考：なし");

  ScratchDir dir;
  dir.Write("titl01.txt", CrLf(titl01));
  dir.Write("titl02.txt", CrLf(titl02));
  // No layout line takes column 3, so this file is read and consumed but none of its text may
  // appear in the outputs.
  dir.Write("titl03.txt", CrLf({"nothing", "of this", "is written"}));
  Conversion c = ConvertTitles(dir);
  ASSERT_TRUE(c.status.ok()) << c.status.ToString();

  const std::string titl1 = CrLf({
      Sj("大川改修工事に伴う地質調査業務委託") + Blanks(26),  // 1: 34 bytes
      "",                                                     // 2
      "B-1" + Blanks(17),                                     // 3
      Sj("ボーリング調査") + Blanks(46),                      // 4
      "A" + Sj("地点調査ボーリ") + Blanks(1),                 // 5: 15 bytes
      Sj("東京都千代田区霞が関一丁目二番"),                   // 6: 30 bytes
      Sj("三号地内") + Blanks(22),                            // 7
      Blanks(5),                                              // 8
      Blanks(5),                                              // 9
      "35.6895",                                              // 10
      "139.6917",                                             // 11
      "2023/04/12",                                           // 12
      "2023/04/20",                                           // 13
      Sj("株式会社　大川地質"),                               // 14
      Sj("山田　太郎"),                                       // 15
      Sj("2023年4月12日"),                                    // 16
      "   15.25",                                             // 17
      Sj("2023年4月20日"),                                    // 18
      "   -1.50",                                             // 19
      Sj("ロータリー式") + Blanks(4),                         // 20
      Sj("ハンドフィード式"),                                 // 21
      Sj("粘土質シルト") + Blanks(4),                         // 22
      Sj("砂礫") + Blanks(12),                                // 23
      Sj("標準貫入試験") + Blanks(12),                        // 24
      Sj("現場透水試験") + Blanks(12),                        // 25
      Sj("孔内水平載荷試験") + Blanks(8),                     // 26
      Sj("備考：なし"),                                       // 27
      "YBM-05" + Blanks(10),                                  // 28
  });
  // The wrap cuts at 50 bytes, here after 25 double-byte characters and in the middle of a word.
  // Input rows 13 and 14 hold the same "1234": width 5 gives " 1234", width 3 keeps "234".
  const std::string titl2 = CrLf({
      Sj("大川改修工事に伴う地質調査業務委託　第２工区　ボー"),  // 1: 50 bytes
      Sj("リング柱状図") + Blanks(38),                           // 2
      Sj("孔口標高 T.P.+12.35m") + Blanks(20),                   // 3
      Blanks(4) + Sj("北緯35度41分"),                            // 4
      " 12",                                                     // 5
      "  5",                                                     // 6
      " 1234",                                                   // 7
      "234",                                                     // 8
      Blanks(3),                                                 // 9
      "23456",                                                   // 10
      "    8.50",                                                // 11
      "  12.50",                                                 // 12
      "   0.00",                                                 // 13
      "1234.57",                                                 // 14
      Sj("139度41分30.5秒"),                                     // 15
  });
  Files files = DirectoryFiles(dir);
  EXPECT_EQ(files, (Files{{"Titl1.txt", titl1}, {"Titl2.txt", titl2}}))
      << "both outputs written, the three inputs consumed";
  // Line by line, so that a difference shows where it is.
  std::vector<std::string> got1 = test::SplitLines(files["Titl1.txt"]),
                           want1 = test::SplitLines(titl1);
  // Stops at the shorter of the two, so a wrong line count cannot run past the end; the comparison
  // of the whole files above reports that case.
  for (size_t i = 0; i < std::min(got1.size(), want1.size()); ++i) {
    EXPECT_EQ(got1[i], want1[i]) << "Titl1.txt line " << i + 1;
  }
  std::vector<std::string> got2 = test::SplitLines(files["Titl2.txt"]),
                           want2 = test::SplitLines(titl2);
  for (size_t i = 0; i < std::min(got2.size(), want2.size()); ++i) {
    EXPECT_EQ(got2[i], want2[i]) << "Titl2.txt line " << i + 1;
  }
}

TEST(TitleFilesTest, ConvertingAgainKeepsTheTitleFilesOfTheFirstConversion) {
  ScratchDir dir;
  dir.Write("titl01.txt", CrLf({Sj("大川改修工事")}));
  dir.Write("titl02.txt", CrLf(std::vector<std::string>(25, "7")));
  ASSERT_TRUE(ConvertTitles(dir).status.ok());
  const Files first = DirectoryFiles(dir);
  ASSERT_EQ(first.size(), 2u);
  // Both files must differ from the blank layout, or a second run that overwrote them with blanks
  // would go unnoticed.
  ASSERT_NE(first.at("Titl1.txt"), BlankTitl1());
  ASSERT_NE(first.at("Titl2.txt"), BlankTitl2());

  // The first commit consumed the inputs, so this run finds none, leaves any_input false and skips
  // both files because they exist.
  Conversion again = ConvertTitles(dir);
  ASSERT_TRUE(again.status.ok()) << again.status.ToString();
  EXPECT_EQ(DirectoryFiles(dir), first);
}

// Whether to keep or write is decided for each file separately. Existence alone counts: an empty
// title file is kept, and a name in other letter case is found as the same file and not renamed.
TEST(TitleFilesTest, WithoutTitleInputsOnlyMissingTitleFilesAreWritten) {
  struct Case {
    const char* what;
    Files before;
    Files after;
  };
  const Case cases[] = {
      {"Titl2.txt missing",
       {{"Titl1.txt", "kept\r\n"}},
       {{"Titl1.txt", "kept\r\n"}, {"Titl2.txt", BlankTitl2()}}},
      {"names in other letter case are kept as they are",
       {{"TITL1.TXT", "one\r\n"}, {"titl2.TXT", "two\r\n"}},
       {{"TITL1.TXT", "one\r\n"}, {"titl2.TXT", "two\r\n"}}},
      {"an existing title file is kept even when it is empty",
       {{"Titl1.txt", ""}, {"Titl2.txt", "two\r\n"}},
       {{"Titl1.txt", ""}, {"Titl2.txt", "two\r\n"}}},
      {"an empty title input is no title block",
       {{"Titl1.txt", "one\r\n"}, {"titl01.txt", ""}},
       {{"Titl1.txt", "one\r\n"}, {"Titl2.txt", BlankTitl2()}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScratchDir dir;
    for (const auto& [name, bytes] : k.before) dir.Write(name, bytes);
    Conversion c = ConvertTitles(dir);
    ASSERT_TRUE(c.status.ok()) << c.status.ToString();
    EXPECT_EQ(DirectoryFiles(dir), k.after);
  }
}

TEST(TitleFilesTest, TitleInputsReplaceEarlierTitleFiles) {
  ScratchDir dir;
  dir.Write("TITL1.TXT", "old\r\n");
  dir.Write("Titl2.txt", "old\r\n");
  dir.Write("titl01.txt", "ABC\r\n");
  ASSERT_TRUE(ConvertTitles(dir).status.ok());
  Files files = DirectoryFiles(dir);
  ASSERT_EQ(files.size(), 2u) << "the upper-case variant is replaced, titl01.txt consumed";
  std::vector<std::string> lines = test::SplitLines(files["Titl1.txt"]);
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[0], "ABC" + Blanks(57));
  EXPECT_EQ(files["Titl2.txt"], BlankTitl2());
}

TEST(TitleFilesTest, AbandonedDataSetKeepsItsTitleInputs) {
  ScratchDir dir;
  dir.Write("titl01.txt", "ABC\r\n");
  dir.Write("titl02.txt", "12.5\r\n");
  dir.Write("titl03.txt", "");
  Conversion c = ConvertTitles(dir, RealFileSystem(), /*commit=*/false);
  ASSERT_TRUE(c.status.ok()) << c.status.ToString();
  // Shows that the inputs really were read, so the unchanged directory below is due to the commit
  // that was left out and not to a load that did nothing.
  EXPECT_EQ(c.table.T(1, 1), "ABC");
  // Every input, the empty one too, waits for the commit, and no output or
  // temporary file is left.
  EXPECT_EQ(DirectoryFiles(dir),
            (Files{{"titl01.txt", "ABC\r\n"}, {"titl02.txt", "12.5\r\n"}, {"titl03.txt", ""}}));
}

// The second input fails after the first has been read and marked for deletion. The marking takes
// effect only at the commit, which is never reached, so titl01.txt must survive as well.
TEST(TitleFilesTest, UnreadableTitleInputFailsAndIsKept) {
  using Op = test::FaultyFileSystem::Op;
  // A file that cannot be opened and one that opens but cannot be read must end the same way: an
  // error, no outputs and both inputs unchanged.
  for (Op op : {Op::kOpen, Op::kRead}) {
    SCOPED_TRACE(static_cast<int>(op));
    ScratchDir dir;
    dir.Write("titl01.txt", "A\r\n");
    dir.Write("titl02.txt", "B\r\n");
    test::FaultyFileSystem fs(RealFileSystem());
    fs.FailPath(op, "titl02.txt");
    Conversion c = ConvertTitles(dir, &fs);
    EXPECT_FALSE(c.status.ok());
    // The error has to carry the full path of the file that failed, not that of the input read
    // before it.
    EXPECT_EQ(c.status.file(), dir.Path("titl02.txt"));
    EXPECT_EQ(DirectoryFiles(dir), (Files{{"titl01.txt", "A\r\n"}, {"titl02.txt", "B\r\n"}}));
  }
}

}  // namespace
}  // namespace ver4
