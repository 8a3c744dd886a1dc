/*
 * Checks the load of the inclusion-name table end to end: each test puts the master files it needs
 * in a scratch directory, runs LoadKonnyuTable and looks at the returned Status and the table.
 * Entries come only from KONNYU.TXT, but the other three masters are read before it and must pass,
 * so a test about KONNYU.TXT has to write sound ones too. Where a read or an open has to fail, a
 * FaultyFileSystem wraps the real one. A failed load must leave the table empty, even if it held
 * entries before.
 */
#include "masters/konnyu_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using ::ver4::test::ScratchDir;
using ::ver4::test::Sj;

// n lines "code,name,..." with names N1, N2, ... and codes 1, 2, ...
std::string Records(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    // Six fields to a line, the last ended by the line end. The blanks after the name pad it, and
    // the reader drops them, so Lookup("N2") finds the second record. The blank sixth field counts
    // as 0 and so passes the range check made on SHITU.TXT and MAJIRI.TXT.
    out += " " + std::to_string(i) + ",N" + std::to_string(i) +
           "                  ,    ,    ,    ,    \r\n";
  }
  return out;
}

const std::string kSound = Records(3);

// One set of four master files and the outcome expected of loading it.
struct LoadCase {
  const char* name;
  // An empty string differs from nullopt: it writes a file of no bytes, which loads as no records.
  std::optional<std::string> kishitu, shitu, majiri, konnyu;  // nullopt: the file is absent
  bool ok;
  int count;
  // Compared only when ok is false, so the passing cases leave it empty.
  const char* failing_file;  // the file the failure names
};

// The load stops at the first bad file, so each failing case spoils just one. The limits are tried
// on both sides: record 201 is refused where 200 fit, and 32768 is one past the largest 16-bit
// code. A passing case counts the records of KONNYU.TXT alone: 1000 in KISHITU.TXT still give 3.
TEST(LoadKonnyuTableTest, Cases) {
  const std::vector<LoadCase> cases = {
      {"sound masters", kSound, kSound, kSound, Records(5), true, 5, ""},
      {"empty KONNYU.TXT", kSound, kSound, kSound, "", true, 0, ""},
      {"exactly 200 records", kSound, kSound, kSound, Records(200), true, 200, ""},
      {"201 records", kSound, kSound, kSound, Records(201), false, 0, "KONNYU.TXT"},
      {"KISHITU.TXT may hold 1000", Records(1000), kSound, kSound, kSound, true, 3, ""},
      {"KISHITU.TXT over 1000", Records(1001), kSound, kSound, kSound, false, 0, "KISHITU.TXT"},
      {"SHITU.TXT over 200", kSound, Records(201), kSound, kSound, false, 0, "SHITU.TXT"},
      {"MAJIRI.TXT over 200", kSound, kSound, Records(201), kSound, false, 0, "MAJIRI.TXT"},
      {"missing SHITU.TXT", kSound, std::nullopt, kSound, kSound, false, 0, "SHITU.TXT"},
      {"missing KONNYU.TXT", kSound, kSound, kSound, std::nullopt, false, 0, "KONNYU.TXT"},
      {"last record cut short", kSound, kSound, kSound, kSound + "4,N4,,\r\n", false, 0,
       "KONNYU.TXT"},
      {"cut short in MAJIRI.TXT", kSound, kSound, kSound + "4", kSound, false, 0, "MAJIRI.TXT"},
      {"a stray byte after the last line is a record cut short", kSound, kSound, kSound,
       kSound + "\x1a", false, 0, "KONNYU.TXT"},
      {"last line without a line end", kSound, kSound, kSound, "7,A,,,,x", true, 1, ""},
      {"code out of the 16-bit range", kSound, kSound, kSound, kSound + "32768,X,,,,\r\n", false, 0,
       "KONNYU.TXT"},
      {"lowest 16-bit code", kSound, kSound, kSound, "-32768,X,,,,\r\n", true, 1, ""},
      {"field 6 out of range in SHITU.TXT", kSound, kSound + "4,X,,,,40000\r\n", kSound, kSound,
       false, 0, "SHITU.TXT"},
      {"field 6 of KONNYU.TXT is not checked", kSound, kSound, kSound, "1,X,,,,40000\r\n", true, 1,
       ""},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that a file the case leaves out is absent and not left
    // from the case before.
    ScratchDir dir;
    if (c.kishitu) dir.Write("KISHITU.TXT", *c.kishitu);
    if (c.shitu) dir.Write("SHITU.TXT", *c.shitu);
    if (c.majiri) dir.Write("MAJIRI.TXT", *c.majiri);
    if (c.konnyu) dir.Write("KONNYU.TXT", *c.konnyu);
    KonnyuTable table;
    // The load joins directory and file name directly, so the path given here must already end in
    // a separator.
    Status s = LoadKonnyuTable(RealFileSystem(), dir.Path(""), &table);
    EXPECT_EQ(s.ok(), c.ok) << s.ToString();
    EXPECT_EQ(table.count(), c.count);
    if (!c.ok) {
      EXPECT_EQ(s.file(), dir.Path(c.failing_file));
      EXPECT_FALSE(s.reason().empty());
      // N1 is the first record of most KONNYU.TXT contents here, so this would find it if entries
      // read before the failure were kept. With 201 records, 200 have been read by then.
      EXPECT_FALSE(table.Lookup("N1").has_value());
    }
  }
}

// A file far larger than any master, one of the three the load checks or
// KONNYU.TXT itself, is refused by its size, unread: the table stays empty.
TEST(LoadKonnyuTableTest, AFileTooLargeForAnyMasterIsRefusedUnread) {
  for (const char* big : {"KISHITU.TXT", "KONNYU.TXT"}) {
    SCOPED_TRACE(big);
    ScratchDir dir;
    dir.Write("KISHITU.TXT", kSound);
    dir.Write("SHITU.TXT", kSound);
    dir.Write("MAJIRI.TXT", kSound);
    dir.Write("KONNYU.TXT", Records(2));
    // Replaces the sound content written above; the resize then brings the file to 2 GiB, which is
    // 2 * 2^30 = 2,147,483,648 bytes.
    dir.Write(big, "");
    std::filesystem::resize_file(test::FsPath(dir.Path(big)), uint64_t{2} << 30);
    test::FaultyFileSystem fs(RealFileSystem());
    fs.FailPath(test::FaultyFileSystem::Op::kOpen, big);  // the size must be seen first
    KonnyuTable table;
    Status s = LoadKonnyuTable(&fs, dir.Path(""), &table);
    // An attempt to open the file would meet the planted failure and come back as an unreadable
    // file, so kInvalid shows that the size check came first.
    EXPECT_EQ(s.code(), Status::Code::kInvalid) << s.ToString();
    EXPECT_EQ(s.file(), dir.Path(big));
    EXPECT_NE(s.reason().find("（2,147,483,648 バイト）"), std::string::npos) << s.reason();
    EXPECT_EQ(table.count(), 0);
  }
}

TEST(LoadKonnyuTableTest, EntriesAndLookup) {
  ScratchDir dir;
  dir.Write("KISHITU.TXT", kSound);
  dir.Write("SHITU.TXT", kSound);
  dir.Write("MAJIRI.TXT", kSound);
  // The code is read as a number, so the blank and the leading zero of " 012" do not matter: it
  // gives 12.
  dir.Write("KONNYU.TXT", " 012," + Sj("貝殻") + "                ,    ,    ,    ,    \r\n" +
                              "7.5," + Sj("木片") + ",,,,\r\n" +  // rounded: 8
                              "-2.5,\"a, b\",,,,\r\n" +           // rounded: -3
                              "9," + Sj("貝殻") + ",,,,\r\n" +    // listed twice
                              "abc,Ab,,,,\r\n");                  // no number: 0
  KonnyuTable table;
  ASSERT_TRUE(LoadKonnyuTable(RealFileSystem(), dir.Path(""), &table).ok());
  // Both records with the repeated name are kept; a duplicate is not an error.
  ASSERT_EQ(table.count(), 5);
  EXPECT_EQ(table.entries()[0].name, Sj("貝殻"));
  EXPECT_EQ(table.Lookup(Sj("貝殻")), std::optional<int16_t>(12));  // the first of the two
  EXPECT_EQ(table.Lookup(Sj("木片")), std::optional<int16_t>(8));
  // The quotes keep the comma inside the name, so this record still has six fields.
  EXPECT_EQ(table.Lookup("a, b"), std::optional<int16_t>(-3));
  EXPECT_EQ(table.Lookup("Ab"), std::optional<int16_t>(0));
  EXPECT_FALSE(table.Lookup("ab").has_value());              // case-sensitive
  EXPECT_FALSE(table.Lookup(Sj("貝殻") + " ").has_value());  // no trimming
  EXPECT_FALSE(table.Lookup("").has_value());

  // Loaded once: a later change of the file does not reach the table.
  dir.Write("KONNYU.TXT", "1,Z,,,,\r\n");
  EXPECT_EQ(table.Lookup("Ab"), std::optional<int16_t>(0));
  EXPECT_FALSE(table.Lookup("Z").has_value());
}

// An empty directory setting is a success, not an error: the load returns before it touches the
// file system.
TEST(LoadKonnyuTableTest, EmptySettingLoadsNothing) {
  KonnyuTable table;
  EXPECT_TRUE(LoadKonnyuTable(RealFileSystem(), "", &table).ok());
  EXPECT_EQ(table.count(), 0);
  EXPECT_FALSE(table.Lookup("").has_value());
}

// Each name is resolved in the directory before its file is opened, so this must hold on file
// systems that tell letter cases apart too.
TEST(LoadKonnyuTableTest, NamesFoundWhateverTheirLetterCase) {
  ScratchDir dir;
  dir.Write("kishitu.txt", kSound);
  dir.Write("Shitu.Txt", kSound);
  dir.Write("majiri.TXT", kSound);
  dir.Write("konnyu.txt", Records(2));
  KonnyuTable table;
  ASSERT_TRUE(LoadKonnyuTable(RealFileSystem(), dir.Path(""), &table).ok());
  EXPECT_EQ(table.Lookup("N2"), std::optional<int16_t>(2));
}

TEST(LoadKonnyuTableTest, ReadErrorEmptiesTheTable) {
  ScratchDir dir;
  dir.Write("KISHITU.TXT", kSound);
  dir.Write("SHITU.TXT", kSound);
  dir.Write("MAJIRI.TXT", kSound);
  dir.Write("KONNYU.TXT", Records(2));
  KonnyuTable table;
  // Fills the table first, so that the count of 0 at the end proves the failed load dropped the
  // old entries.
  ASSERT_TRUE(LoadKonnyuTable(RealFileSystem(), dir.Path(""), &table).ok());
  ASSERT_EQ(table.count(), 2);
  test::FaultyFileSystem fs(RealFileSystem());
  // Only KONNYU.TXT fails, so the load gets past the other three masters and breaks at the last
  // step.
  fs.FailPath(test::FaultyFileSystem::Op::kRead, "KONNYU.TXT");
  Status s = LoadKonnyuTable(&fs, dir.Path(""), &table);
  EXPECT_EQ(s.code(), Status::Code::kIoError);
  EXPECT_EQ(s.file(), dir.Path("KONNYU.TXT"));
  EXPECT_EQ(table.count(), 0);
}

}  // namespace
}  // namespace ver4
