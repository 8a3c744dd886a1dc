#include "records/sjis.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/scratch.h"

namespace ver4::sjis {
namespace {

using ver4::test::Sj;

TEST(SjisTest, CharCountTakesLeadBytePlusAnyFollowingByte) {
  struct Case {
    std::string text;
    size_t chars;
  };
  const Case cases[] = {
      {"", 0},
      {"ABC", 3},
      {Sj("砂と粘土"), 4},
      {Sj("ｶﾅ"), 2},            // half-width katakana are single bytes
      {"A\x82", 2},             // a lead byte at the end is one character
      {"\x81\x20", 1},          // a lead byte takes whatever follows it
      {"\xFD\xFE\xFF\x80", 4},  // bytes that lead nothing stand alone
      {Sj("砂") + "\xE0", 2},
      {"AB" + Sj("砂") + "C", 4},  // single bytes before the first lead byte
      {"ab\x80" + Sj("砂"), 4},
  };
  for (const Case& c : cases) EXPECT_EQ(CharCount(c.text), c.chars) << c.text;
}

TEST(SjisTest, ByteOffsetOfChar) {
  const std::string s = "A" + Sj("砂と") + "B";  // bytes: A, 2, 2, B
  EXPECT_EQ(ByteOffsetOfChar(s, 0), 0u);
  EXPECT_EQ(ByteOffsetOfChar(s, 1), 1u);
  EXPECT_EQ(ByteOffsetOfChar(s, 2), 3u);
  EXPECT_EQ(ByteOffsetOfChar(s, 3), 5u);
  EXPECT_EQ(ByteOffsetOfChar(s, 4), s.size());
  EXPECT_EQ(ByteOffsetOfChar(s, 99), s.size());
  EXPECT_EQ(ByteOffsetOfChar("A\x82", 2), 2u);
}

TEST(SjisTest, FindMatchesOnlyAtCharacterBoundaries) {
  constexpr size_t npos = std::string_view::npos;
  struct Case {
    std::string s;
    std::string needle;
    size_t from;
    size_t found;
  };
  const Case cases[] = {
      {Sj("砂と粘土"), Sj("と"), 0, 2},
      {Sj("砂と粘土"), Sj("の"), 0, npos},
      {Sj("と砂と"), Sj("と"), 2, 4},
      // "モ" ends in 0x82 and "ﾆ" is 0xC6: the bytes of "と" (82 C6) stand
      // across the two characters but are no occurrence of it.
      {Sj("モﾆ"), Sj("と"), 0, npos},
      {Sj("モﾆと"), Sj("と"), 0, 3},
      {Sj("モﾆモﾆと"), Sj("と"), 0, 6},  // two false matches before the real one
      {Sj("モﾆモﾆと"), Sj("と"), 2, 6},
      // The trail byte of "ソ" is the byte of a backslash.
      {Sj("ソ"), "\\", 0, npos},
      {Sj("ソ") + "\\", "\\", 0, 2},
      {"abc", "", 1, 1},
      {"abc", "c", 3, npos},
      {"ab", "abc", 0, npos},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Find(c.s, c.needle, c.from), c.found) << c.s << " / " << c.needle;
  }
}

}  // namespace
}  // namespace ver4::sjis
