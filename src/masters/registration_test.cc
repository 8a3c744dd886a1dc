#include "masters/registration.h"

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
using Op = test::FaultyFileSystem::Op;

constexpr char kTail[] = ",    ,    ,    ,    \r\n";

// A master line as the registration writes it: the code text, a comma, the
// name blank-filled to 20 bytes, four fields of four blanks. `code` carries
// the leading blank of MAJIRI.TXT and SHITU.TXT lines.
std::string Line(const std::string& code, const std::string& utf8_name) {
  std::string name = Sj(utf8_name);
  EXPECT_LE(name.size(), 20u) << utf8_name;
  name.resize(20, ' ');
  return code + "," + name + kTail;
}
std::string M(int code, const std::string& name) {
  char buf[8];
  snprintf(buf, sizeof buf, " %03d", code);
  return Line(buf, name);
}
std::string K(int code, const std::string& name) {
  char buf[8];
  snprintf(buf, sizeof buf, "%04d", code);
  return Line(buf, name);
}

// The masters most cases start from.
const std::string kMajiri = M(12, "礫混じり") + M(13, "砂混じり") + M(450, "有機物混じり");
const std::string kShitu = M(1, "砂質") + M(3, "細砂質") + M(5, "粘土質") + M(450, "シルト質");
const std::string kKishitu = K(1000, "礫") + K(5001, "粘土") + K(5002, "砂") +
                             K(5003, "ローム（関東）") + K(5004, "灰質粘土") +
                             K(5005, "火山灰質粘土") + K(6000, "岩盤");

// The three registration masters above, in dir.
void WriteMasters(const ScratchDir& dir) {
  dir.Write("MAJIRI.TXT", kMajiri);
  dir.Write("SHITU.TXT", kShitu);
  dir.Write("KISHITU.TXT", kKishitu);
}

struct Codes {
  std::string majiri, shitu, kishitu;
};

struct Call {
  int count;
  std::vector<std::string> parts;  // UTF-8; converted to Shift-JIS
  std::vector<Codes> want;         // entries 1 and 2
};

struct Case {
  const char* name;
  std::vector<Call> calls;
  // Masters before (nullopt: the base master) and after (nullopt: unchanged).
  std::optional<std::string> majiri = {}, shitu = {}, kishitu = {};
  std::optional<std::string> majiri_after = {}, shitu_after = {}, kishitu_after = {};
  size_t warnings = 0;
};

const Codes kNone = {"000", "000", "0000"};

TEST(RegisterSoilNamesTest, Cases) {
  const std::vector<Case> cases = {
      {"worked example: every word found, code text as read (blank dropped)",
       {{1, {"礫混じり砂質粘土"}, {{"012", "001", "5001"}, kNone}}}},
      {"count 1 leaves entry 2 at the defaults",
       {{1, {"砂", "粘土"}, {{"000", "000", "5002"}, kNone}}}},
      {"empty part keeps the defaults and changes nothing",
       {{2, {"", "粘土"}, {kNone, {"000", "000", "5001"}}}}},
      {"text before a matched key stays in rest",
       {{1, {"砂礫混じり粘土"}, {{"012", "000", "2000"}, kNone}}},
       {}, {}, {}, {}, {},
       K(1000, "礫") + K(2000, "砂粘土") + K(5001, "粘土") + K(5002, "砂") +
           K(5003, "ローム（関東）") + K(5004, "灰質粘土") + K(5005, "火山灰質粘土") +
           K(6000, "岩盤")},
      {"key 礫混 matches a text written 礫混り",
       {{1, {"礫混り粘土"}, {{"012", "000", "5001"}, kNone}}}},
      {"matched key followed by neither じり nor り keeps only the text before it",
       {{1, {"砂礫混粘土"}, {{"012", "000", "5002"}, kNone}}}},
      {"new mixture word inserted before the first line at 400 or above, found by the next part "
       "and the next record",
       {{2, {"貝殻混じり粘土", "貝殻混じり砂"}, {{"200", "000", "5001"}, {"200", "000", "5002"}}},
        {1, {"貝殻混り粘土"}, {{"200", "000", "5001"}, kNone}}},
       {}, {}, {},
       M(12, "礫混じり") + M(13, "砂混じり") + M(200, "貝殻混じり") + M(450, "有機物混じり")},
      {"new mixture word takes the text before 混 along; next code after the last",
       {{1, {"砂礫混り粘土"}, {{"205", "000", "5001"}, kNone}}},
       M(13, "砂混じり") + M(204, "貝混じり"), {}, {},
       M(13, "砂混じり") + M(204, "貝混じり") + M(205, "砂礫混り")},
      {"混 followed by neither じり nor り with no entry: nothing made, rest unchanged",
       {{1, {"貝混粘土"}, {{"000", "000", "2000"}, kNone}}},
       {}, {}, {}, {}, {},
       K(1000, "礫") + K(2000, "貝混粘土") + K(5001, "粘土") + K(5002, "砂") +
           K(5003, "ローム（関東）") + K(5004, "灰質粘土") + K(5005, "火山灰質粘土") +
           K(6000, "岩盤")},
      {"base text outside the band 5000-5499 is inserted each time it is met",
       {{2, {"礫", "礫"}, {{"000", "000", "2000"}, {"000", "000", "2001"}}}},
       {}, {}, {}, {}, {},
       K(1000, "礫") + K(2000, "礫") + K(2001, "礫") + K(5001, "粘土") + K(5002, "砂") +
           K(5003, "ローム（関東）") + K(5004, "灰質粘土") + K(5005, "火山灰質粘土") +
           K(6000, "岩盤")},
      {"base name is cut before （", {{1, {"ローム"}, {{"000", "000", "5003"}, kNone}}}},
      {"base names holding 質: the longest wins, not the first",
       {{1, {"火山灰質粘土"}, {{"000", "000", "5005"}, kNone}}}},
      {"base name holding 質 taken before the quality words",
       {{1, {"礫混じり灰質粘土"}, {{"012", "000", "5004"}, kNone}}}},
      {"quality word: the first entry wins, the remainder stays in rest",
       {{1, {"細砂質粘土"}, {{"000", "001", "2000"}, kNone}}},
       {}, {}, {}, {}, {},
       K(1000, "礫") + K(2000, "細粘土") + K(5001, "粘土") + K(5002, "砂") +
           K(5003, "ローム（関東）") + K(5004, "灰質粘土") + K(5005, "火山灰質粘土") +
           K(6000, "岩盤")},
      {"new quality word through 質; rest continues after it",
       {{1, {"礫質粘土"}, {{"000", "200", "5001"}, kNone}}},
       {}, {}, {}, {},
       M(1, "砂質") + M(3, "細砂質") + M(5, "粘土質") + M(200, "礫質") + M(450, "シルト質")},
      {"質 as the last character leaves nothing for the base soil",
       {{1, {"礫質"}, {{"000", "200", "0000"}, kNone}}},
       {}, M(1, "砂質"), {}, {}, M(1, "砂質") + M(200, "礫質")},
      {"master with no line at or above the threshold gets the entry last",
       {{1, {"泥質"}, {{"000", "201", "0000"}, kNone}}},
       {}, M(1, "砂質") + M(200, "礫質"), {}, {}, M(1, "砂質") + M(200, "礫質") + M(201, "泥質")},
      {"empty master gets the first code of the band",
       {{1, {"泥質"}, {{"000", "200", "0000"}, kNone}}}, {}, "", {}, {}, M(200, "泥質")},
      {"a line without a code does not restart the count",
       {{1, {"泥質"}, {{"000", "201", "0000"}, kNone}}},
       {}, M(200, "礫質") + "    ,x,,,,\r\n", {}, {},
       M(200, "礫質") + "    ,x,,,,\r\n" + M(201, "泥質")},
      {"full band: nothing inserted, default code, rest cut, one warning",
       {{2, {"貝殻混じり粘土", "貝殻混じり粘土"}, {{"000", "000", "5001"}, {"000", "000", "5001"}}}},
       M(399, "礫混じり") + M(450, "有機物混じり"), {}, {}, {}, {}, {}, 1},
      {"full base band replaces the code of a 質 base name with the default",
       {{1, {"火山灰質粘土礫"}, {{"000", "000", "0000"}, kNone}}},
       {}, {}, K(3999, "礫") + K(5005, "火山灰質粘土"), {}, {}, {}, 1},
      {"an entry without a name matches nothing",
       {{1, {"礫質粘土"}, {{"000", "200", "5001"}, kNone}}},
       {}, M(1, "砂質") + " 002,,    ,    ,    ,    \r\n", {}, {},
       M(1, "砂質") + " 002,,    ,    ,    ,    \r\n" + M(200, "礫質")},
      {"a word holding a comma or a quote is never inserted",
       {{2, {"a,混じり粘土", "粘\"土"}, {{"000", "000", "5001"}, kNone}}}, {}, {}, {}, {}, {}, {},
       2},
      {"a word holding a control character is never inserted",
       {{1, {"粘\t土"}, {kNone, kNone}}}, {}, {}, {}, {}, {}, {}, 1},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string before_m = c.majiri.value_or(kMajiri);
    const std::string before_s = c.shitu.value_or(kShitu);
    const std::string before_k = c.kishitu.value_or(kKishitu);
    dir.Write("MAJIRI.TXT", before_m);
    dir.Write("SHITU.TXT", before_s);
    dir.Write("KISHITU.TXT", before_k);
    SoilNameRegistry registry(RealFileSystem());
    std::vector<Warning> warnings;
    for (const Call& call : c.calls) {
      std::array<std::string, 2> texts;
      for (size_t i = 0; i < call.parts.size(); ++i) texts[i] = Sj(call.parts[i]);
      const std::array<std::string_view, 2> parts = {texts[0], texts[1]};
      std::array<SoilCodes, 2> codes;
      codes[1].majiri = "junk";  // every entry is set, whatever the count
      Status s = registry.RegisterSoilNames(dir.Path(""), call.count, parts, &codes, &warnings);
      ASSERT_TRUE(s.ok()) << s.ToString();
      // Each call stands for a data set: its words reach the disk with it.
      s = registry.CommitMasters();
      ASSERT_TRUE(s.ok()) << s.ToString();
      for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(codes[i].majiri, call.want[i].majiri) << "part " << i + 1;
        EXPECT_EQ(codes[i].shitu, call.want[i].shitu) << "part " << i + 1;
        EXPECT_EQ(codes[i].kishitu, call.want[i].kishitu) << "part " << i + 1;
      }
    }
    EXPECT_EQ(dir.Read("MAJIRI.TXT"), c.majiri_after.value_or(before_m));
    EXPECT_EQ(dir.Read("SHITU.TXT"), c.shitu_after.value_or(before_s));
    EXPECT_EQ(dir.Read("KISHITU.TXT"), c.kishitu_after.value_or(before_k));
    EXPECT_EQ(dir.TempFiles(), std::vector<std::string>{});
    EXPECT_EQ(warnings.size(), c.warnings);
    for (const Warning& w : warnings) EXPECT_FALSE(w.message.empty());
  }
}

// The new line byte for byte: code width, leading blank, the name field of
// exactly 20 bytes (a double-byte character that would be cut is dropped and
// replaced by a blank).
TEST(RegisterSoilNamesTest, NewLineFormat) {
  ScratchDir dir;
  dir.Write("MAJIRI.TXT", "");
  dir.Write("SHITU.TXT", "");
  dir.Write("KISHITU.TXT", "");
  SoilNameRegistry registry(RealFileSystem());
  std::vector<Warning> warnings;
  std::array<SoilCodes, 2> codes;
  // 21 bytes: "A" and ten double-byte characters; the tenth does not fit.
  const std::string long_base = "A" + Sj("あいうえおかきくけこ");
  const std::string text = Sj("礫混じり砂質") + long_base;
  std::array<std::string_view, 2> parts = {text, ""};
  ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, parts, &codes, &warnings).ok());
  ASSERT_TRUE(registry.CommitMasters().ok());
  EXPECT_EQ(codes[0].majiri, "200");
  EXPECT_EQ(codes[0].shitu, "200");
  EXPECT_EQ(codes[0].kishitu, "2000");
  EXPECT_EQ(dir.Read("MAJIRI.TXT"),
            " 200," + Sj("礫混じり") + "            ,    ,    ,    ,    \r\n");
  EXPECT_EQ(dir.Read("SHITU.TXT"), " 200," + Sj("砂質") + "                ,    ,    ,    ,    \r\n");
  EXPECT_EQ(dir.Read("KISHITU.TXT"),
            "2000,A" + Sj("あいうえおかきくけ") + " ,    ,    ,    ,    \r\n");
  // 22 bytes cut to 20.
  const std::string text22 = Sj("あいうえおかきくけこさ");
  parts = {text22, ""};
  ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, parts, &codes, &warnings).ok());
  ASSERT_TRUE(registry.CommitMasters().ok());
  EXPECT_EQ(codes[0].kishitu, "2001");
  EXPECT_EQ(dir.Read("KISHITU.TXT"), "2000,A" + Sj("あいうえおかきくけ") +
                                         " ,    ,    ,    ,    \r\n2001," +
                                         Sj("あいうえおかきくけこ") + ",    ,    ,    ,    \r\n");
  EXPECT_TRUE(warnings.empty());
}

// An insertion keeps every byte of the master, line ends included; only the
// new line (with CR LF) is added at its place.
TEST(RegisterSoilNamesTest, InsertionKeepsEveryOtherByte) {
  ScratchDir dir;
  dir.Write("MAJIRI.TXT", "");
  dir.Write("SHITU.TXT", " 001, " + Sj("砂質") + " ,x,y,z,w\n 450," + Sj("泥質") + ",,,,\r 500,z,,,,\r\n");
  dir.Write("KISHITU.TXT", "");
  SoilNameRegistry registry(RealFileSystem());
  std::vector<Warning> warnings;
  std::array<SoilCodes, 2> codes;
  ASSERT_TRUE(
      registry.RegisterSoilNames(dir.Path(""), 1, {Sj("礫質"), ""}, &codes, &warnings).ok());
  ASSERT_TRUE(registry.CommitMasters().ok());
  EXPECT_EQ(codes[0].shitu, "200");
  EXPECT_EQ(dir.Read("SHITU.TXT"), " 001, " + Sj("砂質") + " ,x,y,z,w\n" + M(200, "礫質") +
                                       " 450," + Sj("泥質") + ",,,,\r 500,z,,,,\r\n");
}

// A last line without a line end gets one before the new line, when that
// leaves its record as it reads.
TEST(RegisterSoilNamesTest, LastLineWithoutLineEnd) {
  ScratchDir dir;
  dir.Write("MAJIRI.TXT", "");
  dir.Write("SHITU.TXT", " 001,a,,,,b");
  dir.Write("KISHITU.TXT", "");
  SoilNameRegistry registry(RealFileSystem());
  std::vector<Warning> warnings;
  std::array<SoilCodes, 2> codes;
  ASSERT_TRUE(
      registry.RegisterSoilNames(dir.Path(""), 1, {Sj("礫質"), ""}, &codes, &warnings).ok());
  ASSERT_TRUE(registry.CommitMasters().ok());
  EXPECT_EQ(dir.Read("SHITU.TXT"), " 001,a,,,,b\r\n" + M(200, "礫質"));
}

// A master that loads but would not read the same after an insertion is
// left as it is, and the error names it: here its first
// line has a seventh field and its last line ends with a comma and no line
// end, so its records run across lines.
TEST(RegisterSoilNamesTest, MasterThatAnInsertionWouldBreakIsLeftAsItIs) {
  const std::string shifted[] = {
      // The new line would go before " 450": inside a record.
      " 001,a,,,,,x\r\n 002,b,,,,\r\n 450,c,,,,",
      // The new line would go at the end, after a trailing comma.
      " 001,a,,,,,x\r\n 002,b,,,,",
  };
  for (const std::string& shitu : shifted) {
    SCOPED_TRACE(shitu);
    ScratchDir dir;
    dir.Write("MAJIRI.TXT", "");
    dir.Write("SHITU.TXT", shitu);
    dir.Write("KISHITU.TXT", "");
    SoilNameRegistry registry(RealFileSystem());
    std::vector<Warning> warnings;
    std::array<SoilCodes, 2> codes;
    // It loads: a word it holds is found.
    ASSERT_TRUE(
        registry.RegisterSoilNames(dir.Path(""), 1, {"", ""}, &codes, &warnings).ok());
    Status s = registry.RegisterSoilNames(dir.Path(""), 1, {Sj("礫質"), ""}, &codes, &warnings);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.file(), dir.Path("SHITU.TXT"));
    EXPECT_NE(s.reason().find("行目"), std::string::npos) << s.reason();
    ASSERT_TRUE(registry.CommitMasters().ok());
    EXPECT_EQ(dir.Read("SHITU.TXT"), shitu);
    EXPECT_FALSE(dir.Exists("SHITU.TMP"));
  }
}

// The last field ends in a lead byte, which takes the line end as its second
// byte: the master loads, but a line added after it would run into that
// record. The rewrite is checked before anything is written.
TEST(RegisterSoilNamesTest, RewriteThatWouldNotReadTheSameIsNeverWritten) {
  const std::string shitu = M(1, "砂質") + " 002,a,,,,\xe7\n";
  ScratchDir dir;
  dir.Write("MAJIRI.TXT", "");
  dir.Write("SHITU.TXT", shitu);
  dir.Write("KISHITU.TXT", "");
  SoilNameRegistry registry(RealFileSystem());
  std::vector<Warning> warnings;
  std::array<SoilCodes, 2> codes;
  ASSERT_TRUE(
      registry.RegisterSoilNames(dir.Path(""), 1, {Sj("礫質"), ""}, &codes, &warnings).ok());
  Status s = registry.CommitMasters();
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.file(), dir.Path("SHITU.TXT"));
  EXPECT_EQ(dir.Read("SHITU.TXT"), shitu);
  EXPECT_EQ(dir.TempFiles(), std::vector<std::string>{});
  // The master still serves what it holds.
  ASSERT_TRUE(
      registry.RegisterSoilNames(dir.Path(""), 1, {Sj("砂質"), ""}, &codes, &warnings).ok());
  EXPECT_EQ(codes[0].shitu, "001");
}

// A line with too many fields is named by its number, not by the end of
// the file where the records run out.
TEST(RegisterSoilNamesTest, LineWithTooManyFieldsIsNamed) {
  ScratchDir dir;
  dir.Write("MAJIRI.TXT", "");
  dir.Write("SHITU.TXT", M(1, "砂質") + " 002,a,,,,,x\r\n" + M(3, "泥質") + M(4, "礫質"));
  dir.Write("KISHITU.TXT", "");
  SoilNameRegistry registry(RealFileSystem());
  std::vector<Warning> warnings;
  std::array<SoilCodes, 2> codes;
  Status s = registry.RegisterSoilNames(dir.Path(""), 1, {Sj("砂質粘土"), ""}, &codes,
                                        &warnings);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.file(), dir.Path("SHITU.TXT"));
  EXPECT_EQ(s.reason().rfind("2 行目の項目が多すぎます", 0), 0u) << s.reason();
}

// A master that is a symbolic link is refused: replacing it would cut the
// link.
TEST(RegisterSoilNamesTest, LinkedMasterIsRefused) {
  ScratchDir dir;
  dir.Write("MAJIRI.TXT", kMajiri);
  dir.Write("SHITU.TXT", kShitu);
  dir.Write("elsewhere/KISHITU.TXT", kKishitu);
  std::error_code ec;
  std::filesystem::create_symlink(dir.Path("elsewhere/KISHITU.TXT"), dir.Path("KISHITU.TXT"), ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
  SoilNameRegistry registry(RealFileSystem());
  std::vector<Warning> warnings;
  std::array<SoilCodes, 2> codes;
  Status s = registry.RegisterSoilNames(dir.Path(""), 1, {Sj("新しい土"), ""}, &codes,
                                        &warnings);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.file(), dir.Path("KISHITU.TXT"));
  EXPECT_NE(s.reason().find("シンボリックリンク"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("KISHITU.TXT")));
  EXPECT_EQ(dir.Read("elsewhere/KISHITU.TXT"), kKishitu);
}

// Words inserted for one data set are seen at once, and reach the disk only
// with its commit; an abandoned data set leaves the masters as they were.
TEST(RegisterSoilNamesTest, InsertionsWaitForTheCommit) {
  ScratchDir dir;
  WriteMasters(dir);
  SoilNameRegistry registry(RealFileSystem());
  std::vector<Warning> warnings;
  std::array<SoilCodes, 2> codes;
  const std::string text = Sj("貝殻混じり粘土");
  const std::array<std::string_view, 2> parts = {text, ""};
  ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, parts, &codes, &warnings).ok());
  EXPECT_EQ(codes[0].majiri, "200");
  ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, parts, &codes, &warnings).ok());
  EXPECT_EQ(codes[0].majiri, "200");  // found, not inserted again
  EXPECT_EQ(dir.Read("MAJIRI.TXT"), kMajiri);
  registry.Finish();  // abandoned
  EXPECT_EQ(dir.Read("MAJIRI.TXT"), kMajiri);
  ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, {Sj("軽石混じり粘土"), ""}, &codes,
                                         &warnings)
                  .ok());
  EXPECT_EQ(codes[0].majiri, "200");
  ASSERT_TRUE(registry.CommitMasters().ok());
  EXPECT_EQ(dir.Read("MAJIRI.TXT"),
            M(12, "礫混じり") + M(13, "砂混じり") + M(200, "軽石混じり") + M(450, "有機物混じり"));
}

// A master that another program changes while a data set is converted
// fails that data set's commit; the master keeps the other program's bytes.
TEST(RegisterSoilNamesTest, MasterChangedDuringADataSetFailsItsCommit) {
  ScratchDir dir;
  WriteMasters(dir);
  SoilNameRegistry registry(RealFileSystem());
  std::vector<Warning> warnings;
  std::array<SoilCodes, 2> codes;
  ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, {Sj("貝殻混じり粘土"), ""}, &codes,
                                         &warnings)
                  .ok());
  const std::string theirs = M(12, "礫混じり") + M(199, "木片混じり");
  dir.Write("MAJIRI.TXT", theirs);
  Status s = registry.CommitMasters();
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.file(), dir.Path("MAJIRI.TXT"));
  EXPECT_EQ(dir.Read("MAJIRI.TXT"), theirs);
  // The next data set reads it as it is now.
  ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, {Sj("貝殻混じり粘土"), ""}, &codes,
                                         &warnings)
                  .ok());
  EXPECT_EQ(codes[0].majiri, "200");
  ASSERT_TRUE(registry.CommitMasters().ok());
  EXPECT_EQ(dir.Read("MAJIRI.TXT"), theirs + M(200, "貝殻混じり"));
}

// A master whose last record is cut short cannot be read in step: it is an
// error naming the master, and the master stays as it was.
TEST(RegisterSoilNamesTest, DamagedMasterFailsAndStaysAsItWas) {
  const std::string damaged[] = {
      M(200, "礫質") + "\r\n",                            // a blank last line
      M(200, "礫質") + "\x1a",                             // an end mark
      M(200, "礫質") + " 201,x\r\n" + M(202, "泥質"),  // a short record in between
      " 200,x,,,,",                                       // last field cut by the end
  };
  for (const std::string& shitu : damaged) {
    ScratchDir dir;
    dir.Write("MAJIRI.TXT", "");
    dir.Write("SHITU.TXT", shitu);
    dir.Write("KISHITU.TXT", "");
    SoilNameRegistry registry(RealFileSystem());
    std::vector<Warning> warnings;
    std::array<SoilCodes, 2> codes;
    Status s = registry.RegisterSoilNames(dir.Path(""), 1, {Sj("砂質粘土"), ""}, &codes,
                                          &warnings);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.file(), dir.Path("SHITU.TXT"));
    EXPECT_EQ(dir.Read("SHITU.TXT"), shitu);
    EXPECT_EQ(dir.TempFiles(), std::vector<std::string>{});
  }
}

TEST(RegisterSoilNamesTest, MastersFoundWhateverTheirLetterCase) {
  ScratchDir dir;
  dir.Write("majiri.txt", kMajiri);
  dir.Write("Shitu.txt", kShitu);
  dir.Write("kishitu.TXT", kKishitu);
  dir.Write("MAJIRI.TMP", "left by an earlier run");
  SoilNameRegistry registry(RealFileSystem());
  std::vector<Warning> warnings;
  std::array<SoilCodes, 2> codes;
  ASSERT_TRUE(registry
                  .RegisterSoilNames(dir.Path(""), 1, {Sj("貝殻混じり粘土"), ""}, &codes,
                                     &warnings)
                  .ok());
  ASSERT_TRUE(registry.CommitMasters().ok());
  EXPECT_EQ(codes[0].majiri, "200");
  EXPECT_EQ(codes[0].kishitu, "5001");
  EXPECT_EQ(dir.Read("majiri.txt"),
            M(12, "礫混じり") + M(13, "砂混じり") + M(200, "貝殻混じり") + M(450, "有機物混じり"));
  // Replaced under the name it was found by, and nothing else is left.
  EXPECT_TRUE(dir.ExistsExactly("majiri.txt"));
  EXPECT_FALSE(dir.ExistsExactly("MAJIRI.TXT"));
  EXPECT_EQ(dir.TempFiles(), std::vector<std::string>{});
}

// A master changed on disk between data sets is seen as it is now, even a
// change of the same size made within the same tick of the file clock.
TEST(RegisterSoilNamesTest, SearchesSeeTheFileAsItIsNow) {
  ScratchDir dir;
  WriteMasters(dir);
  SoilNameRegistry registry(RealFileSystem());
  std::vector<Warning> warnings;
  std::array<SoilCodes, 2> codes;
  const std::string text = Sj("礫混じり粘土");
  const std::array<std::string_view, 2> parts = {text, ""};
  ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, parts, &codes, &warnings).ok());
  EXPECT_EQ(codes[0].majiri, "012");
  ASSERT_TRUE(registry.CommitMasters().ok());
  dir.Write("MAJIRI.TXT", M(17, "礫混じり") + M(12, "礫混じり"));
  ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, parts, &codes, &warnings).ok());
  EXPECT_EQ(codes[0].majiri, "017");
  ASSERT_TRUE(registry.CommitMasters().ok());
  // Same size, one digit changed.
  dir.Write("MAJIRI.TXT", M(18, "礫混じり") + M(12, "礫混じり"));
  ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, parts, &codes, &warnings).ok());
  EXPECT_EQ(codes[0].majiri, "018");
}

TEST(RegisterSoilNamesTest, FullBandWarningNamesMasterAndWord) {
  ScratchDir dir;
  dir.Write("MAJIRI.TXT", kMajiri);
  dir.Write("SHITU.TXT", M(399, "砂質"));
  dir.Write("KISHITU.TXT", kKishitu);
  SoilNameRegistry registry(RealFileSystem());
  std::vector<Warning> warnings;
  std::array<SoilCodes, 2> codes;
  ASSERT_TRUE(registry
                  .RegisterSoilNames(dir.Path(""), 2, {Sj("Ab質粘土"), Sj("泥質粘土")}, &codes,
                                     &warnings)
                  .ok());
  EXPECT_EQ(codes[0].shitu, "000");
  EXPECT_EQ(codes[0].kishitu, "5001");  // 質 and what comes before it were cut
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].file, dir.Path("SHITU.TXT"));
  EXPECT_NE(warnings[0].message.find("SHITU.TXT"), std::string::npos);
  EXPECT_NE(warnings[0].message.find("41 62 8E BF"), std::string::npos) << warnings[0].message;
  EXPECT_NE(warnings[1].message.find("93 44 8E BF"), std::string::npos) << warnings[1].message;
}

TEST(RegisterSoilNamesTest, MissingMasterFailsNamingIt) {
  ScratchDir dir;
  dir.Write("MAJIRI.TXT", kMajiri);
  dir.Write("KISHITU.TXT", kKishitu);
  SoilNameRegistry registry(RealFileSystem());
  std::vector<Warning> warnings;
  std::array<SoilCodes, 2> codes;
  // An empty part reads MAJIRI.TXT only.
  EXPECT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, {"", ""}, &codes, &warnings).ok());
  // A base name is found before the quality words are looked for.
  EXPECT_TRUE(
      registry.RegisterSoilNames(dir.Path(""), 1, {Sj("灰質粘土"), ""}, &codes, &warnings).ok());
  Status s = registry.RegisterSoilNames(dir.Path(""), 1, {Sj("粘土"), ""}, &codes, &warnings);
  EXPECT_TRUE(s.IsNotFound()) << s.ToString();
  EXPECT_EQ(s.file(), dir.Path("SHITU.TXT"));
  EXPECT_FALSE(s.reason().empty());
}

TEST(RegisterSoilNamesTest, UnreadableMasterFails) {
  ScratchDir dir;
  WriteMasters(dir);
  test::FaultyFileSystem fs(RealFileSystem());
  fs.FailPath(Op::kRead, "KISHITU.TXT");
  SoilNameRegistry registry(&fs);
  std::vector<Warning> warnings;
  std::array<SoilCodes, 2> codes;
  Status s = registry.RegisterSoilNames(dir.Path(""), 1, {Sj("粘土"), ""}, &codes, &warnings);
  EXPECT_EQ(s.code(), Status::Code::kIoError) << s.ToString();
  EXPECT_EQ(s.file(), dir.Path("KISHITU.TXT"));
}

// A failed write or move of the temporary file leaves the master as it was
// and no temporary file; the next call can still insert the word.
TEST(RegisterSoilNamesTest, FailedReplacementLeavesMasterUntouched) {
  struct Fault {
    Op op;
    const char* path;
  };
  const std::vector<Fault> faults = {
      {Op::kCreate, "~v4c-MAJIRI.TXT."}, {Op::kAppend, "~v4c-MAJIRI.TXT."},
      {Op::kSync, "~v4c-MAJIRI.TXT."},   {Op::kClose, "~v4c-MAJIRI.TXT."},
      {Op::kRename, "MAJIRI.TXT"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(static_cast<int>(f.op));
    ScratchDir dir;
    WriteMasters(dir);
    dir.Write("MAJIRI.TMP", "stale");
    test::FaultyFileSystem fs(RealFileSystem());
    fs.FailPath(f.op, f.path);
    SoilNameRegistry registry(&fs);
    std::vector<Warning> warnings;
    std::array<SoilCodes, 2> codes;
    const std::string text = Sj("貝殻混じり粘土");
    const std::array<std::string_view, 2> parts = {text, ""};
    ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, parts, &codes, &warnings).ok());
    Status s = registry.CommitMasters();
    EXPECT_EQ(s.code(), Status::Code::kIoError) << s.ToString();
    EXPECT_EQ(s.file(), dir.Path("MAJIRI.TXT")) << s.ToString();
    EXPECT_EQ(dir.Read("MAJIRI.TXT"), kMajiri);
    EXPECT_EQ(dir.TempFiles(), std::vector<std::string>{});

    fs.Reset();
    ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, parts, &codes, &warnings).ok());
    ASSERT_TRUE(registry.CommitMasters().ok());
    EXPECT_EQ(codes[0].majiri, "200");
    EXPECT_EQ(dir.Read("MAJIRI.TXT"),
              M(12, "礫混じり") + M(13, "砂混じり") + M(200, "貝殻混じり") + M(450, "有機物混じり"));
    EXPECT_EQ(dir.TempFiles(), std::vector<std::string>{});
  }
}

// Links planted at the temporary names (the fixed one of earlier releases
// and the new kind) are removed, never written through.
TEST(RegisterSoilNamesTest, LinksAtTemporaryNamesAreNeverWrittenThrough) {
  ScratchDir outside;
  outside.Write("victim.txt", "not ours");
  ScratchDir dir;
  WriteMasters(dir);
  for (const char* name : {"MAJIRI.TMP", "~v4c-MAJIRI.TXT.0123456789ab.tmp"}) {
    std::error_code ec;
    std::filesystem::create_symlink(test::FsPath(outside.Path("victim.txt")),
                                    test::FsPath(dir.Path(name)), ec);
    if (ec) GTEST_SKIP() << "no symbolic links here";
  }
  SoilNameRegistry registry(RealFileSystem());
  std::vector<Warning> warnings;
  std::array<SoilCodes, 2> codes;
  ASSERT_TRUE(registry
                  .RegisterSoilNames(dir.Path(""), 1, {Sj("貝殻混じり粘土"), ""}, &codes,
                                     &warnings)
                  .ok());
  ASSERT_TRUE(registry.CommitMasters().ok());
  EXPECT_EQ(codes[0].majiri, "200");
  EXPECT_EQ(dir.Read("MAJIRI.TXT"),
            M(12, "礫混じり") + M(13, "砂混じり") + M(200, "貝殻混じり") + M(450, "有機物混じり"));
  EXPECT_EQ(outside.Read("victim.txt"), "not ours");
  EXPECT_EQ(dir.TempFiles(), std::vector<std::string>{});
}

// The master is replaced by one move; it is never deleted first.
TEST(RegisterSoilNamesTest, MasterReplacedByOneMove) {
  ScratchDir dir;
  WriteMasters(dir);
  test::FaultyFileSystem fs(RealFileSystem());
  fs.FailPath(Op::kDelete, "MAJIRI.TXT");
  SoilNameRegistry registry(&fs);
  std::vector<Warning> warnings;
  std::array<SoilCodes, 2> codes;
  ASSERT_TRUE(registry
                  .RegisterSoilNames(dir.Path(""), 1, {Sj("貝殻混じり粘土"), ""}, &codes,
                                     &warnings)
                  .ok());
  ASSERT_TRUE(registry.CommitMasters().ok());
  EXPECT_EQ(codes[0].majiri, "200");
  EXPECT_EQ(fs.Count(Op::kRename), 1);
}

}  // namespace
}  // namespace ver4
