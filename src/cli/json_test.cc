#include "cli/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Only strict UTF-8 goes out as it is: a name in a form that other readers
// of the report refuse (Python's json among them) is replaced and carries
// its bytes.
TEST(JsonTest, NamesOfEveryFormThatIsNotStrictUtf8CarryTheirBytes) {
  struct Row {
    const char* what;
    std::string name;
    std::string want;  // "" when the name goes out raw, else the hex of its bytes
  };
  const std::vector<Row> rows = {
      {"overlong form of U+0000 in three bytes", "/d/\xE0\x80\x80", "2f642fe08080"},
      {"overlong form in two bytes (C0 lead)", "/d/\xC0\xAF", "2f642fc0af"},
      {"overlong form in two bytes (C1 lead)", "/d/\xC1\xBF", "2f642fc1bf"},
      {"first surrogate", "/d/\xED\xA0\x80", "2f642feda080"},
      {"last surrogate", "/d/\xED\xBF\xBF", "2f642fedbfbf"},
      {"past U+10FFFF", "/d/\xF4\x90\x80\x80", "2f642ff4908080"},
      {"an F5 lead", "/d/\xF5\x80\x80\x80", "2f642ff5808080"},
      {"an FF byte", "/d/\xFF", "2f642fff"},
      {"valid four bytes (U+1F600)", "/d/\xF0\x9F\x98\x80", ""},
      {"valid four bytes, the last code point (U+10FFFF)", "/d/\xF4\x8F\xBF\xBF", ""},
      {"valid three bytes (U+FFFD) and a Japanese name", "/d/\xEF\xBF\xBD現場", ""},
      {"valid three bytes just below the surrogates (U+D7FF)", "/d/\xED\x9F\xBF", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string want = "\"directory\": \"" + r.name + "\"";
    if (!r.want.empty()) {
      // Every byte after "/d/" is one that cannot start a character.
      std::string shown = "/d/";
      for (size_t i = 3; i < r.name.size(); ++i) shown += "\xEF\xBF\xBD";
      want = "\"directory\": \"" + shown + "\", \"directory_bytes\": \"" + r.want + "\"";
    }
    EXPECT_EQ(JsonNameFields("directory", r.name), want);
  }
}

// A soil word is shown decoded and, unless it is plain ASCII, with its
// exact Shift-JIS bytes.
TEST(JsonTest, DataTextIsDecodedAndCarriesItsBytes) {
  // Two Shift-JIS bytes decode to one character, which takes three bytes in UTF-8.
  EXPECT_EQ(JsonDataTextFields("word", "\x8e\xbf"),
            "\"word\": \"\xe8\xb3\xaa\", \"word_bytes\": \"8ebf\"");
  EXPECT_EQ(JsonDataTextFields("word", "Ab"), "\"word\": \"Ab\"");
}

}  // namespace
}  // namespace ver4
