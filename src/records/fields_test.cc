#include "records/fields.h"

#include <gtest/gtest.h>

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
  // Built on the first call and kept to the end of the run, so the reference returned stays good.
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
  // The rows below count on two bytes a character: 20 bytes end after the 10th, 21 fall inside the
  // 11th.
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
  // Cutting must come before padding. In the last row, a 0x82 paired with a padding blank would no
  // longer fit in 3 bytes and the result would be "AB" and a blank.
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
  // In "a and 15 kanji" the first piece holds 1 + 14 * 2 = 29 bytes; another character would make
  // 31, so one blank fills it and the last character moves on with 28 blanks. In "narrow" a
  // character of 2 bytes goes out whole at width 1, with no padding.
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
    // The cursor holds views into c.text, which lives in the table and so outlasts it.
    WrapCursor cursor(c.text, c.width);
    for (std::string_view piece; cursor.Next(&piece);) {
      // The piece of an empty or blank text is empty, and its pointer need not lie in the text, so
      // the range is checked for other pieces.
      if (!piece.empty()) {
        EXPECT_TRUE(piece.data() >= c.text.data() &&
                    piece.data() + piece.size() <= c.text.data() + c.text.size())
            << c.name << ": a view into the text";
      }
      // pad() belongs to the piece just given, so it is read before Next is called again.
      pieces.push_back(std::string(piece) + Blanks(cursor.pad()));
    }
    EXPECT_EQ(pieces, c.want) << c.name;
    // A limit of one gives the first piece, padded as it is without a limit.
    EXPECT_EQ(WrapBytes(c.text, c.width, 1), std::vector<std::string>{c.want.front()}) << c.name;
  }
}

TEST(WrapBytesTest, HasNoLimitOnThePieceCount) {
  std::string text;
  // A letter of its own for each run of 30 shows a lost or swapped piece: 14 * 30 + 1 = 421 bytes
  // make 15 pieces.
  for (int i = 0; i < 14; ++i) text += std::string(30, static_cast<char>('A' + i));
  text += "Z";
  std::vector<std::string> pieces = WrapBytes(text, 30);
  // Stops here on a wrong count, since the indexes below would run past the end.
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
    // The appending forms keep what the string held.
    std::string right = "x,";
    AppendRightJustified(c.text, c.w, &right);
    EXPECT_EQ(right, "x," + c.right) << c.text << " " << c.w;
    std::string left = "x,";
    AppendLeftJustified(c.text, c.w, &left);
    EXPECT_EQ(left, "x," + c.left) << c.text << " " << c.w;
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
    EXPECT_EQ(RightTrimmedView(c.text), c.right) << c.text;
  }
}

}  // namespace
}  // namespace ver4
