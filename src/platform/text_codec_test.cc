#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ver4 {
namespace {

// Data text shown in a message: every character that decodes is itself,
// and only a byte that does not decode (or would steer a terminal) is a
// number.
TEST(TextCodecTest, MessageTextShowsCharactersAndOnlyBadBytesAsNumbers) {
  struct Row {
    const char* name;
    std::string cp932;
    std::string utf8;
  };
  const std::vector<Row> rows = {
      {"plain ASCII", "Ab 12", "Ab 12"},
      {"Japanese with a full-width bracket",
       "\x94\x53\x93\x79\x81\x69\x89\xce\x8e\x52\x8a\x44\x81\x6a", "粘土（火山灰）"},
      {"a lead byte with a trail byte that cannot follow it: the next byte is its own",
       "\x81 \x8e\xbf", "\\x81 質"},
      {"a lead byte at the very end", "\x8e\xbf\x82", "質\\x82"},
      {"control characters", "a\tb\x1b[", "a\\x09b\\x1B["},
      {"empty", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(MessageTextFromCp932(r.cp932), r.utf8);
  }
}

}  // namespace
}  // namespace ver4
