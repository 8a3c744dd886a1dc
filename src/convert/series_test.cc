/*
 * Runs the two series steps on records of 15 fields and compares the text of each output file. The
 * first two tests trace single values into their columns. The SeriesTest group then loops over
 * kSteps for what both steps share: the numbering, and the treatment of an input that is missing,
 * empty or without a record.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "convert/steps.h"
#include "testing/step_runner.h"

namespace ver4 {
namespace {

using test::Files;
using test::Lines;
using test::RunStep;
using test::Sj;
using test::StepFn;

// A record of 15 fields, empty where `fields` gives nothing.
std::string Record(const std::map<int, std::string>& fields) { return test::Record(15, fields); }

// A file that was never created gives "<missing>", which keeps it apart from one created empty.
std::string FileText(const Files& files, const std::string& name) {
  auto it = files.find(name);
  return it != files.end() ? it->second : "<missing>";
}

// File k takes the first, second and fourth field of its group: 4, 5 and 7, then 8, 9 and 11, then
// 12, 13 and 15. The values in 6, 10 and 14 must not appear. Numbers are cut and not rounded
// (12.349 gives 12.34), and 1234567.891 keeps only its last eight characters, "34567.89". "12.5m"
// counts as 12.5 and "abc" as 0.
TEST(ConvertL200Test, ThreeGroupsOfThreeNumbers) {
  const std::string l200 = Record({{1, "1"},
                                   {2, "1.20"},
                                   {3, "2.5"},
                                   {4, ""},
                                   {5, "12.349"},
                                   {6, "66"},
                                   {7, "1.5"},
                                   {8, "7"},
                                   {9, "-0.5"},
                                   {10, "1010"},
                                   {11, "1234567.891"},
                                   {12, "abc"},
                                   {13, "12.5m"},
                                   {14, "1414"},
                                   {15, "99.999"}}) +
                           Record({{2, "ABCDEFGHIJ"}, {3, Sj("砂")}});
  auto r = RunStep(ConvertL200, {{"L200.TXT", l200}});
  ASSERT_TRUE(r.status.ok()) << r.status.ToString();
  const std::string second = "  2,DEFGHIJ,      " + Sj("砂") + ",    0.00,    0.00,    0.00";
  EXPECT_EQ(FileText(r.files, "G9053.txt"),
            Lines({"  1,   1.20,    2.5,    0.00,   12.34,    1.50", second}));
  EXPECT_EQ(FileText(r.files, "G9054.txt"),
            Lines({"  1,   1.20,    2.5,    7.00,   -0.50,34567.89", second}));
  EXPECT_EQ(FileText(r.files, "G9055.txt"),
            Lines({"  1,   1.20,    2.5,    0.00,   12.50,   99.99", second}));
}

// Field 6 goes to G9051 and field 4 to G90511; fields 5, 7 and 15 are filled only to show that
// they are ignored. As doubles 0.7 + 0.1 falls just short of 0.8, and cutting it directly would
// give 0.79. The sum column is 7 wide, so 12346.10 becomes "2346.10".
TEST(ConvertL201Test, SumAndTwoValues) {
  struct Case {
    const char* name;
    std::map<int, std::string> fields;
    std::string g9051, g90511;
  };
  const std::vector<Case> cases = {
      {"field texts as they are, their sum as a value",
       {{1, "1"}, {2, "1.5"}, {3, "0.25"}, {4, "3"}, {5, "55"}, {7, "77"}, {15, "1515"}},
       "  1,    1.5,   0.25,   1.75,        ,    0.00",
       "  1,    1.5,   0.25,   1.75,    0.00,    3.00"},
      {"the sum is cut after its 15-digit text",
       {{2, "0.7"}, {3, "0.1"}, {4, "-0.5"}, {6, "12.349"}},
       "  1,    0.7,    0.1,   0.80,        ,   12.34",
       "  1,    0.7,    0.1,   0.80,    0.00,   -0.50"},
      {"a sum of five whole digits loses the first",
       {{2, "12345.6"}, {3, "0.5"}},
       "  1,12345.6,    0.5,2346.10,        ,    0.00",
       "  1,12345.6,    0.5,2346.10,    0.00,    0.00"},
      {"texts without numbers count as 0",
       {{2, "abc"}, {3, Sj("砂")}, {4, "x"}, {6, "y"}},
       "  1,    abc,      " + Sj("砂") + ",   0.00,        ,    0.00",
       "  1,    abc,      " + Sj("砂") + ",   0.00,    0.00,    0.00"},
  };
  for (const Case& c : cases) {
    auto r = RunStep(ConvertL201, {{"L201.TXT", Record(c.fields)}});
    ASSERT_TRUE(r.status.ok()) << c.name << ": " << r.status.ToString();
    EXPECT_EQ(FileText(r.files, "G9051.txt"), Lines({c.g9051})) << c.name;
    EXPECT_EQ(FileText(r.files, "G90511.txt"), Lines({c.g90511})) << c.name;
  }
}

struct SeriesStep {
  StepFn step;
  const char* input;
  std::vector<std::string> outputs;
};

const std::vector<SeriesStep> kSteps = {
    {ConvertL200, "L200.TXT", {"G9053.txt", "G9054.txt", "G9055.txt"}},
    {ConvertL201, "L201.TXT", {"G9051.txt", "G90511.txt"}},
};

// Record 1000 shows as "000". Searching with "\r\n" in front ties each match to the start of a
// line, and counting the line ends shows that each record gave one line.
TEST(SeriesTest, NumbersKeepTheirLastThreeDigits) {
  for (const SeriesStep& s : kSteps) {
    std::string input;
    for (int i = 0; i < 1000; ++i) input += Record({{2, "1"}});
    auto r = RunStep(s.step, {{s.input, input}});
    ASSERT_TRUE(r.status.ok()) << r.status.ToString();
    for (const std::string& name : s.outputs) {
      const std::string text = FileText(r.files, name);
      EXPECT_EQ(text.substr(0, 14), "  1,      1,  ") << name;
      EXPECT_NE(text.find("\r\n  7,      1,"), std::string::npos) << name;
      EXPECT_NE(text.find("\r\n000,      1,"), std::string::npos) << name;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1000) << name;
    }
  }
}

// A missing or empty input leaves earlier outputs alone, and the empty input file itself is
// removed. The single "x" is content but no full record: the step runs, so the earlier outputs are
// replaced by empty files and the input stays.
TEST(SeriesTest, MissingEmptyOrRecordlessInput) {
  for (const SeriesStep& s : kSteps) {
    Files earlier;
    Files empty_outputs;
    for (const std::string& name : s.outputs) {
      earlier[name] = "old";
      empty_outputs[name] = "";
    }
    Files with_empty = earlier;
    with_empty[s.input] = "";
    Files recordless = earlier;
    recordless[s.input] = "x";
    Files recordless_after = empty_outputs;
    recordless_after[s.input] = "x";

    EXPECT_EQ(RunStep(s.step, earlier).files, earlier) << s.input << " missing";
    EXPECT_EQ(RunStep(s.step, with_empty).files, earlier) << s.input << " empty";
    EXPECT_EQ(RunStep(s.step, recordless).files, recordless_after) << s.input << " recordless";
  }
}

}  // namespace
}  // namespace ver4
