#include "convert/run_record.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/hex_text.h"
#include "testing/memory_file_system.h"

namespace ver4 {
namespace {

DataSetRecord Sample() {
  DataSetRecord r;
  r.index = 7;
  r.dir = "/drive/現場A/B-1";
  r.written = {{"N1.txt", 120, 0x0123456789abcdefull}, {"N1A.txt", 39, 0}};
  r.saved = {{"titl01.txt", 1798868689000000000, std::string("\x82\xa0\r\n\0\xff", 6)},
             {"X7.TXT", 0, ""}};
  r.lines = {{"/old/KISHITU.TXT", MasterKind::kKishitu, 2001, "2001,\x95\x5c\x93\x79\r\n", true}};
  r.codes = {{MasterKind::kKishitu, 2001}, {MasterKind::kMajiri, 201}};
  return r;
}

TEST(RunRecordTest, ReadsBackWhatItWrote) {
  const DataSetRecord r = Sample();
  DataSetRecord back;
  ASSERT_TRUE(DecodeDataSetRecord(EncodeDataSetRecord(r), &back));
  EXPECT_EQ(back.index, 7u);
  EXPECT_EQ(back.dir, r.dir);
  ASSERT_EQ(back.written.size(), 2u);
  EXPECT_EQ(back.written[0].hash, r.written[0].hash);
  EXPECT_EQ(back.written[0].size, 120u);
  EXPECT_EQ(back.written[1].name, "N1A.txt");
  EXPECT_EQ(back.written[1].size, 39u);
  ASSERT_EQ(back.saved.size(), 2u);
  EXPECT_EQ(back.saved[0].bytes, r.saved[0].bytes);
  EXPECT_EQ(back.saved[1].name, "X7.TXT");
  ASSERT_EQ(back.lines.size(), 1u);
  EXPECT_EQ(back.lines[0].line, r.lines[0].line);
  EXPECT_TRUE(back.lines[0].line_end_added);
  EXPECT_EQ(back.codes, r.codes);

  for (bool ended : {false, true}) {
    RunHeader h{"20270102-091500-1230", "2027-01-02 09:15:00", "/drive", "/old", ended, 12};
    RunHeader hb;
    ASSERT_TRUE(DecodeRunHeader(EncodeRunHeader(h), &hb));
    EXPECT_EQ(hb.id, h.id);
    EXPECT_EQ(hb.root, h.root);
    EXPECT_EQ(hb.masters_dir, h.masters_dir);
    EXPECT_EQ(hb.ended, ended);
    EXPECT_EQ(hb.records, ended ? 12u : 0u);
  }
}

// Records once held each output's time; they still read, the time
// unread, and what is written now holds 0 in its place, so that a build
// that reads the time reads these too.
TEST(RunRecordTest, ReadsTheOutputsTimeOfOlderRecordsAndWritesZero) {
  const std::string now = EncodeDataSetRecord(Sample());
  const std::string written = "written " + HexText("N1.txt") + " 120 ";
  const size_t at = now.find(written);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(now.compare(at + written.size(), 2, "0 "), 0) << now;
  for (const char* time : {"1798868689230549680", "-5"}) {
    SCOPED_TRACE(time);
    // The same record as an older build sealed it: the time in the 0's
    // place, and the end line's checksum over the text before it.
    std::string old = now.substr(0, now.rfind("end "));
    old.replace(at + written.size(), 1, time);
    ContentHash h;
    h.Add(old);
    char sum[17];
    uint64_t v = h.value();
    for (int i = 15; i >= 0; --i, v >>= 4) sum[i] = kHexDigits[v & 0xf];
    sum[16] = '\0';
    const std::string tail = now.substr(now.rfind("end "));
    old += tail.substr(0, tail.rfind(' ') + 1) + sum + "\n";
    DataSetRecord back;
    ASSERT_TRUE(DecodeDataSetRecord(old, &back));
    ASSERT_EQ(back.written.size(), 2u);
    EXPECT_EQ(back.written[0].size, 120u);
    EXPECT_EQ(back.written[0].hash, 0x0123456789abcdefull);
    EXPECT_EQ(EncodeDataSetRecord(back), now);
  }
}

// A record a kill cut short at any byte, or changed in any byte, is
// refused whole.
TEST(RunRecordTest, RefusesARecordCutShortOrChangedAnywhere) {
  const std::string text = EncodeDataSetRecord(Sample());
  DataSetRecord r;
  for (size_t n = 0; n < text.size(); ++n) {
    EXPECT_FALSE(DecodeDataSetRecord(text.substr(0, n), &r)) << "cut at " << n;
    std::string changed = text;
    changed[n] ^= 0x01;
    EXPECT_FALSE(DecodeDataSetRecord(changed, &r)) << "byte " << n << " changed";
  }
  EXPECT_FALSE(DecodeDataSetRecord(text + "x", &r));
}

// Names that would lead out of the data set's folder are refused even in
// a record whose checksum holds.
TEST(RunRecordTest, RefusesNamesThatLeaveTheFolder) {
  for (const char* name : {"../X1.TXT", "a/b", "a\\b", "..", ".", "", "C:X1.TXT"}) {
    DataSetRecord r = Sample();
    r.saved[0].name = name;
    DataSetRecord back;
    EXPECT_FALSE(DecodeDataSetRecord(EncodeDataSetRecord(r), &back)) << name;
    r = Sample();
    r.written[0].name = name;
    EXPECT_FALSE(DecodeDataSetRecord(EncodeDataSetRecord(r), &back)) << name;
  }
}

// A data set's record appended again after its commit (the files the
// commit left taken out) stands in the first one's place; a kill while it
// was appended leaves the first one, and is no data set cut short.
TEST(RunRecordTest, AnotherRecordOfADataSetStandsInTheFirstOnesPlace) {
  DataSetRecord a = Sample();
  DataSetRecord b = Sample();
  b.index = 8;
  DataSetRecord a_again = a;
  a_again.saved.erase(a_again.saved.begin());
  const std::string cut_again = EncodeDataSetRecord(a_again).substr(0, 40);
  const std::string cut_new = EncodeDataSetRecord(b).substr(0, 40);
  const struct {
    const char* name;
    std::string records;
    bool ended;
    uint64_t count;  // records appended, as the ended header says
    bool ok;
    std::vector<size_t> saved;  // each record's saved files, in order
    bool cut_short;
  } cases[] = {
      {"appended again, then another data set",
       EncodeDataSetRecord(a) + EncodeDataSetRecord(a_again) + EncodeDataSetRecord(b),
       true,
       3,
       true,
       {1, 2},
       false},
      {"another data set between",
       EncodeDataSetRecord(a) + EncodeDataSetRecord(b) + EncodeDataSetRecord(a_again),
       true,
       3,
       true,
       {1, 2},
       false},
      {"the header counting the data sets only",
       EncodeDataSetRecord(a) + EncodeDataSetRecord(a_again),
       true,
       1,
       false,
       {},
       false},
      {"killed while appending again",
       EncodeDataSetRecord(a) + cut_again,
       false,
       0,
       true,
       {2},
       false},
      {"killed while appending a new one",
       EncodeDataSetRecord(a) + cut_new,
       false,
       0,
       true,
       {2},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryFileSystem fs;
    RunRecordStore store(&fs, "/runs");
    RunHeader h{"20270102-091500-1230", "2027-01-02 09:15:00", "/drive", "/old", c.ended, c.count};
    fs.Put(store.HeaderPath(h.id), EncodeRunHeader(h));
    fs.Put(store.RecordsPath(h.id), c.records);
    RunHeader read;
    ASSERT_TRUE(store.ReadHeader(h.id, &read).ok());
    std::vector<DataSetRecord> out;
    bool cut_short = false;
    Status s = store.ReadRecords(read, &out, &cut_short);
    EXPECT_EQ(s.ok(), c.ok) << s.ToString();
    if (!c.ok) continue;
    std::vector<size_t> saved;
    for (const DataSetRecord& r : out) saved.push_back(r.saved.size());
    EXPECT_EQ(saved, c.saved);
    EXPECT_EQ(out[0].index, 7u);
    EXPECT_EQ(cut_short, c.cut_short);
  }
}

TEST(RunRecordTest, TellsRunIds) {
  struct Case {
    const char* id;
    bool ok;
  } cases[] = {{"20270102-091500-1230", true},  {"20270102-091500-abcf", true},
               {"20270102-091500-123", false},  {"20270102_091500-1230", false},
               {"2027010a-091500-1230", false}, {"../../etc-passwd-xx", false},
               {"20270102-091500-12G0", false}};
  for (const Case& c : cases) EXPECT_EQ(IsRunId(c.id), c.ok) << c.id;
}

}  // namespace
}  // namespace ver4
