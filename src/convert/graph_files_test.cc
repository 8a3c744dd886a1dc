/*
 * Runs the conversion steps for R30 to R35, R41, X14, R72, R13, K100 and L202 on small made-up
 * data sets and compares the folder that results with the expected one. Tests of a single line go
 * through CheckLines, which builds one record and compares the whole output file. Tests about
 * which files appear, stay or go compare the complete file map that RunStep returns, or look up
 * names in it. Failures are provoked with a FaultyFileSystem handed in through the ConvertContext.
 * The rules that the record steps share are checked by looping over the kSteps table, so a new
 * record step needs a row there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "convert/steps.h"
#include "testing/faulty_file_system.h"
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
using test::Sj;
using test::StepFn;
using Op = test::FaultyFileSystem::Op;

// Repeats whole strings, so a double-byte character is never split; a count of 0 or less gives an
// empty string.
std::string Repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

std::string Blanks(size_t n) { return std::string(n, ' '); }

// One record of `fields` in, the line it gives out.
struct LineCase {
  const char* name;
  // Keyed by field number, counted from 1. A field left out is empty, and a value written with
  // escaped quotes reaches the step without them but with its outer blanks intact.
  std::map<int, std::string> fields;
  // Without its line end, which Lines adds.
  std::string line;
};

// Every case is a run of its own with a single record, so each expected line starts with number 1.
// The comparison takes in the whole output, so a surplus line fails too. The ASSERT leaves this
// helper but not the calling test.
void CheckLines(StepFn step, const char* input, int fields, const char* output,
                const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    auto r = RunStep(step, {{input, Record(fields, c.fields)}});
    ASSERT_TRUE(r.status.ok()) << r.status.ToString();
    EXPECT_EQ(FileText(r.files, output), Lines({c.line})) << input << ": " << c.name;
  }
}

// Fields 3 and 5 are right-trimmed and then right-justified in 2 characters, which pads on the
// left or keeps the end: " 2  " becomes " 2", and "123" becomes "23". Width is counted in
// characters, so two double-byte ones fill the column with four bytes.
TEST(ConvertR30GroupTest, Lines) {
  CheckLines(
      ConvertR30Group, "R30.TXT", 6, "G30.txt",
      {
          {"plain", {{2, "1.00"}, {3, "1"}, {5, "2"}}, "  1,   1.00, 1, 2"},
          {"trailing blanks go, leading ones stay",
           {{2, "1"}, {3, "\"1 \""}, {5, "\" 2  \""}},
           "  1,      1, 1, 2"},
          {"the last two characters", {{2, "1"}, {3, "123"}, {5, "\" 1\""}}, "  1,      1,23, 1"},
          {"empty fields", {{2, ""}}, "  1,       ,  ,  "},
          {"Japanese counts one",
           {{2, "1"}, {3, Sj("砂")}, {5, Sj("砂礫土")}},
           "  1,      1, " + Sj("砂") + "," + Sj("礫土")},
      });
}

// Inputs of the group that are missing are passed over without an error, and the record number
// starts again with each file: both G32.txt and G35.txt begin at 1. The lower-case r35.txt shows
// that inputs are found whatever their letter case.
TEST(ConvertR30GroupTest, OnlyThePresentFilesEachNumberedFromOne) {
  const std::string two = Record(6, {{2, "1"}, {3, "3"}}) + Record(6, {{2, "2"}, {5, "5"}});
  const Files before = {
      {"R32.TXT", two}, {"r35.txt", Record(6, {{2, "9"}})}, {"R33.TXT", ""}, {"G33.txt", "old"}};
  // The empty R33.TXT is gone, yet the old G33.txt stays, because an empty input starts no output
  // that could replace it.
  const Files after = {{"R32.TXT", two},
                       {"r35.txt", Record(6, {{2, "9"}})},
                       {"G33.txt", "old"},
                       {"G32.txt", Lines({"  1,      1, 3,  ", "  2,      2,  , 5"})},
                       {"G35.txt", Lines({"  1,      9,  ,  "})}};
  auto r = RunStep(ConvertR30Group, before);
  ASSERT_TRUE(r.status.ok()) << r.status.ToString();
  EXPECT_EQ(r.files, after);

  // G35.txt is started before G32.txt: the first output created is G35.txt.
  test::FaultyFileSystem fs(RealFileSystem());
  fs.FailNth(Op::kCreate, 1);
  ConvertContext ctx(&fs);
  auto failed = RunStep(ConvertR30Group, before, &ctx);
  EXPECT_FALSE(failed.status.ok());
  EXPECT_NE(failed.status.file().find("G35.txt"), std::string::npos) << failed.status.ToString();
  // The step returns at its first failing file, before R32.TXT and R33.TXT are reached, so even
  // the empty R33.TXT is still there.
  EXPECT_EQ(failed.files, before);
}

TEST(ConvertR41Test, SecondaryFilesTakeTheRecordNumber) {
  const std::string r41 =
      Record(11, {{2, "1.00"}, {3, "1"}, {4, "22"}, {5, "4444"}}) +
      Record(11, {{2, "2.00"}, {9, "5"}}) +
      Record(11, {{2, "3.00"}, {7, "\" \""}}) +  // a blank field is not empty
      Record(11, {{2, "4.00"}, {3, "\" 1 \""}, {6, "6"}, {8, "8"}, {11, Sj("砂")}});
  auto r = RunStep(ConvertR41, {{"R41.TXT", r41}});
  ASSERT_TRUE(r.status.ok()) << r.status.ToString();
  // Fields are justified in 3 as read, without trimming: "4444" keeps "444", and " 1 " already
  // fills its column.
  EXPECT_EQ(FileText(r.files, "G41.txt"),
            Lines({"  1,   1.00,  1, 22,444", "  2,   2.00,   ,   ,   ", "  3,   3.00,   ,   ,   ",
                   "  4,   4.00, 1 ,   ,   "}));
  EXPECT_EQ(FileText(r.files, "G41A.txt"),
            Lines({"  2,   2.00,   ,  5,   ,   ", "  4,   4.00,  8,   ,   ,  " + Sj("砂")}));
  EXPECT_EQ(FileText(r.files, "G41B.txt"), Lines({"  3,   3.00,   ,   ", "  4,   4.00,  6,   "}));
}

// An earlier secondary file goes whenever the step ran and put nothing into it, whatever the
// letter case of its name. The input "x" is too short to hold a record but is not empty, so the
// step runs and leaves an empty G41.txt. With R41.TXT missing the step did not run, and the old
// files must stay.
TEST(ConvertR41Test, EmptySecondaryFilesDoNotRemain) {
  const std::string only_a = Record(11, {{2, "1"}, {10, "x"}});
  const std::string only_b = Record(11, {{2, "1"}, {6, "x"}});
  const std::string neither = Record(11, {{2, "1"}, {3, "3"}, {4, "4"}, {5, "5"}});
  struct Case {
    const char* name;
    Files before, after;
  };
  const std::vector<Case> cases = {
      {"no secondary fields; earlier files go too",
       {{"R41.TXT", neither}, {"G41A.txt", "old"}, {"g41b.TXT", "old"}},
       {{"R41.TXT", neither}, {"G41.txt", Lines({"  1,      1,  3,  4,  5"})}}},
      {"only G41A.txt",
       {{"R41.TXT", only_a}, {"G41B.txt", "old"}},
       {{"R41.TXT", only_a},
        {"G41.txt", Lines({"  1,      1,   ,   ,   "})},
        {"G41A.txt", Lines({"  1,      1,   ,   ,  x,   "})}}},
      {"only G41B.txt",
       {{"R41.TXT", only_b}, {"G41A.txt", "old"}},
       {{"R41.TXT", only_b},
        {"G41.txt", Lines({"  1,      1,   ,   ,   "})},
        {"G41B.txt", Lines({"  1,      1,  x,   "})}}},
      {"content but no record",
       {{"R41.TXT", "x"}, {"G41A.txt", "old"}, {"G41B.txt", "old"}},
       {{"R41.TXT", "x"}, {"G41.txt", ""}}},
      {"missing input: nothing changes",
       {{"G41.txt", "old"}, {"G41A.txt", "old"}, {"G41B.txt", "old"}},
       {{"G41.txt", "old"}, {"G41A.txt", "old"}, {"G41B.txt", "old"}}},
  };
  for (const Case& c : cases) {
    auto r = RunStep(ConvertR41, c.before);
    ASSERT_TRUE(r.status.ok()) << r.status.ToString();
    EXPECT_EQ(r.files, c.after) << c.name;
  }
}

// A secondary file that nothing goes into is never made, not even as a
// temporary file: where it could not be made the step succeeds all the
// same, and its earlier file still goes. One that gets a line is made, and
// a failure to make it fails the step.
TEST(ConvertR41Test, SecondaryFilesAreMadeOnlyForTheirFirstLine) {
  // Field 10 lies in the range 8 to 11 that feeds G41A.txt; field 3 goes to G41.txt alone.
  const std::string only_a = Record(11, {{2, "1"}, {10, "x"}});
  const std::string neither = Record(11, {{2, "1"}, {3, "3"}});
  struct Case {
    const char* name;
    std::string r41;
    const char* refused;  // a name no file may be made under
    bool ok;
  };
  const std::vector<Case> cases = {
      {"neither, G41A.txt refused", neither, "G41A.txt", true},
      {"neither, G41B.txt refused", neither, "G41B.txt", true},
      {"only G41A.txt, G41B.txt refused", only_a, "G41B.txt", true},
      {"only G41A.txt, G41A.txt refused", only_a, "G41A.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FaultyFileSystem fs(RealFileSystem());
    fs.FailPath(Op::kCreate, c.refused);
    ConvertContext ctx(&fs);
    const Files before = {{"R41.TXT", c.r41}, {"G41A.txt", "old"}, {"G41B.txt", "old"}};
    auto r = RunStep(ConvertR41, before, &ctx);
    EXPECT_EQ(r.status.ok(), c.ok) << r.status.ToString();
    // When G41A.txt is refused, the step keeps that status while the record loop goes on, and
    // returns it afterwards. The earlier files must then be untouched.
    if (!c.ok) {
      EXPECT_EQ(r.files, before);
      continue;
    }
    // No case that succeeds has a line for G41B.txt, so its old file must be gone; G41A.txt
    // remains just where field 10 was filled.
    EXPECT_EQ(r.files.count("G41B.txt"), 0u);
    EXPECT_EQ(r.files.count("G41A.txt"), c.r41 == only_a ? 1u : 0u);
  }
}

// Fields 3 and 4 are neither trimmed, padded nor cut. Field 2 is part of the line head and keeps
// its last 7 characters: "12345678" gives "2345678".
TEST(ConvertX14Test, Lines) {
  CheckLines(ConvertX14, "X14.TXT", 4, "MITUDO.txt",
             {
                 {"example", {{2, "1.00"}, {3, "a"}, {4, "b"}}, "  1,   1.00,a,b,   ,           "},
                 {"fields as read",
                  {{2, "12345678"}, {3, "\" 1.5 \""}, {4, Sj("砂")}},
                  "  1,2345678, 1.5 ," + Sj("砂") + ",   ,           "},
                 {"empty fields", {}, "  1,       ,,,   ,           "},
             });
}

TEST(ConvertR72Test, Lines) {
  // 31 bytes, one more than the piece that is kept, so the final "4" must be missing from the
  // output.
  const std::string a31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
  // Fields 3, 4 and 6 lose their leading blanks before they are right-justified, so "  1 " becomes
  // "1 " and then " 1 ". The text is measured in bytes and filled to 30: "a" and 14 double-byte
  // characters make 29, a fifteenth would end at byte 31, so a blank takes the last place.
  CheckLines(ConvertR72, "R72.TXT", 8, "G72.txt",
             {
                 {"plain",
                  {{2, "1"}, {3, "1"}, {4, "2"}, {6, "3"}, {8, "abc"}},
                  "  1,      1,  1, 2, 3,abc" + Blanks(27)},
                 {"leading blanks go, trailing ones stay",
                  {{2, "1"}, {3, "\"  1 \""}, {4, "\"  2\""}, {6, "\"3 \""}, {8, "\"  x  \""}},
                  "  1,      1, 1 , 2,3 ,x" + Blanks(29)},
                 {"the last characters",
                  {{2, "1"}, {3, "1234"}, {4, "123"}, {6, Sj("砂礫")}},
                  "  1,      1,234,23," + Sj("砂礫") + "," + Blanks(30)},
                 {"only the first piece",
                  {{2, "1"}, {8, a31}},
                  "  1,      1,   ,  ,  ," + a31.substr(0, 30)},
                 {"only the first of more than ten pieces",
                  {{2, "1"}, {8, Repeat(a31, 12)}},
                  "  1,      1,   ,  ,  ," + a31.substr(0, 30)},
                 {"double-byte text in 30 bytes",
                  {{2, "1"}, {8, "a" + Sj(Repeat("砂", 16))}},
                  "  1,      1,   ,  ,  ,a" + Sj(Repeat("砂", 14)) + " "},
             });
}

// Left-justified in 6, so padding goes on the right and the start of a long value is kept, unlike
// the right-justified columns of the other steps: "ABCDEFG" gives "ABCDEF".
TEST(ConvertR13Test, Lines) {
  CheckLines(ConvertR13, "R13.TXT", 4, "N13.txt",
             {
                 {"padded", {{2, "1.5"}, {3, "ab"}}, "  1,    1.5,ab    "},
                 {"cut", {{2, "1.5"}, {3, "ABCDEFG"}}, "  1,    1.5,ABCDEF"},
                 {"Japanese counts one",
                  {{2, "1"}, {3, Sj("砂礫混じり粘土")}},
                  "  1,      1," + Sj("砂礫混じり粘")},
                 {"blanks kept", {{2, "1"}, {3, "\" a\""}}, "  1,      1, a    "},
             });
}

TEST(ConvertL202Test, Lines) {
  // Field 3 keeps its last 7 characters and field 4 its last 8. The two 0.00 columns are constant,
  // and field 15 is filled to show that it does not reach the line.
  CheckLines(ConvertL202, "L202.TXT", 15, "G9033.txt",
             {
                 {"example",
                  {{2, "3.00"}, {3, "1.50"}, {4, "12.5"}, {15, "x"}},
                  "  1,   3.00,   1.50,    0.00,    0.00,    12.5"},
                 {"the last characters",
                  {{2, "1"}, {3, "123456789"}, {4, "123456789"}},
                  "  1,      1,3456789,    0.00,    0.00,23456789"},
                 {"empty fields", {}, "  1,       ,       ,    0.00,    0.00,        "},
             });
}

TEST(CopyK100Test, CopiedByteForByte) {
  // The explicit length 9 keeps the zero byte, at which a plain literal would end. The mixed line
  // ends and the unfinished last line would not survive a copy made by lines or records.
  const std::string k100 = std::string("a,b\r\n\x81\x40\x00\xff", 9) + "\nno line end";
  struct Case {
    const char* name;
    Files before, after;
  };
  // An empty K100.TXT is removed like any empty input, but the step returns before copying, so an
  // earlier G100.TXT stays.
  const std::vector<Case> cases = {
      {"copied, the earlier copy replaced",
       {{"K100.TXT", k100}, {"G100.TXT", "old"}},
       {{"K100.TXT", k100}, {"G100.TXT", k100}}},
      {"name in any letter case", {{"k100.txt", k100}}, {{"k100.txt", k100}, {"G100.TXT", k100}}},
      {"an empty K100.TXT goes", {{"K100.TXT", ""}, {"G100.TXT", "old"}}, {{"G100.TXT", "old"}}},
      {"missing", {{"G100.TXT", "old"}}, {{"G100.TXT", "old"}}},
  };
  for (const Case& c : cases) {
    auto r = RunStep(CopyK100, c.before);
    ASSERT_TRUE(r.status.ok()) << r.status.ToString();
    EXPECT_EQ(r.files, c.after) << c.name;
  }
}

// What the record steps of this file share.
struct Step {
  StepFn step;
  const char* input;
  // Must equal the count that the step passes to RunRecordStep, such as 11 for R41.TXT.
  int fields;
  std::vector<std::string> outputs;  // every record gives a line in the first
};
// ConvertR30Group stands here twice, with the first and the last input that it works through.
const std::vector<Step> kSteps = {
    {ConvertR30Group, "R30.TXT", 6, {"G30.txt"}},
    {ConvertR30Group, "R33.TXT", 6, {"G33.txt"}},
    {ConvertR41, "R41.TXT", 11, {"G41.txt", "G41A.txt", "G41B.txt"}},
    {ConvertX14, "X14.TXT", 4, {"MITUDO.txt"}},
    {ConvertR72, "R72.TXT", 8, {"G72.txt"}},
    {ConvertR13, "R13.TXT", 4, {"N13.txt"}},
    {ConvertL202, "L202.TXT", 15, {"G9033.txt"}},
};

// Number 1000 is written as "000" and 1001 as "001", since the column keeps 3 characters. The head
// is 12 characters long: 3 for the number, 7 for field 2 and two commas.
TEST(GraphFilesTest, NumbersKeepTheirLastThreeCharacters) {
  for (const Step& s : kSteps) {
    std::string input;
    for (int i = 0; i < 1001; ++i) input += Record(s.fields, {{2, "1"}});
    auto r = RunStep(s.step, {{s.input, input}});
    ASSERT_TRUE(r.status.ok()) << r.status.ToString();
    const std::string text = FileText(r.files, s.outputs[0]);
    EXPECT_EQ(text.substr(0, 12), "  1,      1,") << s.input;
    // The leading line end ties each head to the start of a line. Record 1 is padded with blanks,
    // so "001" can come from record 1001 alone.
    for (const char* head :
         {"\r\n 99,      1,", "\r\n999,      1,", "\r\n000,      1,", "\r\n001,      1,"}) {
      EXPECT_NE(text.find(head), std::string::npos) << s.input << ": " << head;
    }
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1001) << s.input;
  }
}

TEST(GraphFilesTest, MissingOrEmptyInputCreatesNothing) {
  for (const Step& s : kSteps) ExpectSkippedWithoutInput(s.step, s.input, s.outputs);
}

TEST(GraphFilesTest, UnreadableInputFailsAndLeavesNoOutput) {
  std::vector<Step> steps = kSteps;
  // CopyK100 numbers no lines, so it cannot stand in kSteps, whose numbering test would fail for
  // it; it joins a copy of the table here.
  steps.push_back({CopyK100, "K100.TXT", 1, {"G100.TXT"}});
  for (const Step& s : steps) {
    ExpectFailsOnUnreadableInput(s.step, s.input, s.fields, s.outputs);
  }
}

}  // namespace
}  // namespace ver4
