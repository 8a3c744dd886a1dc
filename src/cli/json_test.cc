/*
 * Pins the exact output of the JSON and terminal text helpers, byte for byte, with inputs that mix
 * plain ASCII, Japanese text, control characters and bytes that are not UTF-8.
 */
#include "cli/json.h"

#include <gtest/gtest.h>

#include <string>

namespace ver4 {
namespace {

TEST(JsonTest, StringsAreAlwaysValidJson) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\n\x1b", "\"tab\\u0009nl\\u000a\\u001b\""},
      {"現場", "\"現場\""},
      {"sj\x82\xa0", "\"sj\xEF\xBF\xBD\xEF\xBF\xBD\""},  // not UTF-8
      {"\xC0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},      // overlong
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.want) << c.text;
}

TEST(JsonTest, NamesThatAreNotUtf8CarryTheirBytes) {
  EXPECT_EQ(JsonNameFields("directory", "/d/現場"), "\"directory\": \"/d/現場\"");
  // The hex covers the whole name, valid part included: 2f and 64 are "/d", then come the two
  // bytes shown as U+FFFD.
  EXPECT_EQ(JsonNameFields("directory", "/d\x82\xa0"),
            "\"directory\": \"/d\xEF\xBF\xBD\xEF\xBF\xBD\", \"directory_bytes\": \"2f6482a0\"");
}

// A soil word is shown decoded and, unless it is plain ASCII, with its
// exact Shift-JIS bytes.
TEST(JsonTest, DataTextIsDecodedAndCarriesItsBytes) {
  // Two Shift-JIS bytes decode to one character, which takes three bytes in UTF-8.
  EXPECT_EQ(JsonDataTextFields("word", "\x8e\xbf"),
            "\"word\": \"\xe8\xb3\xaa\", \"word_bytes\": \"8ebf\"");
  EXPECT_EQ(JsonDataTextFields("word", "Ab"), "\"word\": \"Ab\"");
}

TEST(JsonTest, PrintableTextShowsControlCharacters) {
  // Only the escape byte is rewritten; the "[2J" after it is ordinary text and stays.
  EXPECT_EQ(PrintableText("a\x1b[2Jb\x7f"), "a\\x1b[2Jb\\x7f");
  EXPECT_EQ(PrintableText("現場 A\x82\xa0"), "現場 A\x82\xa0");
}

}  // namespace
}  // namespace ver4
