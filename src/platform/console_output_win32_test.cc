#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

#include "platform/console_output.h"
#include "platform/file_system_win32.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using test::ScratchDir;

TEST(ConsoleOutputTest, CompleteUtf8Prefix) {
  struct Case {
    std::string text;
    size_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"変換", 6},
      {std::string("変換").substr(0, 4), 3},  // cut inside the second character
      {std::string("変換").substr(0, 5), 3},
      {"a\xF0\x9F\x98", 1},  // four-byte character missing its last byte
      {"a\xF0\x9F\x98\x80", 5},
      {"a\xC3", 1},
      {"a\x80", 2},  // a stray continuation byte can never complete
      {"a\xFF", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(CompleteUtf8Prefix(c.text), c.want) << c.text.size();
}

// What a code page cannot hold is written so that a reader can tell what
// it was, never dropped and never replaced by a look-alike.
TEST(ConsoleOutputTest, EncodeForCodePage) {
  struct Case {
    std::string utf8;
    unsigned code_page;
    std::string want;
  };
  const Case cases[] = {
      {"変換しました: D:\\現場A", 932, test::Sj("変換しました: D:\\現場A")},
      {"①ｱ", 932, "\x87\x40\xB1"},
      {"café", 932, "caf\\u00E9"},
      {"\xF0\x9F\x98\x80!", 932, "\\U0001F600!"},    // beyond U+FFFF
      {"ok\xFF\x82\xA0", 932, "ok\\xFF\\x82\\xA0"},  // bytes that are not UTF-8
      {"\xED\xA0\x80", 932, "\\xED\\xA0\\x80"},      // an encoded surrogate is not UTF-8
      {"café", 1252, "caf\xE9"},
      {"ā変", 1252, "\\u0101\\u5909"},  // no best fit: ā is not "a"
      {"変換\xFF", 65001, "変換\\xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeForCodePage(c.utf8, c.code_page), c.want) << c.code_page << " " << c.want;
  }
}

TEST(ConsoleOutputTest, WithCrLf) {
  bool after_cr = false;
  EXPECT_EQ(WithCrLf("a\nb\r\nc\r", &after_cr), "a\r\nb\r\nc\r");
  EXPECT_TRUE(after_cr);
  EXPECT_EQ(WithCrLf("\nd\n", &after_cr), "\nd\r\n");  // CR LF split between two writes
  EXPECT_FALSE(after_cr);
}

// Redirected output is in the code page it was made for, with CR LF, even
// where a character or a line end is split between two writes.
TEST(ConsoleOutputTest, RedirectedOutputFollowsTheCodePage) {
  ScratchDir dir;
  HANDLE h = ::CreateFileW(ExtendedPath(dir.Path("out.txt")).c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string big(10000, 'x');
  {
    HandleStreamBuf buf(h, 932);
    EXPECT_FALSE(buf.is_console());
    std::ostream out(&buf);
    const std::string text = "変換が正常に終了しました。\n";
    out << text.substr(0, 4);  // half a character, then the rest
    out.flush();
    out << text.substr(4) << big << "\né\n";
  }
  ::CloseHandle(h);
  EXPECT_EQ(dir.Read("out.txt"),
            test::Sj("変換が正常に終了しました。") + "\r\n" + big + "\r\n\\u00E9\r\n");
}

}  // namespace
}  // namespace ver4
