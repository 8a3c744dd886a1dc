#include "records/numbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "testing/scratch.h"

namespace ver4 {
namespace {

using ver4::test::Sj;

TEST(NumberTextTest, ShortestFormOfFifteenDigits) {
  struct Case {
    double value;
    const char* want;
  };
  // The sum 0.1 + 0.2 is held as 0.30000000000000004, which 15 digits bring back to .3. The
  // smallest subnormal would be 5E-324 in its shortest form, yet the text wanted has the 15 digits
  // of its exact value, so the shortest form cannot be used there.
  const Case cases[] = {
      {12, " 12"},
      {12.5, " 12.5"},
      {-7, "-7"},
      {0.5, " .5"},
      {-0.25, "-.25"},
      {0.7 + 0.1, " .8"},
      {0.1 + 0.2, " .3"},
      {1.0 / 3, " .333333333333333"},
      {-1234567.125, "-1234567.125"},
      {0, " 0"},
      {-0.0, " 0"},
      {0.0001, " .0001"},
      {0.00012345, " .00012345"},
      {0.00001, " 1E-05"},
      {-0.000015, "-1.5E-05"},
      {0.00009999999999999999, " .0001"},  // 16 nines round up to 0.0001
      {999999999999999.0, " 999999999999999"},
      {999999999999999.9, " 1E+15"},  // judged after rounding
      {1e15, " 1E+15"},
      {-1.5e20, "-1.5E+20"},
      {123456789012345678.0, " 1.23456789012346E+17"},
      {1e100, " 1E+100"},
      {1e-300, " 1E-300"},
      {DBL_MAX, " 1.79769313486232E+308"},
      {-DBL_TRUE_MIN, "-4.94065645841247E-324"},
      {HUGE_VAL, " INF"},
      {-HUGE_VAL, "-INF"},
      {NAN, " NAN"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.value), c.want) << c.want;
}

// The 15 digits of every kind of value are those of the exact value
// correctly rounded, as printf's "%.14e" gives them: values read from
// decimal texts, values computed from them, random bit patterns across the
// whole range, and subnormal ones.
TEST(NumberTextTest, DigitsAreTheExactValueRoundedToFifteen) {
  std::mt19937_64 rng(20261220);
  std::vector<double> values = {0.1,     2.675,    1e23,      5e-324, 2.2250738585072014e-308,
                                DBL_MAX, 1e15 - 1, -1e15 + 1, 1e15,   9007199254740993.0};
  for (int i = 0; i < 20000; ++i) {
    values.push_back(static_cast<double>(rng() % 2000000) - 1000000);         // a count
    values.push_back(static_cast<double>(rng() % 2000000000000000) - 1e15);   // up to 16 digits
    values.push_back(static_cast<double>(rng() % 100000) / 100);              // a depth
    values.push_back(static_cast<double>(rng() % 100000) / 100 * 0.3 + 0.1);  // computed
    values.push_back(static_cast<double>(rng() % 100000) / 100 +              // a sum
                     static_cast<double>(rng() % 100000) / 100);
    // Sixteen digits, anywhere from 1e-7 to 1e15: the fifteenth rounds
    // either way, some of them by a hair.
    values.push_back(static_cast<double>(rng() % 9000000000000000 + 1000000000000000) /
                     std::pow(10.0, static_cast<double>(rng() % 23)));
    // A half in the fifteenth digit, or close to one.
    values.push_back(static_cast<double>(rng() % 900000000000000 + 100000000000000) +
                     (rng() % 2 == 0 ? 0.5 : 0.4375));
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
    bits = rng() & 0x800fffffffffffffull;  // subnormal
    std::memcpy(&d, &bits, sizeof d);
    values.push_back(d);
  }
  for (double v : values) {
    char want[64];
    std::snprintf(want, sizeof want, "%.14e", v);
    EXPECT_EQ(std::strtod(NumberText(v).c_str(), nullptr), std::strtod(want, nullptr))
        << want << " " << NumberText(v);
  }
}

// Unlike NumberText, no blank stands before a number that is not negative.
TEST(PlainNumberTextTest, DigitsAndMinusOnly) {
  EXPECT_EQ(PlainNumberText(0), "0");
  EXPECT_EQ(PlainNumberText(123), "123");
  EXPECT_EQ(PlainNumberText(-32768), "-32768");
}

TEST(NumericValueTest, ReadsTheNumberAtTheStart) {
  struct Case {
    std::string text;
    double want;
  };
  const Case cases[] = {
      {" 12.5m", 12.5},
      {"1 2", 12},
      {"1\t2", 12},  // tabs and line feeds are skipped as blanks are
      {"3\n5.5", 35.5},
      {"abc", 0},
      {"", 0},
      {"   ", 0},
      {"-.25", -0.25},
      {"+3", 3},
      {"- 5", -5},
      {"\t-\n1 .5", -1.5},
      {"5.", 5},
      {".", 0},
      {"-", 0},
      {"--1", 0},
      {"12-3", 12},
      {"1.2.3", 1.2},
      {"1E3", 1000},
      {"1e3", 1},  // the exponent marker is E or D
      {"2D-1", 0.2},
      {"1D2", 100},
      {"2.5D-1", 0.25},
      {"1 E 2", 100},
      {"2.5e", 2.5},  // a marker without digits is not part of the number
      {"2.5E+", 2.5},
      {"2.5Ex", 2.5},
      {"1E-2x", 0.01},
      {"E5", 0},
      {"7\r", 7},
      {"1E-400", 0},
      {Sj("１２"), 0},  // full-width digits are not digits
      {"12" + Sj("ｍ"), 12},
  };
  for (const Case& c : cases) EXPECT_EQ(NumericValue(c.text), c.want) << c.text;
  EXPECT_FALSE(std::signbit(NumericValue("-0")));
  EXPECT_TRUE(std::isinf(NumericValue("1E400")));
  EXPECT_LT(NumericValue("-1E400"), 0);
}

// The one reader behind NumericValue, StartsWithNumber and the whole-number
// test of the patterns: how much of the text it takes, in both syntaxes.
TEST(ScanNumberTest, TellsWhereTheNumberEnds) {
  struct Case {
    std::string text;
    bool skip_blanks;
    size_t digits;
    size_t end;
  };
  // digits leaves out the point and the exponent, end takes them in: "12.5m" gives 3 and 4, "1D-2
  // " gives 1 and 4, its last blank not counted. When no digit follows the marker, as in "1E+",
  // end stays in front of the marker. With no digits at all end is 0, even after a sign.
  const Case cases[] = {
      {"12.5m", false, 3, 4}, {"12.5m", true, 3, 4}, {"1 2", false, 1, 1},  {"1 2", true, 2, 3},
      {"- 5", false, 0, 0},   {"- 5", true, 1, 3},   {"5.", false, 1, 2},   {".5", false, 1, 2},
      {".", false, 0, 0},     {"+", true, 0, 0},     {"1E5", false, 1, 3},  {"1E", false, 1, 1},
      {"1E+", false, 1, 1},   {"1E+x", true, 1, 1},  {"1D-2 ", true, 1, 4}, {"1e5", false, 1, 1},
      {"", true, 0, 0},       {"   ", true, 0, 0},
  };
  for (const Case& c : cases) {
    const ScannedNumber n = ScanNumber(c.text, c.skip_blanks);
    EXPECT_EQ(n.digits, c.digits) << c.text << " " << c.skip_blanks;
    EXPECT_EQ(n.end, c.end) << c.text << " " << c.skip_blanks;
  }
  // A number whose digits are far more than a double holds is read whole.
  const std::string long_number = "1" + std::string(400, '0') + ".5E-400";
  // At 408 characters the number outgrows the 64 that CleanNumber keeps in place, so its switch to
  // a string is tested as well. The leading 1 stands at 10^400 and the exponent brings it back to
  // 1.
  EXPECT_EQ(ScanNumber(long_number, false).end, long_number.size());
  EXPECT_DOUBLE_EQ(ScanNumber(long_number, false).value, 1.0);
}

// Every number is the double nearest to its text, the short ones (read
// without the general parser) as much as the long ones: the same double
// from_chars gives, for any digits, point and sign, up to and past the
// length where the short reading stops.
TEST(NumericValueTest, IsTheNearestDoubleForAnyDigits) {
  std::mt19937_64 random(28);
  for (int round = 0; round < 20000; ++round) {
    const int count = 1 + static_cast<int>(random() % 18);
    std::string text;
    if (random() % 3 == 0) text.push_back('-');
    const int point = static_cast<int>(random() % (count + 2));  // past the end: none
    for (int i = 0; i < count; ++i) {
      if (i == point) text.push_back('.');
      text.push_back(static_cast<char>('0' + random() % 10));
    }
    double want = 0;
    std::from_chars(text.data(), text.data() + text.size(), want);
    if (want == 0) want = 0;  // -0 reads as 0
    // What follows a number and cannot continue it changes nothing.
    static const char* const kTails[] = {"", "m", "\r", ",5", "-1", "e3", "/.5"};
    const std::string tail = kTails[random() % std::size(kTails)];
    const double got = NumericValue(text + tail);
    EXPECT_EQ(got, want) << text << tail;
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << text << tail;
    const ScannedNumber scanned = ScanNumber(text + tail, /*skip_blanks=*/false);
    EXPECT_EQ(scanned.end, text.size()) << text << tail;
    EXPECT_EQ(scanned.digits, static_cast<size_t>(count)) << text << tail;
  }
}

TEST(StartsWithNumberTest, OnlyWhereDigitsAreRead) {
  for (const char* text : {"12", " -5", "+ .5", "\t3x", ".5", "0"}) {
    EXPECT_TRUE(StartsWithNumber(text)) << text;
  }
  // NumericValue gives 0 for these texts, just as it does for "0" above; the count of digits is
  // what tells them apart.
  for (const char* text : {"", "   ", "\x1a", "-", "+.", ".e5", "E5", "abc"}) {
    EXPECT_FALSE(StartsWithNumber(text)) << text;
  }
}

TEST(DecimalFieldTest, TwoDecimalsCutAndRightJustified) {
  struct Case {
    size_t w;
    double value;
    const char* want;
  };
  // The cut works on decimal digits: 0.29 * 100 in floating point falls just below 29 and would be
  // cut to 0.28. The minus is written before the cut, so -0.00001 gives "-0.00". A text that is
  // too long loses its front: 12345.5 makes the 8 characters "12345.50", of which 7 keep
  // "2345.50".
  const Case cases[] = {
      {7, 12, "  12.00"},
      {7, 12.5, "  12.50"},
      {8, 12.349, "   12.34"},
      {7, 0, "   0.00"},
      {7, -0.5, "  -0.50"},
      {7, -0.25, "  -0.25"},
      {7, 99.999, "  99.99"},
      {8, 1.5, "    1.50"},
      {8, 7, "    7.00"},
      {7, 1.75, "   1.75"},
      {7, 0.7 + 0.1, "   0.80"},  // rounded to 15 digits before the cut
      {7, 0.29, "   0.29"},
      {7, 0.05, "   0.05"},
      {7, -12.5, " -12.50"},
      {8, 1234567.89, "34567.89"},  // seven whole digits keep their last five
      {7, 12345.5, "2345.50"},
      // Values the number text writes with an exponent still come out in
      // digits.
      {8, 0.00001, "    0.00"},
      {8, -0.00001, "   -0.00"},
      {8, 1.5e20, "00000.00"},
      {26, 1.5e20, "  150000000000000000000.00"},
      {8, DBL_MAX, "00000.00"},
      {8, -DBL_TRUE_MIN, "   -0.00"},
      {8, HUGE_VAL, "  INF.00"},
      {8, -HUGE_VAL, " -INF.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalField(c.w, c.value), c.want) << c.want;
  // The longest texts there are: every digit of the largest double.
  const std::string max = DecimalField(320, DBL_MAX);
  // The largest double has 309 whole digits; with ".00" that makes 312 characters, so a width of
  // 320 leaves 8 blanks in front.
  EXPECT_EQ(max.size(), 320u);
  EXPECT_EQ(max.substr(0, 8), "        ");
  // The 15 significant digits, then the first two of the zeros that fill the places after them.
  EXPECT_EQ(max.substr(8, 17), "17976931348623200");
  EXPECT_EQ(max.substr(max.size() - 4), "0.00");
}

TEST(DecimalFieldTest, TextIsTakenAsItsNumericValue) {
  struct Case {
    size_t w;
    std::string text;
    const char* want;
  };
  const Case cases[] = {
      {8, "", "    0.00"},       {8, "   ", "    0.00"},  {7, "abc", "   0.00"},
      {8, "12.349", "   12.34"}, {7, " 1.5 ", "   1.50"}, {7, "-.5", "  -0.50"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalField(c.w, c.text), c.want) << c.text;
}

// The texts of plain decimals, many of them of 15 significant digits or
// near that, with the point anywhere and zeros on either side: each is
// written as the double it reads as is written.
std::vector<std::string> PlainDecimalTexts() {
  std::vector<std::string> texts = {"0", "-0", "000", "-0.00", "+0.0", "-.0", "0.", "5.", ".5"};
  const std::string runs[] = {"1234567890123456789", "9999999999999999999", "1000000000000000001",
                              "5000000000000000000"};
  for (const std::string& run : runs) {
    for (size_t k = 1; k <= 18; ++k) {
      const std::string digits = run.substr(0, k);
      for (int point = -3; point <= static_cast<int>(k) + 3; ++point) {
        std::string text;
        if (point <= 0) {
          text = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
        } else if (point >= static_cast<int>(k)) {
          text = digits + std::string(static_cast<size_t>(point) - k, '0');
        } else {
          text = digits.substr(0, static_cast<size_t>(point)) + "." +
                 digits.substr(static_cast<size_t>(point));
        }
        for (const char* sign : {"", "-", "+"}) {
          texts.push_back(sign + text);
          texts.push_back(sign + text + "00");  // zeros after the last digit
          if (point > 0) texts.push_back(sign + ("00" + text));
        }
      }
    }
  }
  return texts;
}

TEST(DecimalFieldTest, TextComesOutAsTheDoubleItReadsAs) {
  for (const std::string& text : PlainDecimalTexts()) {
    const double value = NumericValue(text);
    for (size_t w : {7, 8, 26}) {
      EXPECT_EQ(DecimalField(w, text), DecimalField(w, value)) << text << " in " << w;
      std::string line = "head,";
      AppendDecimalField(w, text, &line);
      EXPECT_EQ(line, "head," + DecimalField(w, value)) << text << " in " << w;
    }
    for (const char* pattern : {"###0.00", "##0", "###", "00"}) {
      EXPECT_EQ(FormatPattern(std::string_view(text), pattern), FormatPattern(value, pattern))
          << text << " as " << pattern;
    }
  }
}

TEST(FormatPatternTest, Numbers) {
  struct Case {
    double value;
    const char* pattern;
    const char* want;
  };
  // Each "0" in a pattern asks for a digit, while "#" asks for nothing, so zero gives "0" with
  // "##0" and "" with "###". A carry may add a digit: 9.995 is cut to 9.99, the 5 after it rounds
  // up, and the nines roll over to 10.00. The minus depends on the rounded result: -0.004 ends as
  // zero and loses it, -0.005 becomes -0.01 and keeps it.
  const Case cases[] = {
      {3.14159, "###0.00", "3.14"},
      {0.5, "###0.00", "0.50"},
      {12345.678, "###0.00", "12345.68"},
      {7, "####0.00", "7.00"},
      {0, "##0", "0"},
      {12.5, "##0", "13"},
      {1000, "##0", "1000"},
      {0, "###", ""},
      {7, "###", "7"},
      {0.5, "###", "1"},
      {5, "00", "05"},
      {123, "00", "123"},
      {-5, "00", "-05"},
      // Halves judged on the 15-digit decimal form, away from zero.
      {2.675, "###0.00", "2.68"},
      {-2.675, "###0.00", "-2.68"},
      {0.125, "###0.00", "0.13"},
      {1.005, "###0.00", "1.01"},
      {2.674999, "###0.00", "2.67"},
      {9.995, "###0.00", "10.00"},
      {99.5, "00", "100"},
      {-12.5, "##0", "-13"},
      // A result of zero has no minus.
      {-0.004, "###0.00", "0.00"},
      {-0.005, "###0.00", "-0.01"},
      {-0.4, "##0", "0"},
      {-0.4, "###", ""},
      {-0.0, "##0", "0"},
      {1e20, "###0.00", "100000000000000000000.00"},
      {-1.5e17, "##0", "-150000000000000000"},
      {1.5e-7, "###0.00", "0.00"},
      {DBL_TRUE_MIN, "###0.00", "0.00"},
      {-HUGE_VAL, "##0", "-INF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatPattern(c.value, c.pattern), c.want) << c.value << " " << c.pattern;
  }
  // 17 digits and 292 zeros make the 309 whole digits of the largest double.
  EXPECT_EQ(FormatPattern(DBL_MAX, "###0.00"), "17976931348623200" + std::string(292, '0') + ".00");
}

TEST(FormatPatternTest, TextHoldingOneNumberIsFormattedElseKept) {
  struct Case {
    std::string text;
    const char* pattern;
    std::string want;
  };
  // The number must fill the text once outer blanks are trimmed. "12abc" has characters left over
  // and "1 2" has a blank inside, so both come back as they were, although NumericValue would read
  // 12 from either. A text of blanks holds no digits and keeps its blanks.
  const Case cases[] = {
      {" 12.3 ", "###0.00", "12.30"},
      {"", "###0.00", ""},
      {"abc", "###0.00", "abc"},
      {"   ", "###", "   "},
      {"12abc", "###0.00", "12abc"},
      {"1 2", "##0", "1 2"},
      {"- 5", "##0", "- 5"},
      {"2024/05/01", "###0.00", "2024/05/01"},
      {Sj("１２"), "##0", Sj("１２")},
      {"-.5", "###0.00", "-0.50"},
      {"+7", "###", "7"},
      {"0", "###", ""},
      {"5.", "00", "05"},
      {".", "##0", "."},
      {"1.5E2", "##0", "150"},
      {"1D2", "##0", "100"},
      {"1d2", "##0", "1d2"},
      {"1e", "##0", "1e"},
      {"2.675", "###0.00", "2.68"},
      {"1E400", "###0.00", "1E400"},  // beyond a double: kept as written
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatPattern(std::string_view(c.text), c.pattern), c.want) << c.text;
  }
}

}  // namespace
}  // namespace ver4
