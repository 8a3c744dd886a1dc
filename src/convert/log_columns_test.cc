/*
 * Runs the log column steps on small inputs built in the tests and compares the exact text or the
 * whole set of files that comes out. Record makes one input record from a map of field numbers to
 * texts, RunStep converts a set of named files and returns the status with the files left
 * afterwards, and Lines gives the expected text. The first tests take the steps one by one, mainly
 * through tables of cases. The LogColumnsTest group loops over kSteps for the behaviour the six
 * steps share, so a new step is covered there only once it is in that table.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "convert/steps.h"
#include "masters/konnyu_table.h"
#include "testing/faulty_file_system.h"
#include "testing/files.h"
#include "testing/step_runner.h"

namespace ver4 {
namespace {

using test::ExpectFailsOnUnreadableInput;
using test::ExpectSkippedWithoutInput;
using test::Files;
using test::FileText;
using test::Lines;
using test::Record;
using test::RunStep;
using test::ScratchDir;
using test::Sj;
using test::StepFn;

// Repeats the bytes of `text`. Japanese text is repeated first and converted by Sj afterwards, so
// `n` counts characters and not Shift-JIS bytes: 21 times "粘" is 21 characters but 42 bytes.
std::string Repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

std::string Blanks(size_t n) { return std::string(n, ' '); }

// A context whose KonnyuTable holds the given KONNYU.TXT.
class KonnyuContext {
 public:
  // The loader is given the folder and not a single file, so the three other files get one plain
  // record each and only the content of KONNYU.TXT is left to the caller.
  explicit KonnyuContext(const std::string& konnyu) : ctx_(RealFileSystem()) {
    const std::string sound = "1,A,,,,\r\n";
    dir_.Write("KISHITU.TXT", sound);
    dir_.Write("SHITU.TXT", sound);
    dir_.Write("MAJIRI.TXT", sound);
    dir_.Write("KONNYU.TXT", konnyu);
    Status s = LoadKonnyuTable(RealFileSystem(), dir_.Path(""), &ctx_.konnyu);
    // EXPECT and not ASSERT, because a fatal gtest assertion returns from its function and cannot
    // be used in a constructor. After a failed load the test therefore goes on, and its cases may
    // fail as well.
    EXPECT_TRUE(s.ok()) << s.ToString();
  }
  // The pointer leads into this object, so the KonnyuContext has to outlive the RunStep calls that
  // use it.
  ConvertContext* get() { return &ctx_; }

 private:
  ScratchDir dir_;
  ConvertContext ctx_;
};

// KonnyuCode puts "00" before the code and keeps the last two characters: 7 becomes "007" and then
// "07", 123 becomes "00123" and then "23".
TEST(ConvertX4Test, KonnyuCodes) {
  KonnyuContext ctx("7,SILT,,,,\r\n12," + Sj("礫") + ",,,,\r\n5,DUP,,,,\r\n9,DUP,,,,\r\n" +
                    "123,BIG,,,,\r\n");
  struct Case {
    std::string key, name, line;
  };
  // The depth here is field 2 as text, only justified in 7 and not formatted: "2.50" keeps its
  // zero, an empty key gives seven blanks, and "123456789" loses its first two characters.
  const std::vector<Case> cases = {
      {"2.50", "SILT", "  1,   2.50,   0.00,07"},
      {"1.00", Sj("礫"), "  1,   1.00,   0.00,12"},
      {"1.00", "DUP", "  1,   1.00,   0.00,05"},        // the first of two equal names
      {"1.00", "BIG", "  1,   1.00,   0.00,23"},        // the last two digits
      {"1.00", "CLAY", "  1,   1.00,   0.00,oo"},       // not in the table
      {"1.00", "silt", "  1,   1.00,   0.00,oo"},       // letter case counts
      {"1.00", "\"SILT \"", "  1,   1.00,   0.00,oo"},  // compared as read, not trimmed
      {"", "", "  1,       ,   0.00,oo"},
      {"123456789", "SILT", "  1,3456789,   0.00,07"},
  };
  // The step counts records in a local variable, so each run starts again at "  1".
  for (const Case& c : cases) {
    auto r = RunStep(ConvertX4, {{"X4.TXT", Record(5, {{2, c.key}, {5, c.name}})}}, ctx.get());
    ASSERT_TRUE(r.status.ok()) << r.status.ToString();
    EXPECT_EQ(FileText(r.files, "N4.txt"), Lines({c.line})) << c.name;
  }
}

// No context is passed, so no KONNYU.TXT has been loaded by this test. The empty name in the first
// record must give "oo" too, just like a name that is filled in.
TEST(ConvertX4Test, EmptyTableNeverMatches) {
  auto r = RunStep(
      ConvertX4, {{"X4.TXT", Record(5, {{2, "1"}, {5, ""}}) + Record(5, {{2, "2"}, {5, "SILT"}})}});
  ASSERT_TRUE(r.status.ok()) << r.status.ToString();
  EXPECT_EQ(FileText(r.files, "N4.txt"),
            Lines({"  1,      1,   0.00,oo", "  2,      2,   0.00,oo"}));
}

TEST(ConvertX11Test, Columns) {
  struct Case {
    const char* name;
    std::string f2, f3, f5, line;
  };
  const std::vector<Case> cases = {
      {"plain", "1.5", "7", "abc", "  1,   1.50,  7,abc" + Blanks(17)},
      {"rounded, zero gives no digit", "2.675", "0", "x", "  1,   2.68,   ,x" + Blanks(19)},
      {"halves away from zero", "-0.005", "12.5", "", "  1,  -0.01, 13," + Blanks(20)},
      {"long numbers keep their last characters", "12345.678", "1234", "",
       "  1,2345.68,234," + Blanks(20)},
      {"empty fields", "", "", "", "  1,       ,   ," + Blanks(20)},
      {"texts that are not numbers stay", "abc", "x1", "", "  1,    abc, x1," + Blanks(20)},
      {"text cut after 20 characters", "1", "1", "ABCDEFGHIJKLMNOPQRSTUVWXY",
       "  1,   1.00,  1,ABCDEFGHIJKLMNOPQRST"},
      {"20 Japanese characters fill the field", "1", "1", Sj(Repeat("粘", 21)),
       "  1,   1.00,  1," + Sj(Repeat("粘", 20))},
      {"Japanese text padded by characters", "1", "1", Sj("砂質土"),
       "  1,   1.00,  1," + Sj("砂質土") + Blanks(17)},
  };
  for (const Case& c : cases) {
    auto r = RunStep(ConvertX11, {{"X11.TXT", Record(5, {{2, c.f2}, {3, c.f3}, {5, c.f5}})}});
    ASSERT_TRUE(r.status.ok()) << r.status.ToString();
    EXPECT_EQ(FileText(r.files, "N11.txt"), Lines({c.line})) << c.name;
  }
}

// Both files take their head from the same record number, so line n of one belongs to line n of
// the other. Fields 3 and 5 are cut or padded to six characters and keep a leading blank (" a"),
// while field 7 loses its outer blanks but not the ones inside.
TEST(ConvertX3Test, TwoFilesWithTheSameNumber) {
  const std::string x3 =
      Record(7, {{2, "1.20"}, {3, "ABCDEFGH"}, {5, "ab"}, {7, "\"  x  y  \""}}) +
      Record(7, {{2, "2.5"}, {3, Sj("砂礫混じり粘土")}, {5, "\" a\""}, {7, ""}}) +
      Record(7, {{2, "3"}, {3, ""}, {5, ""}, {7, Sj("　全角")}});
  auto r = RunStep(ConvertX3, {{"X3.TXT", x3}});
  ASSERT_TRUE(r.status.ok()) << r.status.ToString();
  EXPECT_EQ(FileText(r.files, "N3.txt"),
            Lines({"  1,   1.20,ABCDEF,ab    ", "  2,    2.5," + Sj("砂礫混じり粘") + ", a    ",
                   "  3,      3,      ,      "}));
  // The ideographic space is not a blank.
  EXPECT_EQ(FileText(r.files, "N3_1.txt"),
            Lines({"  1,   1.20,x  y", "  2,    2.5,", "  3,      3," + Sj("　全角")}));
}

// X12 and X120 differ only in their file names.
struct TextStep {
  StepFn step;
  const char* input;
  const char* output;
};
const std::vector<TextStep> kTextSteps = {{ConvertX12, "X12.TXT", "N12.txt"},
                                          {ConvertX120, "X120.TXT", "G101.txt"}};

std::string Quoted(const std::string& piece) { return "\"" + piece + "\""; }

// Width is counted in bytes here, not in characters as in X11. In the last case "a" and 14
// double-byte characters make 29 bytes; the next character would need bytes 30 and 31, so it moves
// to the second line and one blank fills the first. An empty text still gives one line, which
// keeps the depth.
TEST(ConvertX12Test, EveryPieceIsANumberedLine) {
  struct Case {
    const char* name;
    std::string f2, f3;
    std::vector<std::string> lines;
  };
  // 26 letters and 5 digits, one byte more than a line holds, so the "4" ends up alone on the
  // second line.
  const std::string a31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
  const std::vector<Case> cases = {
      {"short text", "1.5", "abc", {"  1,   1.50," + Quoted("abc" + Blanks(27))}},
      {"empty text", "", "", {"  1,       ," + Quoted(Blanks(30))}},
      {"31 characters",
       "12.345",
       a31,
       {"  1,  12.35," + Quoted(a31.substr(0, 30)), "  2,       ," + Quoted("4" + Blanks(29))}},
      {"blanks around the text are not kept",
       "1",
       "\"   abc   \"",
       {"  1,   1.00," + Quoted("abc" + Blanks(27))}},
      {"16 Japanese characters",
       "1",
       Sj(Repeat("砂", 16)),
       {"  1,   1.00," + Quoted(Sj(Repeat("砂", 15))),
        "  2,       ," + Quoted(Sj("砂") + Blanks(28))}},
      {"a double-byte character is never split",
       "1",
       "a" + Sj(Repeat("砂", 15)),
       {"  1,   1.00," + Quoted("a" + Sj(Repeat("砂", 14)) + " "),
        "  2,       ," + Quoted(Sj("砂") + Blanks(28))}},
  };
  // Both steps run the same table, so a change meant for only one of them shows up here as a
  // failure of that one.
  for (const TextStep& s : kTextSteps) {
    for (const Case& c : cases) {
      auto r = RunStep(s.step, {{s.input, Record(3, {{2, c.f2}, {3, c.f3}})}});
      ASSERT_TRUE(r.status.ok()) << r.status.ToString();
      EXPECT_EQ(FileText(r.files, s.output), Lines(c.lines)) << s.input << ": " << c.name;
    }
  }
}

TEST(ConvertX12Test, NumbersRunOnAcrossRecordsAndPieces) {
  // Eleven pieces: every one is written.
  const std::string long_text = Repeat("0123456789", 30) + "X";
  std::vector<std::string> lines;
  // The first ten pieces fill their 30 bytes exactly. Only piece 1 has the depth; the others have
  // seven blanks in its place.
  for (int i = 1; i <= 10; ++i) {
    const std::string number = i < 10 ? "  " + std::to_string(i) : " 10";
    lines.push_back(number + (i == 1 ? ",   1.00," : ",       ,") +
                    Quoted(Repeat("0123456789", 3)));
  }
  lines.push_back(" 11,       ," + Quoted("X" + Blanks(29)));
  // The number runs on from the pieces of the first record, but the depth is back, since each
  // record starts with a first line of its own.
  lines.push_back(" 12,   2.00," + Quoted("b" + Blanks(29)));
  for (const TextStep& s : kTextSteps) {
    auto r = RunStep(s.step, {{s.input, Record(3, {{2, "1"}, {3, long_text}}) +
                                            Record(3, {{2, "2"}, {3, "b"}})}});
    ASSERT_TRUE(r.status.ok()) << r.status.ToString();
    EXPECT_EQ(FileText(r.files, s.output), Lines(lines)) << s.input;
  }
}

// Fields 1 and 4 are not written, so their "9" and "99" must not turn up. The others lose trailing
// blanks before they are justified in 3: "1 " gives "  1", not " 1 ", and "1234" gives "234".
// Width counts characters, so "砂" gets two blanks. The second record shows that missing values
// still give all eight columns.
TEST(ConvertX5Test, ValuesWithoutTrailingBlanksInThree) {
  const std::string x5 = Record(11, {{1, "9"},
                                     {2, "1.00"},
                                     {3, "\"1 \""},
                                     {4, "99"},
                                     {5, "1234"},
                                     {6, "\" 2\""},
                                     {7, ""},
                                     {8, Sj("砂")},
                                     {9, "12"},
                                     {10, "\"   \""},
                                     {11, "7"}}) +
                         Record(11, {{2, "2"}});
  auto r = RunStep(ConvertX5, {{"X5.TXT", x5}});
  ASSERT_TRUE(r.status.ok()) << r.status.ToString();
  EXPECT_EQ(FileText(r.files, "N5.txt"),
            Lines({"  1,   1.00,  1,234,  2,   ,  " + Sj("砂") + ", 12,   ,  7",
                   "  2,      2,   ,   ,   ,   ,   ,   ,   ,   "}));
}

// The whole set of files is compared, so a header left behind or an extra output fails the case as
// well. X5.TXT itself stays after a conversion, while a header that was copied goes.
TEST(ConvertX5Test, HeaderFilesMoveOnlyWithTheirData) {
  const std::string x5 = Record(11, {{2, "1"}});
  const std::string n5 = Lines({"  1,      1,   ,   ,   ,   ,   ,   ,   ,   "});
  const std::string hed = "H\x81\x40\r\nx";  // any bytes, copied as they are
  struct Case {
    const char* name;
    Files before, after;
  };
  const std::vector<Case> cases = {
      {"both headers move",
       {{"X5.TXT", x5}, {"X5.hed", hed}, {"X5.hd2", "2"}, {"N5.hed", "old"}},
       {{"X5.TXT", x5}, {"N5.txt", n5}, {"N5.hed", hed}, {"N5.hd2", "2"}}},
      {"header names in any letter case",
       {{"X5.TXT", x5}, {"x5.HED", hed}},
       {{"X5.TXT", x5}, {"N5.txt", n5}, {"N5.hed", hed}}},
      {"an empty header stays, and so does the earlier copy",
       {{"X5.TXT", x5}, {"X5.hed", ""}, {"X5.hd2", "2"}, {"N5.hed", "old"}},
       {{"X5.TXT", x5}, {"X5.hed", ""}, {"N5.txt", n5}, {"N5.hed", "old"}, {"N5.hd2", "2"}}},
      {"without X5.TXT nothing moves",
       {{"X5.hed", hed}, {"X5.hd2", "2"}},
       {{"X5.hed", hed}, {"X5.hd2", "2"}}},
      {"an empty X5.TXT goes and the headers stay",
       {{"X5.TXT", ""}, {"X5.hed", hed}, {"X5.hd2", "2"}},
       {{"X5.hed", hed}, {"X5.hd2", "2"}}},
  };
  for (const Case& c : cases) {
    auto r = RunStep(ConvertX5, c.before);
    ASSERT_TRUE(r.status.ok()) << r.status.ToString();
    EXPECT_EQ(r.files, c.after) << c.name;
  }
}

// X5.hd2 is the last file the step handles: N5.txt has been filled and X5.hed copied and marked
// for removal before the read fails. Finding the files unchanged proves that none of this takes
// effect unless the whole step succeeds.
TEST(ConvertX5Test, UnreadableHeaderFailsAndKeepsEverything) {
  test::FaultyFileSystem fs(RealFileSystem());
  fs.FailPath(test::FaultyFileSystem::Op::kRead, "X5.hd2");
  ConvertContext ctx(&fs);
  const Files before = {{"X5.TXT", Record(11, {{2, "1"}})}, {"X5.hed", "h"}, {"X5.hd2", "2"}};
  auto r = RunStep(ConvertX5, before, &ctx);
  EXPECT_FALSE(r.status.ok());
  EXPECT_NE(r.status.file().find("X5.hd2"), std::string::npos) << r.status.ToString();
  EXPECT_EQ(r.files, before);
}

// What every step of this file shares.
struct Step {
  StepFn step;
  const char* input;
  // Has to equal the field count the step passes to RunRecordStep, because the tests build their
  // records with this many fields.
  int fields;
  std::vector<std::string> outputs;
};
const std::vector<Step> kSteps = {
    {ConvertX4, "X4.TXT", 5, {"N4.txt"}},
    {ConvertX11, "X11.TXT", 5, {"N11.txt"}},
    {ConvertX3, "X3.TXT", 7, {"N3.txt", "N3_1.txt"}},
    {ConvertX12, "X12.TXT", 3, {"N12.txt"}},
    {ConvertX120, "X120.TXT", 3, {"G101.txt"}},
    {ConvertX5, "X5.TXT", 11, {"N5.txt"}},
};

// Line i holds number i + 1, so 1000 shows as "000" and 1001 as "001". X12 and X120 fit the same
// check because an empty text gives exactly one line for a record.
TEST(LogColumnsTest, NumbersKeepTheirLastThreeCharacters) {
  for (const Step& s : kSteps) {
    std::string input;
    for (int i = 0; i < 1001; ++i) input += Record(s.fields, {{2, "1"}});
    auto r = RunStep(s.step, {{s.input, input}});
    ASSERT_TRUE(r.status.ok()) << r.status.ToString();
    for (const std::string& name : s.outputs) {
      const std::vector<std::string> lines = test::SplitLines(FileText(r.files, name));
      ASSERT_EQ(lines.size(), 1001u) << name;
      EXPECT_EQ(lines[0].substr(0, 4), "  1,") << name;
      EXPECT_EQ(lines[98].substr(0, 4), " 99,") << name;
      EXPECT_EQ(lines[998].substr(0, 4), "999,") << name;
      EXPECT_EQ(lines[999].substr(0, 4), "000,") << name;
      EXPECT_EQ(lines[1000].substr(0, 4), "001,") << name;
    }
  }
}

TEST(LogColumnsTest, MissingOrEmptyInputCreatesNothing) {
  for (const Step& s : kSteps) ExpectSkippedWithoutInput(s.step, s.input, s.outputs);
}

TEST(LogColumnsTest, InputFoundWhateverItsLetterCase) {
  for (const Step& s : kSteps) {
    std::string lower = s.input;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto r = RunStep(s.step, {{lower, Record(s.fields, {{2, "1"}})}});
    ASSERT_TRUE(r.status.ok()) << r.status.ToString();
    for (const std::string& name : s.outputs) {
      EXPECT_EQ(FileText(r.files, name).substr(0, 4), "  1,") << name;
    }
  }
}

TEST(LogColumnsTest, UnreadableInputFailsAndLeavesNoOutput) {
  for (const Step& s : kSteps) {
    ExpectFailsOnUnreadableInput(s.step, s.input, s.fields, s.outputs);
  }
}

}  // namespace
}  // namespace ver4
