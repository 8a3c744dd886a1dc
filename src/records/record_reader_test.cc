#include "records/record_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using test::ScratchDir;
using test::Sj;

// Every record of `content` read with n fields.
std::vector<std::vector<std::string>> ReadAll(const std::string& content, int n) {
  ScratchDir dir;
  dir.Write("in.txt", content);
  RecordReader in(RealFileSystem());
  bool present = false;
  EXPECT_TRUE(in.OpenIfPresent(dir.Path("in.txt"), &present).ok());
  std::vector<std::vector<std::string>> records;
  if (!present) return records;
  while (in.ReadRecord(n)) {
    records.emplace_back(in.FieldBuf.begin() + 1, in.FieldBuf.begin() + 1 + n);
  }
  EXPECT_EQ(in.RecordPos[2], RecordReader::kEnd);
  EXPECT_TRUE(in.status().ok());
  return records;
}

using Records = std::vector<std::vector<std::string>>;

struct RecordCase {
  const char* name;
  std::string content;
  int n;
  Records want;
};

TEST(RecordReaderTest, SplitsFieldsAndRecords) {
  const std::vector<RecordCase> cases = {
      {"blanks and quotes", " 12 , abc ,\"x, y\"\r\n", 3, {{"12", "abc", "x, y"}}},
      {"record across lines", "1,2\r\n3\r\n", 3, {{"1", "2", "3"}}},
      {"two records from two lines", "1,2,3,4\r\n5,6\r\n", 3, {{"1", "2", "3"}, {"4", "5", "6"}}},
      {"one record then end", "a,b\r\n", 2, {{"a", "b"}}},
      {"lone end mark after the last line", "a,b\r\n\x1a", 2, {{"a", "b"}}},
      {"no line end at the end", "a,bc", 2, {{"a", "bc"}}},
      {"empty fields", "a,,\r\n\r\nb\r\n", 4, {{"a", "", "", ""}, {"b", "", "", ""}}},
      {"lone LF and lone CR end lines", "a\nb\rc\r\n", 3, {{"a", "b", "c"}}},
      {"quoted blanks kept, rest after quote dropped", "\" a \"xyz,b\r\n", 2, {{" a ", "b"}}},
      {"quoted field across lines", "\"a\r\nb\",c\r\n", 2, {{"a\r\nb", "c"}}},
      {"unclosed quote ends at its line", "\"a,b\r\nc,d\r\n", 3, {{"a,b", "c", "d"}}},
      {"tab is not a blank", "\ta\t,b\r\n", 2, {{"\ta\t", "b"}}},
      {"ideographic space is kept", Sj("　砂　") + ",b\r\n", 2, {{Sj("　砂　"), "b"}}},
  };
  for (const RecordCase& c : cases) {
    EXPECT_EQ(ReadAll(c.content, c.n), c.want) << c.name;
  }
}

TEST(RecordReaderTest, ShortRecordKeepsPreviousValuesOfSameFileOnly) {
  ScratchDir dir;
  dir.Write("a.txt", "1,2,3\r\n4\r\n");
  dir.Write("b.txt", "9\r\n");
  RecordReader in(RealFileSystem());
  bool present = false;
  ASSERT_TRUE(in.OpenIfPresent(dir.Path("a.txt"), &present).ok());
  ASSERT_TRUE(in.ReadRecord(3));
  ASSERT_TRUE(in.ReadRecord(3));
  EXPECT_EQ(in.Field(1), "4");
  EXPECT_EQ(in.Field(2), "2");
  EXPECT_EQ(in.Field(3), "3");
  EXPECT_FALSE(in.ReadRecord(3));

  ASSERT_TRUE(in.OpenIfPresent(dir.Path("b.txt"), &present).ok());
  ASSERT_TRUE(in.ReadRecord(3));
  EXPECT_EQ(in.Field(1), "9");
  EXPECT_EQ(in.Field(2), "");
  EXPECT_EQ(in.Field(3), "");
}

TEST(RecordReaderTest, RecordPosHoldsStartOfEachRecord) {
  ScratchDir dir;
  dir.Write("a.txt", "ab,c\r\nd,e\r\n");
  RecordReader in(RealFileSystem());
  bool present = false;
  ASSERT_TRUE(in.OpenIfPresent(dir.Path("a.txt"), &present).ok());
  in.RecordPos[2] = 1;
  ASSERT_TRUE(in.ReadRecord(2));
  EXPECT_EQ(in.RecordPos[2], 1);
  ASSERT_TRUE(in.ReadRecord(2));
  EXPECT_EQ(in.RecordPos[2], 7);
  EXPECT_FALSE(in.ReadRecord(2));
  EXPECT_EQ(in.RecordPos[2], RecordReader::kEnd);
}

TEST(RecordReaderTest, ReadRecordWithoutInputReportsEnd) {
  RecordReader in(RealFileSystem());
  in.RecordPos[5] = 3;
  EXPECT_FALSE(in.ReadRecord(2, 5));
  EXPECT_EQ(in.RecordPos[5], RecordReader::kEnd);
}

TEST(RecordReaderTest, OpenIfPresentDeletesOnlyEmptyFiles) {
  ScratchDir dir;
  dir.Write("empty.txt", "");
  dir.Write("one.txt", "x");
  RecordReader in(RealFileSystem());
  bool present = true;

  ASSERT_TRUE(in.OpenIfPresent(dir.Path("empty.txt"), &present).ok());
  EXPECT_FALSE(present);
  EXPECT_FALSE(dir.Exists("empty.txt"));

  ASSERT_TRUE(in.OpenIfPresent(dir.Path("missing.txt"), &present).ok());
  EXPECT_FALSE(present);
  EXPECT_FALSE(dir.Exists("missing.txt"));

  // One byte is content (the file is kept) but too little for a record.
  ASSERT_TRUE(in.OpenIfPresent(dir.Path("one.txt"), &present).ok());
  EXPECT_TRUE(present);
  EXPECT_FALSE(in.ReadRecord(2));
  in.Close();
  EXPECT_EQ(dir.Read("one.txt"), "x");
}

TEST(RecordReaderTest, UnreadableFileWithContentIsAnErrorAndIsKept) {
  ScratchDir dir;
  dir.Write("locked.txt", "a,b\r\n");
  test::FaultyFileSystem fs(RealFileSystem());
  fs.FailPath(test::FaultyFileSystem::Op::kRead, "locked.txt");
  RecordReader in(&fs);
  bool present = false;
  ASSERT_TRUE(in.OpenIfPresent(dir.Path("locked.txt"), &present).ok());
  EXPECT_FALSE(in.ReadRecord(2));
  EXPECT_FALSE(in.status().ok());
  EXPECT_NE(in.status().file().find("locked.txt"), std::string::npos);
  in.Close();
  EXPECT_EQ(dir.Read("locked.txt"), "a,b\r\n");
}

// Every two-byte Shift-JIS code, and bytes that are not Shift-JIS at all,
// come back byte for byte.
TEST(RecordReaderTest, EveryDoubleByteCodeComesBackUnchanged) {
  std::string all;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      all.push_back(static_cast<char>(lead));
      all.push_back(static_cast<char>(trail));
    }
  }
  // Single bytes that are not valid text: half-width katakana, 0x80, 0xA0,
  // 0xFD-0xFF and a few control characters.
  const std::string odd = "\x80\xA0\xA1\xDF\xFD\xFE\xFF\x01\x7F";
  // A lead byte at the very end of the last field.
  const std::string lone_lead = "z\x81";
  Records got = ReadAll(all + "," + odd + "," + lone_lead, 3);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][0], all);
  EXPECT_EQ(got[0][1], odd);
  EXPECT_EQ(got[0][2], lone_lead);
}

TEST(RecordReaderTest, LongFileStreamsAcrossBuffers) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += std::to_string(i) + "," + Sj("粘土") + "\r\n";
  Records got = ReadAll(content, 2);
  ASSERT_EQ(got.size(), 20000u);
  EXPECT_EQ(got[19999][0], "19999");
  EXPECT_EQ(got[12345][1], Sj("粘土"));
}

TEST(TextReaderTest, ReadLineKeepsBlanksAndCommas) {
  ScratchDir dir;
  dir.Write("t.txt", " a, b \r\nlast");
  TextReader in;
  ASSERT_TRUE(OpenTextFile(RealFileSystem(), dir.Path("t.txt"), &in).ok());
  std::string line;
  ASSERT_TRUE(in.ReadLine(&line));
  EXPECT_EQ(line, " a, b ");
  ASSERT_TRUE(in.ReadLine(&line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(in.ReadLine(&line));
  EXPECT_EQ(line, "last");
}

}  // namespace
}  // namespace ver4
