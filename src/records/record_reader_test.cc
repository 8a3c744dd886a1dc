#include "records/record_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using test::ScratchDir;
using test::Sj;

// Starts `in` on `bytes`, which must outlive the reading.
void OpenBytes(RecordReader* in, const std::string& bytes, const std::string& name = "in.txt") {
  in->Open(std::make_unique<MemoryFile>(bytes), bytes.size(), name);
}

// Every record of `content` read with n fields.
std::vector<std::vector<std::string>> ReadAll(const std::string& content, int n) {
  RecordReader in;
  OpenBytes(&in, content);
  std::vector<std::vector<std::string>> records;
  while (in.ReadRecord(n)) {
    std::vector<std::string>& fields = records.emplace_back();
    for (int i = 1; i <= n; ++i) fields.emplace_back(in.Field(i));
  }
  EXPECT_EQ(in.record_start(), RecordReader::kEnd);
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
  const std::string a = "1,2,3\r\n4\r\n";
  const std::string b = "9\r\n";
  RecordReader in;
  OpenBytes(&in, a, "a.txt");
  ASSERT_TRUE(in.ReadRecord(3));
  ASSERT_TRUE(in.ReadRecord(3));
  EXPECT_EQ(in.Field(1), "4");
  EXPECT_EQ(in.Field(2), "2");
  EXPECT_EQ(in.Field(3), "3");
  EXPECT_FALSE(in.ReadRecord(3));

  OpenBytes(&in, b, "b.txt");
  ASSERT_TRUE(in.ReadRecord(3));
  EXPECT_EQ(in.Field(1), "9");
  EXPECT_EQ(in.Field(2), "");
  EXPECT_EQ(in.Field(3), "");
}

// The fields of each ReadRecord, n fields a record, read one record after
// another from `content` (entries 1..3 after each read).
TEST(RecordReaderTest, EntriesNotReadKeepTheLastRecordsValues) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<int> widths;  // n of each ReadRecord
    Records want;             // entries 1..3 after each read
  };
  const std::vector<Case> cases = {
      {"cut record after two whole ones",
       "1,2,3\r\n4,5,6\r\n7\r\n",
       {3, 3, 3},
       {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "5", "6"}}},
      {"record cut after its second field",
       "1,2,3\r\n4,5,6\r\n7,8",
       {3, 3, 3},
       {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "6"}}},
      {"narrower record leaves the entry above it",
       "1,2,3\r\n4,5\r\n6,7\r\n",
       {3, 2, 2},
       {{"1", "2", "3"}, {"4", "5", "3"}, {"6", "7", "3"}}},
      {"long fields then short ones",
       std::string(300, 'a') + "," + std::string(300, 'b') + ",c\r\nd\r\n",
       {3, 3},
       {{std::string(300, 'a'), std::string(300, 'b'), "c"}, {"d", std::string(300, 'b'), "c"}}},
  };
  for (const Case& c : cases) {
    RecordReader in;
    OpenBytes(&in, c.content);
    Records got;
    for (int n : c.widths) {
      if (!in.ReadRecord(n)) break;
      got.push_back({std::string(in.Field(1)), std::string(in.Field(2)), std::string(in.Field(3))});
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// A file whose reads fail from `fail_from` on: the buffer is filled once,
// and a later read beyond it fails.
class FailingFrom : public ReadableFile {
 public:
  FailingFrom(std::string_view bytes, uint64_t fail_from) : file_(bytes), fail_from_(fail_from) {}
  Status ReadAt(uint64_t offset, size_t n, char* buf, size_t* got) override {
    if (offset + n > fail_from_ && offset > 0) return Status::IoError("in.txt", "読み取れません");
    return file_.ReadAt(offset, n, buf, got);
  }

 private:
  MemoryFile file_;
  uint64_t fail_from_;
};

TEST(RecordReaderTest, FailedReadLeavesTheLastRecordWhole) {
  // The second record's first field is longer than the buffer, so it is
  // read from the file, and that read fails.
  const std::string content = "x,y\r\n" + std::string(100 * 1024, 'z') + ",w\r\n";
  RecordReader in;
  in.Open(std::make_unique<FailingFrom>(content, 70 * 1024), content.size(), "in.txt");
  ASSERT_TRUE(in.ReadRecord(2));
  EXPECT_FALSE(in.ReadRecord(2));
  EXPECT_FALSE(in.status().ok());
  EXPECT_EQ(in.record_start(), RecordReader::kEnd);
  EXPECT_EQ(in.Field(1), "x");
  EXPECT_EQ(in.Field(2), "y");
}

TEST(RecordReaderTest, NotesWhereEachRecordBegins) {
  // Lines: "ab,c" | "d,e" | "\"f" | "g\"" | ",h" | "i,jk"; the third record
  // starts with a quoted field that runs across a lone CR.
  const std::string a = "ab,c\r\nd,e\r\n\"f\rg\"\n,h\r\ni,jk";
  RecordReader in;
  OpenBytes(&in, a, "a.txt");
  std::vector<std::pair<int64_t, uint64_t>> starts;  // position, line
  while (in.ReadRecord(2)) starts.emplace_back(in.record_start(), in.RecordLine());
  const std::vector<std::pair<int64_t, uint64_t>> want = {
      {1, 1}, {7, 2}, {12, 3}, {19, 5}, {24, 6}};
  EXPECT_EQ(starts, want);
  EXPECT_EQ(in.record_start(), RecordReader::kEnd);
}

TEST(RecordReaderTest, ReadRecordWithoutInputReportsEnd) {
  RecordReader in;
  EXPECT_FALSE(in.ReadRecord(2));
  EXPECT_EQ(in.record_start(), RecordReader::kEnd);
}

TEST(RecordReaderTest, ReadErrorEndsTheRecordsAndNamesTheFile) {
  ScratchDir dir;
  dir.Write("locked.txt", "a,b\r\n");
  test::FaultyFileSystem fs(RealFileSystem());
  fs.FailPath(test::FaultyFileSystem::Op::kRead, "locked.txt");
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(fs.OpenForRead(dir.Path("locked.txt"), &file).ok());
  RecordReader in;
  in.Open(std::move(file), 5, dir.Path("locked.txt"));
  EXPECT_FALSE(in.ReadRecord(2));
  EXPECT_EQ(in.record_start(), RecordReader::kEnd);
  EXPECT_FALSE(in.status().ok());
  EXPECT_EQ(in.status().file(), dir.Path("locked.txt"));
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

// The reader takes its input 64 KiB at a time: every kind of field must come
// out the same wherever the edge of a buffer falls in it, and a field longer
// than a buffer must come out whole.
TEST(RecordReaderTest, FieldsComeOutWholeWhereverABufferEnds) {
  const std::string big(200 * 1024, 'b');
  const Records tail = {{Sj("粘土")}, {Sj("砂") + "\r\n" + Sj("礫")}, {"ab"}, {"\x81,z"},
                        {big},        {"q" + big + "\n" + big},       {"end"}};
  const std::string tail_text = Sj("粘土") + ",\"" + Sj("砂") + "\r\n" + Sj("礫") +
                                "\"x,ab  ,\x81,z\r\n" + big + "  ,\"q" + big + "\n" + big +
                                "\"\r\nend\r\n";
  for (size_t k = 0; k < 24; ++k) {
    // The filler line ends k bytes before the first buffer does.
    const std::string filler(64 * 1024 - k - 2, 'a');
    Records want = {{filler}};
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(ReadAll(filler + "\r\n" + tail_text, 1), want) << "k = " << k;
    // The same fields four and eight to a record: the fields of a record
    // stay whole while the buffer moves on under the later ones.
    for (int n : {4, 8}) {
      Records grouped;
      for (size_t i = 0; i < want.size(); i += static_cast<size_t>(n)) {
        grouped.emplace_back();
        for (size_t j = i; j < i + static_cast<size_t>(n); ++j)
          grouped.back().push_back(want[j][0]);
      }
      EXPECT_EQ(ReadAll(filler + "\r\n" + tail_text, n), grouped) << "k = " << k << ", n = " << n;
    }
  }
}

// A line end that the edge of the buffer splits, CR on one side and LF on
// the other, is one line end; a lone CR there is one too.
TEST(RecordReaderTest, LineEndSplitByTheBufferEdgeEndsOneLine) {
  for (const char* line_end : {"\r\n", "\r", "\n"}) {
    for (size_t len = 64 * 1024 - 6; len <= 64 * 1024; ++len) {
      const std::string filler(len, 'f');
      const std::string content = "x," + filler + line_end + "y,z\r\n";
      EXPECT_EQ(ReadAll(content, 2), (Records{{"x", filler}, {"y", "z"}}))
          << "length " << len << ", line end of " << std::strlen(line_end);
    }
  }
}

// A record cut short by the end of the file takes its last entries from the
// record before it, also when reading it moves the buffer on from where
// that record stood.
TEST(RecordReaderTest, CutRecordAcrossABufferEdgeKeepsTheLastRecordsValues) {
  // The cut record is longer than a buffer: nothing of the one before it is
  // left there.
  const std::string cut(70 * 1024, 'd');
  for (size_t k = 0; k < 120; k += 7) {
    // The second record ends k bytes before the first buffer does.
    const std::string filler(64 * 1024 - k - 15, 'f');
    const std::string content = filler + ",p,q\r\n" + Sj("砂") + ",b,c\r\n" + cut + "\r\n";
    const Records want = {{filler, "p", "q"}, {Sj("砂"), "b", "c"}, {cut, "b", "c"}};
    RecordReader in;
    OpenBytes(&in, content);
    Records got;
    while (in.ReadRecord(3)) {
      got.push_back({std::string(in.Field(1)), std::string(in.Field(2)), std::string(in.Field(3))});
    }
    EXPECT_EQ(got, want) << "k = " << k;
  }
}

TEST(TextReaderTest, AppendFieldKeepsWhatTheStringHeld) {
  const std::string content = "ab , \"c,d\" ,e";
  TextReader in;
  in.Open(std::make_unique<MemoryFile>(content), content.size(), "t.txt");
  std::string all = "pre|";
  for (const char* want : {"pre|ab", "pre|abc,d", "pre|abc,de"}) {
    ASSERT_TRUE(in.AppendField(&all));
    EXPECT_EQ(all, want);
  }
  EXPECT_FALSE(in.AppendField(&all));
  EXPECT_EQ(all, "pre|abc,de");
}

// Fields taken as views a record at a time: all of them, or none, so that
// the slower read starts again from the record's first byte.
TEST(TextReaderTest, FieldsInBufferTakesAllFieldsOrNone) {
  struct Case {
    const char* name;
    std::string content;
    size_t n;
    std::vector<std::string> want;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"plain fields and line ends", "ab,c  \r\nd\n", 3, {"ab", "c", "d"}},
      {"empty fields", ",,\r\n", 3, {"", "", ""}},
      {"double-byte text", Sj("粘土") + "," + Sj("砂"), 2, {Sj("粘土"), Sj("砂")}},
      {"a quoted field later on", "a,b,\"c\"\r\n", 3, {}},
      {"a blank before a later field", "a, b\r\n", 2, {}},
      {"more fields than the file holds", "a,b\r\n", 3, {}},
      {"a lead byte cut by the end", "a,\x81", 2, {}},
  };
  for (const Case& c : cases) {
    TextReader in;
    // A field read first fills the buffer, as the record before does.
    const std::string content = "first," + c.content;
    in.Open(std::make_unique<MemoryFile>(content), content.size(), "t.txt");
    std::string first;
    ASSERT_TRUE(in.ReadField(&first)) << c.name;
    const uint64_t start = in.position();
    std::vector<std::string_view> fields(c.n);
    const bool read = in.FieldsInBuffer(fields);
    EXPECT_EQ(read, !c.want.empty()) << c.name;
    if (read) {
      EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), c.want) << c.name;
      EXPECT_EQ(in.remaining(), 0u) << c.name;
    } else {
      EXPECT_EQ(in.position(), start) << c.name;
    }
  }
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
