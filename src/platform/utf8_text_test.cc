/*
 * Pins down the strict decoder and the escaping of control characters. The table feeds each row to
 * DecodeUtf8 and IsUtf8, with values on both sides of the limits where validity changes; longer
 * texts then check that scanning goes past the first character.
 */
#include "platform/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ver4 {
namespace {

TEST(Utf8TextTest, OnlyStrictUtf8Decodes) {
  struct Row {
    const char* what;
    std::string bytes;
    size_t length;  // of the first character; 0 when it is not valid
    char32_t cp;
  };
  const std::vector<Row> rows = {
      {"ASCII", "a", 1, U'a'},
      {"two bytes", "\xC3\xA9", 2, 0xE9},
      {"three bytes", "\xE7\x8F\xBE", 3, 0x73FE},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
      {"the last code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"just below the surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
      {"just above the surrogates", "\xEE\x80\x80", 3, 0xE000},
      {"overlong two bytes (C0)", "\xC0\x80", 0, 0},
      {"overlong two bytes (C1)", "\xC1\xBF", 0, 0},
      {"overlong three bytes", "\xE0\x80\x80", 0, 0},
      {"overlong three bytes, highest", "\xE0\x9F\xBF", 0, 0},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, 0},
      {"first surrogate", "\xED\xA0\x80", 0, 0},
      {"last surrogate", "\xED\xBF\xBF", 0, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"an F5 lead", "\xF5\x80\x80\x80", 0, 0},
      {"an FF byte", "\xFF", 0, 0},
      {"a continuation byte alone", "\x80", 0, 0},
      {"cut short", "\xE7\x8F", 0, 0},
      {"a broken continuation",
       "\xE7\x8F"
       "a",
       0, 0},
      {"empty", "", 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    char32_t cp = 0;
    EXPECT_EQ(DecodeUtf8(r.bytes, &cp), r.length);
    if (r.length > 0) {
      EXPECT_EQ(cp, r.cp);
    }
    // Holds because no row has anything after a valid first character. The empty row passes as
    // well: DecodeUtf8 returns 0 for it, which equals its size, and IsUtf8 accepts an empty text.
    EXPECT_EQ(IsUtf8(r.bytes), r.length == r.bytes.size());
  }
  EXPECT_TRUE(IsUtf8("/d/現場 \xF0\x9F\x98\x80"));
  // The surrogate comes after valid characters, so a check of the start alone would miss it.
  EXPECT_FALSE(IsUtf8("/d/現場\xED\xA0\x80"));
}

TEST(Utf8TextTest, PrintableTextShowsControlCharacters) {
  EXPECT_EQ(PrintableText("a\x1b[2Jb\x7f"), "a\\x1b[2Jb\\x7f");
  // Bytes 82 A0 are not valid UTF-8 here, yet they stay: only control characters are escaped.
  EXPECT_EQ(PrintableText("現場 A\x82\xa0"), "現場 A\x82\xa0");
  // Line ends, and the C1 controls as their two bytes (a lone byte 0x85 is
  // not one: it is no UTF-8); U+00A0 is no control.
  EXPECT_EQ(PrintableText("a\nb\rc\x85"), "a\\x0ab\\x0dc\x85");
  // The literal is split because a hex escape takes every hex digit after it, and would swallow
  // the 2.
  EXPECT_EQ(PrintableText("a\xC2\x9B"
                          "2J\xC2\x85|\xC2\xA0"),
            "a\\xc2\\x9b2J\\xc2\\x85|\xC2\xA0");
}

}  // namespace
}  // namespace ver4
