/*
 * Pins down the exact text ConvertX7 writes to N7.txt. Each test hands RunStep a set of named
 * files, then checks the status and the files left afterwards. Wanted lines are spelled out in
 * full, because padding, cutting and the choice of filled slots all show in the columns. The
 * remaining tests cover the running line number and inputs that yield no lines.
 */
#include <gtest/gtest.h>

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

// A record of 68 fields, empty where `fields` gives nothing.
std::string Record(const std::map<int, std::string>& fields) { return test::Record(68, fields); }

TEST(ConvertX7Test, Lines) {
  struct Case {
    const char* name;
    std::map<int, std::string> fields;
    std::string want;
  };
  // Each case is a run of its own with one record, so every wanted line starts with number 1.
  // Right-justified columns drop the start of a long value: 12345.678 formats as 12345.68, and
  // seven columns keep 2345.68.
  const std::vector<Case> cases = {
      {"blank slots give blank columns; fields 29 to 48 are not slots",
       {{1, "1"}, {2, "B-1"}, {5, "1.5"}, {6, "2"}, {29, "X"}, {48, "Y"}},
       "  1,B-1   ,  ,   1.50,   2.00,        ,        "},
      {"first filled-in code, first two filled-in values",
       {{2, "B-1"}, {12, "3"}, {20, "4"}, {50, "v50"}, {60, "v60"}, {65, "v65"}},
       "  1,B-1   , 3,       ,       ,v50     ,v60     "},
      {"slots are trimmed; long codes keep their end, long values their start",
       {{9, "\"  \""}, {10, "\" ABC \""}, {49, "\" \""}, {50, "\" 12.5 \""}, {68, "ABCDEFGHIJ"}},
       "  1,      ,BC,       ,       ,12.5    ,ABCDEFGH"},
      {"last slots count too",
       {{28, "9"}, {68, "z"}},
       "  1,      , 9,       ,       ,z       ,        "},
      {"widths count characters",
       {{2, Sj("砂礫")},
        {9, Sj("粘")},
        {5, "12345.678"},
        {6, "abc"},
        {49, Sj("含水比含水比含水比")}},
       "  1," + Sj("砂礫") + "    , " + Sj("粘") + ",2345.68,    abc," + Sj("含水比含水比") +
           Sj("含水") + ",        "},
      {"the ideographic space is not a blank",
       {{9, Sj("　")}, {49, Sj("　")}},
       "  1,      , " + Sj("　") + ",       ,       ," + Sj("　") + "       ,        "},
  };
  for (const Case& c : cases) {
    auto r = RunStep(ConvertX7, {{"X7.TXT", Record(c.fields)}});
    ASSERT_TRUE(r.status.ok()) << c.name << ": " << r.status.ToString();
    EXPECT_EQ(r.files["N7.txt"], Lines({c.want})) << c.name;
  }
}

TEST(ConvertX7Test, NumbersKeepTheirLastThreeDigits) {
  std::string x7;
  for (int i = 0; i < 1000; ++i) x7 += Record({{2, "K"}});
  auto r = RunStep(ConvertX7, {{"X7.TXT", x7}});
  ASSERT_TRUE(r.status.ok()) << r.status.ToString();
  const std::string& text = r.files["N7.txt"];
  const std::string rest = ",K     ,  ,       ,       ,        ,        \r\n";
  // Four lines, each a three-character number plus rest, hence the 12.
  EXPECT_EQ(text.substr(0, 4 * rest.size() + 12),
            "  1" + rest + "  2" + rest + "  3" + rest + "  4" + rest);
  EXPECT_NE(text.find("\r\n 10" + rest), std::string::npos);
  // The last number is 1000, whose last three digits are 000.
  EXPECT_EQ(text.substr(text.size() - rest.size() - 3), "000" + rest);
}

TEST(ConvertX7Test, MissingEmptyOrRecordlessInput) {
  struct Case {
    Files inputs;
    Files want;
  };
  // A missing or empty X7.TXT leaves the old N7.txt alone, though the empty input itself is
  // deleted. An input with content but no record still replaces N7.txt, with an empty file.
  const std::vector<Case> cases = {
      {{{"N7.txt", "old"}}, {{"N7.txt", "old"}}},
      {{{"X7.TXT", ""}, {"N7.txt", "old"}}, {{"N7.txt", "old"}}},
      {{{"x7.txt", "x"}, {"N7.txt", "old"}}, {{"x7.txt", "x"}, {"N7.txt", ""}}},
  };
  for (const Case& c : cases) {
    auto r = RunStep(ConvertX7, c.inputs);
    ASSERT_TRUE(r.status.ok()) << r.status.ToString();
    EXPECT_EQ(r.files, c.want);
  }
}

}  // namespace
}  // namespace ver4
