#include "records/fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testing/scratch.h"

namespace ver4 {
namespace {

using ver4::test::Sj;

std::string Blanks(size_t n) { return std::string(n, ' '); }

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Twelve double-byte characters, as a soil name might be.
const std::string& TwelveKanji() {
  static const std::string s = Sj("砂質粘土混じり細砂礫互層");
  return s;
}

TEST(LeftBytesTest, NeverCutsACharacter) {
  struct Case {
    std::string text;
    size_t n;
    std::string want;
  };
  const std::string kanji = TwelveKanji();
  ASSERT_EQ(kanji.size(), 24u);
  const Case cases[] = {
      {"ABC" + Blanks(20), 20, "ABC" + Blanks(17)},
      {kanji + Blanks(20), 20, kanji.substr(0, 20)},
      {kanji + Blanks(20), 21, kanji.substr(0, 20)},  // the 11th would be cut
      {"A" + Sj("砂"), 2, "A"},
      {"AB", 5, "AB"},
      {"AB\x82", 3, "AB\x82"},  // a lead byte at the end is a whole character
      {"AB\x82", 2, "AB"},
      {"\xFD\xFE\x80", 2, "\xFD\xFE"},  // invalid bytes are kept as they are
      {"ABC", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LeftBytes(c.text, c.n), c.want) << c.text << " " << c.n;
}

TEST(FixedBytesTest, PadsAndReplacesACutCharacterByABlank) {
  struct Case {
    std::string text;
    size_t n;
    std::string want;
  };
  const Case cases[] = {
      {"AB", 4, "AB  "},
      {"ABCDEF", 3, "ABC"},
      {"A" + Sj("砂"), 2, "A "},
      {TwelveKanji(), 21, TwelveKanji().substr(0, 20) + " "},
      {"", 3, "   "},
      // The lead byte at the end of the text must not pair with the padding.
      {"AB\x82", 4, "AB\x82 "},
      {"AB\x82", 3, "AB\x82"},
  };
  for (const Case& c : cases) EXPECT_EQ(FixedBytes(c.text, c.n), c.want) << c.text << " " << c.n;
}

TEST(SplitAtTest, SplitsAtFirstCharacterAlignedOccurrence) {
  struct Case {
    std::string text;
    std::string separator;
    size_t position;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {Sj("砂と粘土"), Sj("と"), 2, Sj("砂"), Sj("粘土")},
      {Sj("砂と粘土"), Sj("の"), 0, "", ""},
      {Sj("A混じりB混じり"), Sj("混じり"), 2, "A", Sj("B混じり")},
      {Sj("モﾆと"), Sj("と"), 3, Sj("モﾆ"), ""},
      {Sj("粘土"), Sj("粘土"), 1, "", ""},
  };
  for (const Case& c : cases) {
    SplitResult r = SplitAt(c.text, c.separator);
    EXPECT_EQ(r.position, c.position) << c.text;
    EXPECT_EQ(r.before, c.before) << c.text;
    EXPECT_EQ(r.after, c.after) << c.text;
  }
}

TEST(SplitAtTest, AfterMayReplaceTheText) {
  std::string text = Sj("砂と粘土");
  text = SplitAt(text, Sj("と")).after;
  EXPECT_EQ(text, Sj("粘土"));
}

TEST(WrapBytesTest, CutsBetweenCharactersAndPadsEveryPiece) {
  struct Case {
    const char* name;
    std::string text;
    size_t width;
    std::vector<std::string> want;
  };
  const std::string a31(31, 'a');
  const std::string a70(70, 'x');
  const std::string kanji = Sj("砂");
  const Case cases[] = {
      {"31 ASCII", a31, 30, {a31.substr(0, 30), "a" + Blanks(29)}},
      {"70 ASCII", a70, 60, {a70.substr(0, 60), a70.substr(0, 10) + Blanks(50)}},
      {"16 kanji", Repeat(kanji, 16), 30, {Repeat(kanji, 15), kanji + Blanks(28)}},
      {"a and 15 kanji",
       "a" + Repeat(kanji, 15),
       30,
       {"a" + Repeat(kanji, 14) + " ", kanji + Blanks(28)}},
      {"blanks around", "  ab cd  ", 16, {"ab cd" + Blanks(11)}},
      {"empty", "", 30, {Blanks(30)}},
      {"all blank", Blanks(5), 16, {Blanks(16)}},
      // Only the ASCII blank is trimmed; the ideographic space stays.
      {"ideographic space", Sj("　砂　"), 16, {Sj("　砂　") + Blanks(10)}},
      {"lead byte at end", "AB\x82", 2, {"AB", "\x82 "}},
      {"invalid bytes", "\xFD\xFE\x80", 2, {"\xFD\xFE", "\x80 "}},
      // A width too narrow for a double-byte character still leaves no
      // empty piece.
      {"narrow", Sj("砂") + "A", 1, {Sj("砂"), "A"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrapBytes(c.text, c.width), c.want) << c.name;
    // The cursor gives the same pieces one at a time, as views and pads.
    std::vector<std::string> pieces;
    WrapCursor cursor(c.text, c.width);
    for (std::string_view piece; cursor.Next(&piece);) {
      if (!piece.empty()) {
        EXPECT_TRUE(piece.data() >= c.text.data() &&
                    piece.data() + piece.size() <= c.text.data() + c.text.size())
            << c.name << ": a view into the text";
      }
      pieces.push_back(std::string(piece) + Blanks(cursor.pad()));
    }
    EXPECT_EQ(pieces, c.want) << c.name;
    EXPECT_EQ(WrapBytes(c.text, c.width, 1), std::vector<std::string>{c.want.front()}) << c.name;
  }
}

TEST(WrapBytesTest, HasNoLimitOnThePieceCount) {
  std::string text;
  for (int i = 0; i < 14; ++i) text += std::string(30, static_cast<char>('A' + i));
  text += "Z";
  std::vector<std::string> pieces = WrapBytes(text, 30);
  ASSERT_EQ(pieces.size(), 15u);
  EXPECT_EQ(pieces[13], std::string(30, 'N'));
  EXPECT_EQ(pieces[14], "Z" + Blanks(29));
}

TEST(JustifyTest, CountsCharactersNotBytes) {
  struct Case {
    std::string text;
    size_t w;
    std::string right;
    std::string left;
  };
  const std::string twenty_one = Repeat(Sj("砂"), 20) + Sj("礫");
  const Case cases[] = {
      {" 7", 3, "  7", " 7 "},
      {" 1000", 3, "000", " 10"},
      {"ABCDEFGH", 6, "CDEFGH", "ABCDEF"},
      {"", 3, "   ", "   "},
      {"abc", 0, "", ""},
      {Sj("砂"), 3, "  " + Sj("砂"), Sj("砂") + "  "},
      {Sj("砂と粘土"), 3, Sj("と粘土"), Sj("砂と粘")},
      {twenty_one, 20, Repeat(Sj("砂"), 19) + Sj("礫"), Repeat(Sj("砂"), 20)},
      {"AB\x82", 4, " AB\x82", "AB\x82 "},
      {"\xFD\xFE\x80", 2, "\xFE\x80", "\xFD\xFE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RightJustify(c.text, c.w), c.right) << c.text << " " << c.w;
    EXPECT_EQ(LeftJustify(c.text, c.w), c.left) << c.text << " " << c.w;
  }
}

TEST(TrimTest, RemovesOnlyTheAsciiBlank) {
  struct Case {
    std::string text;
    std::string both;
    std::string left;
    std::string right;
  };
  const std::string wide = Sj("　");  // 81 40
  const Case cases[] = {
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"   ", "", "", ""},
      {"", "", "", ""},
      {wide + "a" + wide, wide + "a" + wide, wide + "a" + wide, wide + "a" + wide},
      {" \ta\t ", "\ta\t", "\ta\t ", " \ta\t"},
      // 81 20 is one character (a lead byte and the byte after it), not a
      // character followed by a blank.
      {" \x81 ", "\x81 ", "\x81 ", " \x81 "},
      {"\x81  ", "\x81 ", "\x81  ", "\x81 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Trim(c.text), c.both) << c.text;
    EXPECT_EQ(LeftTrim(c.text), c.left) << c.text;
    EXPECT_EQ(RightTrim(c.text), c.right) << c.text;
  }
}

TEST(NumberTextTest, ShortestFormOfFifteenDigits) {
  struct Case {
    double value;
    const char* want;
  };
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
  };
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.value), c.want) << c.want;
}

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

TEST(DecimalFieldTest, TwoDecimalsCutAndRightJustified) {
  struct Case {
    size_t w;
    double value;
    const char* want;
  };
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
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalField(c.w, c.value), c.want) << c.want;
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

TEST(FormatPatternTest, Numbers) {
  struct Case {
    double value;
    const char* pattern;
    const char* want;
  };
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatPattern(c.value, c.pattern), c.want) << c.value << " " << c.pattern;
  }
}

TEST(FormatPatternTest, TextHoldingOneNumberIsFormattedElseKept) {
  struct Case {
    std::string text;
    const char* pattern;
    std::string want;
  };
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
