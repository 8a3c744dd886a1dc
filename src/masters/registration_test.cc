#include "masters/registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/files.h"
#include "testing/old_release.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using ::ver4::test::ScratchDir;
using ::ver4::test::Sj;
using Op = test::FaultyFileSystem::Op;

// Master lines as the registration writes them: the code text (with the
// leading blank of MAJIRI.TXT and SHITU.TXT lines), a comma, the name
// blank-filled to 20 bytes, four fields of four blanks.
std::string M(int code, const std::string& utf8_name) {
  char buf[8];
  snprintf(buf, sizeof buf, " %03d", code);
  return test::MasterLine(buf, Sj(utf8_name));
}
std::string K(int code, const std::string& utf8_name) {
  char buf[8];
  snprintf(buf, sizeof buf, "%04d", code);
  return test::MasterLine(buf, Sj(utf8_name));
}

// The masters most cases start from.
const std::string kMajiri = M(12, "礫混じり") + M(13, "砂混じり") + M(450, "有機物混じり");
const std::string kShitu = M(1, "砂質") + M(3, "細砂質") + M(5, "粘土質") + M(450, "シルト質");
const std::string kKishitu = K(1000, "礫") + K(5001, "粘土") + K(5002, "砂") +
                             K(5003, "ローム（関東）") + K(5004, "灰質粘土") +
                             K(5005, "火山灰質粘土") + K(6000, "岩盤");

// A scratch folder holding the three registration masters, and a registry
// over it.
class RegistrationTest : public ::testing::Test {
 protected:
  explicit RegistrationTest(FileSystem* fs = RealFileSystem()) : fs_(fs), registry_(fs) {}

  // The masters as given; nullopt leaves that master out.
  void WriteMasters(const std::optional<std::string>& majiri = kMajiri,
                    const std::optional<std::string>& shitu = kShitu,
                    const std::optional<std::string>& kishitu = kKishitu) {
    if (majiri) dir_.Write("MAJIRI.TXT", *majiri);
    if (shitu) dir_.Write("SHITU.TXT", *shitu);
    if (kishitu) dir_.Write("KISHITU.TXT", *kishitu);
  }
  // Registers the UTF-8 texts (one or two parts) as Shift-JIS.
  Status Register(const std::string& first, const std::string& second = "", int count = 1) {
    const std::string a = Sj(first), b = Sj(second);
    return RegisterBytes({a, b}, count);
  }
  Status RegisterBytes(const std::array<std::string_view, 2>& parts, int count = 1) {
    return registry_.RegisterSoilNames(dir_.Path(""), count, parts, &codes_, &warnings_);
  }
  // The data set's commit, for the masters alone.
  Status Commit() { return registry_.masters().Commit(); }

  FileSystem* fs_;
  ScratchDir dir_;
  SoilNameRegistry registry_;
  std::array<SoilCodes, 2> codes_;
  std::vector<Warning> warnings_;
};

struct Codes {
  std::string majiri, shitu, kishitu;
};

struct Call {
  int count;
  std::vector<std::string> parts;  // UTF-8; converted to Shift-JIS
  std::vector<Codes> want;         // entries 1 and 2
  bool shift_jis = false;          // parts are Shift-JIS bytes already
};

struct Case {
  const char* name;
  std::vector<Call> calls;
  // Masters before (nullopt: the base master) and after (nullopt: unchanged),
  // as Shift-JIS bytes.
  std::optional<std::string> majiri = {}, shitu = {}, kishitu = {};
  std::optional<std::string> majiri_after = {}, shitu_after = {}, kishitu_after = {};
  size_t warnings = 0;
};

const Codes kNone = {"000", "000", "0000"};

// The base KISHITU.TXT with `lines` inserted before its first line of 4000
// or above.
std::string KishituWith(const std::string& lines) {
  return K(1000, "礫") + lines + K(5001, "粘土") + K(5002, "砂") + K(5003, "ローム（関東）") +
         K(5004, "灰質粘土") + K(5005, "火山灰質粘土") + K(6000, "岩盤");
}

TEST_F(RegistrationTest, Cases) {
  const std::vector<Case> cases = {
      {"worked example: every word found, code text as read (blank dropped)",
       {{1, {"礫混じり砂質粘土"}, {{"012", "001", "5001"}, kNone}}}},
      {"count 1 leaves entry 2 at the defaults",
       {{1, {"砂", "粘土"}, {{"000", "000", "5002"}, kNone}}}},
      {"empty part keeps the defaults and changes nothing",
       {{2, {"", "粘土"}, {kNone, {"000", "000", "5001"}}}}},
      {"text before a matched key stays in rest",
       {{1, {"砂礫混じり粘土"}, {{"012", "000", "2000"}, kNone}}},
       {},
       {},
       {},
       {},
       {},
       KishituWith(K(2000, "砂粘土"))},
      {"key 礫混 matches a text written 礫混り",
       {{1, {"礫混り粘土"}, {{"012", "000", "5001"}, kNone}}}},
      {"matched key followed by neither じり nor り keeps only the text before it",
       {{1, {"砂礫混粘土"}, {{"012", "000", "5002"}, kNone}}}},
      {"new mixture word inserted before the first line at 400 or above, found by the next part "
       "and the next record",
       {{2, {"貝殻混じり粘土", "貝殻混じり砂"}, {{"200", "000", "5001"}, {"200", "000", "5002"}}},
        {1, {"貝殻混り粘土"}, {{"200", "000", "5001"}, kNone}}},
       {},
       {},
       {},
       M(12, "礫混じり") + M(13, "砂混じり") + M(200, "貝殻混じり") + M(450, "有機物混じり")},
      {"new mixture word takes the text before 混 along; next code after the last",
       {{1, {"砂礫混り粘土"}, {{"205", "000", "5001"}, kNone}}},
       M(13, "砂混じり") + M(204, "貝混じり"),
       {},
       {},
       M(13, "砂混じり") + M(204, "貝混じり") + M(205, "砂礫混り")},
      {"混 followed by neither じり nor り with no entry: nothing made, rest unchanged",
       {{1, {"貝混粘土"}, {{"000", "000", "2000"}, kNone}}},
       {},
       {},
       {},
       {},
       {},
       KishituWith(K(2000, "貝混粘土"))},
      {"base word met twice, in one record and in the next, gets one code and one line",
       {{2, {"礫", "礫"}, {{"000", "000", "2000"}, {"000", "000", "2000"}}},
        {1, {"礫"}, {{"000", "000", "2000"}, kNone}}},
       {},
       {},
       {},
       {},
       {},
       KishituWith(K(2000, "礫"))},
      {"base word the master already holds in 2000-3999 is found, wherever the line stands",
       {{1, {"泥岩"}, {{"000", "000", "2005"}, kNone}}},
       {},
       {},
       KishituWith(K(2004, "盛土")) + K(2005, "泥岩")},
      {"the first such entry in file order wins",
       {{1, {"泥岩"}, {{"000", "000", "2007"}, kNone}}},
       {},
       {},
       KishituWith(K(2007, "泥岩") + K(2003, "泥岩"))},
      {"base word longer than 20 bytes finds the entry holding its first 20",
       {{1, {"あいうえおかきくけこさ"}, {{"000", "000", "2000"}, kNone}}},
       {},
       {},
       KishituWith(K(2000, "あいうえおかきくけこ"))},
      {"an entry of 2000-3999 is not cut before （: 泥岩（風化） is not 泥岩",
       {{1, {"泥岩"}, {{"000", "000", "2001"}, kNone}}},
       {},
       {},
       KishituWith(K(2000, "泥岩（風化）")),
       {},
       {},
       KishituWith(K(2000, "泥岩（風化）") + K(2001, "泥岩"))},
      {"a base entry of 5000-5499 is found before one of 2000-3999",
       {{1, {"粘土"}, {{"000", "000", "5001"}, kNone}}},
       {},
       {},
       KishituWith(K(2000, "粘土"))},
      {"base name is cut before （", {{1, {"ローム"}, {{"000", "000", "5003"}, kNone}}}},
      {"base names holding 質: the longest wins, not the first",
       {{1, {"火山灰質粘土"}, {{"000", "000", "5005"}, kNone}}}},
      {"base name holding 質 taken before the quality words",
       {{1, {"礫混じり灰質粘土"}, {{"012", "000", "5004"}, kNone}}}},
      {"quality word: the first entry wins, the remainder stays in rest",
       {{1, {"細砂質粘土"}, {{"000", "001", "2000"}, kNone}}},
       {},
       {},
       {},
       {},
       {},
       KishituWith(K(2000, "細粘土"))},
      {"new quality word through 質; rest continues after it",
       {{1, {"礫質粘土"}, {{"000", "200", "5001"}, kNone}}},
       {},
       {},
       {},
       {},
       M(1, "砂質") + M(3, "細砂質") + M(5, "粘土質") + M(200, "礫質") + M(450, "シルト質")},
      {"質 as the last character leaves nothing for the base soil",
       {{1, {"礫質"}, {{"000", "200", "0000"}, kNone}}},
       {},
       M(1, "砂質"),
       {},
       {},
       M(1, "砂質") + M(200, "礫質")},
      {"master with no line at or above the threshold gets the entry last",
       {{1, {"泥質"}, {{"000", "201", "0000"}, kNone}}},
       {},
       M(1, "砂質") + M(200, "礫質"),
       {},
       {},
       M(1, "砂質") + M(200, "礫質") + M(201, "泥質")},
      {"empty master gets the first code of the band",
       {{1, {"泥質"}, {{"000", "200", "0000"}, kNone}}},
       {},
       "",
       {},
       {},
       M(200, "泥質")},
      {"a line without a code does not restart the count",
       {{1, {"泥質"}, {{"000", "201", "0000"}, kNone}}},
       {},
       M(200, "礫質") + "    ,x,,,,\r\n",
       {},
       {},
       M(200, "礫質") + "    ,x,,,,\r\n" + M(201, "泥質")},
      {"the insertion keeps every other byte: lone LF and CR line ends, spacing, fields",
       {{1, {"礫質"}, {{"000", "200", "0000"}, kNone}}},
       {},
       " 001, " + Sj("砂質") + " ,x,y,z,w\n 450," + Sj("泥質") + ",,,,\r 500,z,,,,\r\n",
       {},
       {},
       " 001, " + Sj("砂質") + " ,x,y,z,w\n" + M(200, "礫質") + " 450," + Sj("泥質") +
           ",,,,\r 500,z,,,,\r\n"},
      {"a last line without a line end gains CR LF before the new line",
       {{1, {"礫質"}, {{"000", "200", "0000"}, kNone}}},
       {},
       " 001,a,,,,b",
       {},
       {},
       " 001,a,,,,b\r\n" + M(200, "礫質")},
      {"full band: nothing inserted, default code, rest cut, one warning",
       {{2,
         {"貝殻混じり粘土", "貝殻混じり粘土"},
         {{"000", "000", "5001"}, {"000", "000", "5001"}}}},
       M(399, "礫混じり") + M(450, "有機物混じり"),
       {},
       {},
       {},
       {},
       {},
       1},
      {"full base band replaces the code of a 質 base name with the default",
       {{1, {"火山灰質粘土礫"}, {{"000", "000", "0000"}, kNone}}},
       {},
       {},
       K(3999, "砂利") + K(5005, "火山灰質粘土"),
       {},
       {},
       {},
       1},
      {"a full base band still finds the words it holds",
       {{1, {"礫"}, {{"000", "000", "3999"}, kNone}}},
       {},
       {},
       K(3999, "礫") + K(5005, "火山灰質粘土")},
      {"an entry without a name matches nothing",
       {{1, {"礫質粘土"}, {{"000", "200", "5001"}, kNone}}},
       {},
       M(1, "砂質") + " 002,,    ,    ,    ,    \r\n",
       {},
       {},
       M(1, "砂質") + " 002,,    ,    ,    ,    \r\n" + M(200, "礫質")},
      {"a word holding a comma or a quote is never inserted",
       {{2, {"a,混じり粘土", "粘\"土"}, {{"000", "000", "5001"}, kNone}}},
       {},
       {},
       {},
       {},
       {},
       {},
       2},
      {"a base word holding a comma is never taken for the entry before its comma",
       {{1, {"泥岩,x"}, {kNone, kNone}}},
       {},
       {},
       KishituWith(K(2000, "泥岩")),
       {},
       {},
       {},
       1},
      {"a base word with a comma past its 20-byte cut is found by those 20 bytes",
       {{1, {"あいうえおかきくけこ,さ"}, {{"000", "000", "2000"}, kNone}}},
       {},
       {},
       KishituWith(K(2000, "あいうえおかきくけこ"))},
      {"... and never inserted when no line holds them",
       {{1, {"あいうえおかきくけこ,さ"}, {kNone, kNone}}},
       {},
       {},
       {},
       {},
       {},
       {},
       1},
      {"a mixture word whose 混 lies past the cut is met twice: one code, one line",
       {{1, {"細かい砂岩と泥岩の破片混じり砂"}, {{"200", "000", "5002"}, kNone}},
        {1, {"細かい砂岩と泥岩の破片混じり砂"}, {{"200", "000", "5002"}, kNone}}},
       {},
       {},
       {},
       M(12, "礫混じり") + M(13, "砂混じり") + M(200, "細かい砂岩と泥岩の破") +
           M(450, "有機物混じり")},
      {"a code written with a blank before it counts as itself: no code is given twice",
       {{1, {"盛土"}, {{"000", "000", "2001"}, kNone}}},
       {},
       {},
       K(2000, "泥岩") + " " + K(5000, "粘土") + K(5500, "盛土"),
       {},
       {},
       K(2000, "泥岩") + K(2001, "盛土") + " " + K(5000, "粘土") + K(5500, "盛土")},
      {"a word holding a control character is never inserted",
       {{1, {"粘\t土"}, {kNone, kNone}}},
       {},
       {},
       {},
       {},
       {},
       {},
       1},
      {"a base word ending in a lead byte of its own at the 20-byte cut is never inserted: its "
       "line would read the comma after the name field as part of it",
       {{1, {std::string(19, 'a') + "\xE8"}, {kNone, kNone}, true},
        {1, {std::string(19, 'a') + "\xE8"}, {kNone, kNone}, true}},
       {},
       {},
       {},
       {},
       {},
       {},
       1},
      {"... nor one ending in it before the cut: it would pair with the blank that fills the field",
       {{1, {"a\xE8"}, {kNone, kNone}, true}},
       {},
       {},
       {},
       {},
       {},
       {},
       1},
      {"a lead byte of its own past the cut goes with the cut: the 20 bytes before it are inserted",
       {{1, {std::string(20, 'a') + "\xE8"}, {{"000", "000", "2000"}, kNone}, true}},
       {},
       {},
       {},
       {},
       {},
       KishituWith(K(2000, std::string(20, 'a')))},
      {"a quality word of 21 bytes is not inserted: default code, rest cut after 質, one warning",
       {{1, {"Aあいうえおかきく泥質粘土"}, {{"000", "000", "5001"}, kNone}},
        {1, {"Aあいうえおかきく泥質粘土"}, {{"000", "000", "5001"}, kNone}}},
       {},
       {},
       {},
       {},
       {},
       {},
       1},
      {"a quality word of exactly 20 bytes is inserted",
       {{1, {"あいうえおかきくけ質粘土"}, {{"000", "200", "5001"}, kNone}}},
       {},
       {},
       {},
       {},
       M(1, "砂質") + M(3, "細砂質") + M(5, "粘土質") + M(200, "あいうえおかきくけ質") +
           M(450, "シルト質")},
      {"a code far outside every band is found like any other, after an insertion too",
       {{1, {"貝殻混じり粘土"}, {{"200", "000", "5001"}, kNone}},
        {1, {"泥混じり砂"}, {{"-1E+28", "000", "5002"}, kNone}}},
       test::MasterLine(" -1E+28", Sj("泥混じり")) + kMajiri,
       {},
       {},
       test::MasterLine(" -1E+28", Sj("泥混じり")) + M(12, "礫混じり") + M(13, "砂混じり") +
           M(200, "貝殻混じり") + M(450, "有機物混じり")},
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
    SoilNameRegistry registry(fs_);
    std::vector<Warning> warnings;
    for (const Call& call : c.calls) {
      std::array<std::string, 2> texts;
      for (size_t i = 0; i < call.parts.size(); ++i) {
        texts[i] = call.shift_jis ? call.parts[i] : Sj(call.parts[i]);
      }
      const std::array<std::string_view, 2> parts = {texts[0], texts[1]};
      std::array<SoilCodes, 2> codes;
      codes[1].majiri = "junk";  // every entry is set, whatever the count
      Status s = registry.RegisterSoilNames(dir.Path(""), call.count, parts, &codes, &warnings);
      ASSERT_TRUE(s.ok()) << s.ToString();
      // Each call stands for a data set: its words reach the disk with it.
      s = registry.masters().Commit();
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
TEST_F(RegistrationTest, NewLineFormat) {
  WriteMasters("", "", "");
  // 21 bytes: "A" and ten double-byte characters; the tenth does not fit.
  const std::string long_base = "A" + Sj("あいうえおかきくけこ");
  const std::string text = Sj("礫混じり砂質") + long_base;
  ASSERT_TRUE(RegisterBytes({text, ""}).ok());
  ASSERT_TRUE(Commit().ok());
  EXPECT_EQ(codes_[0].majiri, "200");
  EXPECT_EQ(codes_[0].shitu, "200");
  EXPECT_EQ(codes_[0].kishitu, "2000");
  EXPECT_EQ(dir_.Read("MAJIRI.TXT"),
            " 200," + Sj("礫混じり") + "            ,    ,    ,    ,    \r\n");
  EXPECT_EQ(dir_.Read("SHITU.TXT"),
            " 200," + Sj("砂質") + "                ,    ,    ,    ,    \r\n");
  EXPECT_EQ(dir_.Read("KISHITU.TXT"),
            "2000,A" + Sj("あいうえおかきくけ") + " ,    ,    ,    ,    \r\n");
  // 22 bytes cut to 20.
  ASSERT_TRUE(Register("あいうえおかきくけこさ").ok());
  ASSERT_TRUE(Commit().ok());
  EXPECT_EQ(codes_[0].kishitu, "2001");
  EXPECT_EQ(dir_.Read("KISHITU.TXT"), "2000,A" + Sj("あいうえおかきくけ") +
                                          " ,    ,    ,    ,    \r\n2001," +
                                          Sj("あいうえおかきくけこ") + ",    ,    ,    ,    \r\n");
  // Both words are found again by the names their lines hold.
  ASSERT_TRUE(RegisterBytes({long_base, ""}).ok());
  EXPECT_EQ(codes_[0].kishitu, "2000");
  ASSERT_TRUE(Register("あいうえおかきくけこさし").ok());
  EXPECT_EQ(codes_[0].kishitu, "2001");
  EXPECT_TRUE(warnings_.empty());
}

// A SHITU.TXT the registration cannot use, or cannot take a new line
// without another record reading differently, fails naming the master and
// stays as it was, with no temporary file left.
TEST_F(RegistrationTest, BrokenMasterFailsAndStaysAsItWas) {
  enum class Fails { kOnLoad, kOnInsert, kOnCommit };
  struct Broken {
    const char* name;
    std::string shitu;
    Fails where;
    const char* reason;  // a part of the reason
  };
  const std::vector<Broken> cases = {
      {"a blank last line", M(200, "礫質") + "\r\n", Fails::kOnLoad, "途中で終わっています"},
      {"an end mark", M(200, "礫質") + "\x1a", Fails::kOnLoad, "途中で終わっています"},
      {"a short record in between", M(200, "礫質") + " 201,x\r\n" + M(202, "泥質"), Fails::kOnLoad,
       "2 行目の項目が足りません"},
      {"last field cut by the end", " 200,x,,,,", Fails::kOnLoad, "途中で終わっています"},
      {"a line of seven fields, named by its number",
       M(1, "砂質") + " 002,a,,,,,x\r\n" + M(3, "泥質") + M(4, "礫質"), Fails::kOnLoad,
       "2 行目の項目が多すぎます"},
      {"the new line would go inside a record (before 450)",
       " 001,a,,,,,x\r\n 002,b,,,,\r\n 450,c,,,,", Fails::kOnInsert, "追加できません"},
      {"the new line would go after a trailing comma", " 001,a,,,,,x\r\n 002,b,,,,",
       Fails::kOnInsert, "追加できません"},
      {"a lead byte before the last line end would take the new line's first byte",
       M(1, "砂質") + " 002,a,,,,\xe7\n", Fails::kOnCommit, "追加できません"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.Write("MAJIRI.TXT", "");
    dir.Write("SHITU.TXT", c.shitu);
    dir.Write("KISHITU.TXT", "");
    SoilNameRegistry registry(fs_);
    std::vector<Warning> warnings;
    std::array<SoilCodes, 2> codes;
    const std::string word = Sj("礫質");
    Status s = registry.RegisterSoilNames(dir.Path(""), 1, {word, ""}, &codes, &warnings);
    if (c.where != Fails::kOnCommit) {
      EXPECT_FALSE(s.ok());
    } else {
      ASSERT_TRUE(s.ok()) << s.ToString();
      s = registry.masters().Commit();
      EXPECT_FALSE(s.ok());
    }
    EXPECT_EQ(s.file(), dir.Path("SHITU.TXT"));
    EXPECT_NE(s.reason().find(c.reason), std::string::npos) << s.reason();
    if (c.where == Fails::kOnInsert) {
      // The master loaded (the reason is the insertion's): what it holds is
      // still found.
      const std::string held = Sj("a質");
      ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, {held, ""}, &codes, &warnings).ok());
      EXPECT_EQ(codes[0].shitu, "001");
    }
    EXPECT_TRUE(registry.masters().Commit().ok());
    EXPECT_EQ(dir.Read("SHITU.TXT"), c.shitu);
    EXPECT_EQ(dir.TempFiles(), std::vector<std::string>{});
  }
}

// A master that is a symbolic link is refused: replacing it would cut the
// link.
TEST_F(RegistrationTest, LinkedMasterIsRefused) {
  WriteMasters(kMajiri, kShitu, std::nullopt);
  dir_.Write("elsewhere/KISHITU.TXT", kKishitu);
  std::string why;
  if (!test::MakeLink(dir_.Path("elsewhere/KISHITU.TXT"), dir_.Path("KISHITU.TXT"), &why)) {
    GTEST_SKIP() << "symbolic links cannot be made here: " << why;
  }
  Status s = Register("新しい土");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.file(), dir_.Path("KISHITU.TXT"));
  EXPECT_NE(s.reason().find("シンボリックリンク"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.Path("KISHITU.TXT")));
  EXPECT_EQ(dir_.Read("elsewhere/KISHITU.TXT"), kKishitu);
}

// Words inserted for one data set are seen at once, and reach the disk only
// with its commit; an abandoned data set leaves the masters as they were.
TEST_F(RegistrationTest, InsertionsWaitForTheCommit) {
  WriteMasters();
  ASSERT_TRUE(Register("貝殻混じり粘土").ok());
  EXPECT_EQ(codes_[0].majiri, "200");
  ASSERT_TRUE(Register("貝殻混じり粘土").ok());
  EXPECT_EQ(codes_[0].majiri, "200");  // found, not inserted again
  EXPECT_EQ(dir_.Read("MAJIRI.TXT"), kMajiri);
  registry_.masters().Drop();  // abandoned
  EXPECT_EQ(dir_.Read("MAJIRI.TXT"), kMajiri);
  ASSERT_TRUE(Register("軽石混じり粘土").ok());
  EXPECT_EQ(codes_[0].majiri, "200");
  ASSERT_TRUE(Commit().ok());
  EXPECT_EQ(dir_.Read("MAJIRI.TXT"),
            M(12, "礫混じり") + M(13, "砂混じり") + M(200, "軽石混じり") + M(450, "有機物混じり"));
}

// A master that another program changes while a data set is converted
// fails that data set's commit; the master keeps the other program's bytes.
TEST_F(RegistrationTest, MasterChangedDuringADataSetFailsItsCommit) {
  WriteMasters();
  ASSERT_TRUE(Register("貝殻混じり粘土").ok());
  const std::string theirs = M(12, "礫混じり") + M(199, "木片混じり");
  dir_.Write("MAJIRI.TXT", theirs);
  Status s = Commit();
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.file(), dir_.Path("MAJIRI.TXT"));
  EXPECT_EQ(dir_.Read("MAJIRI.TXT"), theirs);
  // The next data set reads it as it is now.
  ASSERT_TRUE(Register("貝殻混じり粘土").ok());
  EXPECT_EQ(codes_[0].majiri, "200");
  ASSERT_TRUE(Commit().ok());
  EXPECT_EQ(dir_.Read("MAJIRI.TXT"), theirs + M(200, "貝殻混じり"));
}

TEST_F(RegistrationTest, MastersFoundWhateverTheirLetterCase) {
  dir_.Write("majiri.txt", kMajiri);
  dir_.Write("Shitu.txt", kShitu);
  dir_.Write("kishitu.TXT", kKishitu);
  dir_.Write("MAJIRI.TMP", "left by an earlier run");
  ASSERT_TRUE(Register("貝殻混じり粘土").ok());
  ASSERT_TRUE(Commit().ok());
  EXPECT_EQ(codes_[0].majiri, "200");
  EXPECT_EQ(codes_[0].kishitu, "5001");
  EXPECT_EQ(dir_.Read("majiri.txt"),
            M(12, "礫混じり") + M(13, "砂混じり") + M(200, "貝殻混じり") + M(450, "有機物混じり"));
  // Replaced under the name it was found by, and nothing else is left.
  EXPECT_TRUE(dir_.ExistsExactly("majiri.txt"));
  EXPECT_FALSE(dir_.ExistsExactly("MAJIRI.TXT"));
  EXPECT_EQ(dir_.TempFiles(), std::vector<std::string>{});
}

// Another program may save a master under another letter case while a
// data set is converted, beside the file read. Where names keep letter case
// apart the master is then the file its name finds (the exact name, else the
// first in byte order), as for the older release: the data set's codes came
// from another file, so its commit fails, and the next data set reads the
// file found now.
TEST(RegistrationLetterCaseTest, MasterSavedUnderAWinningNameFailsTheCommit) {
  struct Case {
    const char* found_as;
    const char* saved_as;
  };
  const std::vector<Case> cases = {{"majiri.txt", "MAJIRI.TXT"}, {"majiri.txt", "Majiri.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved_as);
    ScratchDir dir;
    if (dir.IgnoresLetterCase()) GTEST_SKIP() << "names differing in letter case are one file here";
    dir.Write(c.found_as, kMajiri);
    dir.Write("SHITU.TXT", kShitu);
    dir.Write("KISHITU.TXT", kKishitu);
    SoilNameRegistry registry(RealFileSystem());
    std::array<SoilCodes, 2> codes;
    std::vector<Warning> warnings;
    const std::string word = Sj("貝殻混じり粘土");
    const std::string theirs = M(12, "礫混じり") + M(200, "木片混じり");
    ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, {word, ""}, &codes, &warnings).ok());
    EXPECT_EQ(codes[0].majiri, "200");
    dir.Write(c.saved_as, theirs);
    Status s = registry.masters().Commit();
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.file(), dir.Path(c.found_as));
    EXPECT_EQ(dir.Read(c.found_as), kMajiri);
    EXPECT_EQ(dir.Read(c.saved_as), theirs);
    // The next data set, from the file found now.
    ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, {word, ""}, &codes, &warnings).ok());
    EXPECT_EQ(codes[0].majiri, "201");
    ASSERT_TRUE(registry.masters().Commit().ok());
    EXPECT_EQ(dir.Read(c.saved_as), theirs + M(201, "貝殻混じり"));
    EXPECT_EQ(dir.Read(c.found_as), kMajiri);
    EXPECT_EQ(dir.TempFiles(), std::vector<std::string>{});
    EXPECT_TRUE(warnings.empty());
  }
}

// A master changed on disk between data sets is seen as it is now, even a
// change of the same size made within the same tick of the file clock, and
// even right after this run rewrote it.
TEST_F(RegistrationTest, SearchesSeeTheFileAsItIsNow) {
  WriteMasters();
  ASSERT_TRUE(Register("礫混じり粘土").ok());
  EXPECT_EQ(codes_[0].majiri, "012");
  ASSERT_TRUE(Commit().ok());
  dir_.Write("MAJIRI.TXT", M(17, "礫混じり") + M(12, "礫混じり"));
  ASSERT_TRUE(Register("礫混じり粘土").ok());
  EXPECT_EQ(codes_[0].majiri, "017");
  ASSERT_TRUE(Commit().ok());
  // Same size, one digit changed.
  dir_.Write("MAJIRI.TXT", M(18, "礫混じり") + M(12, "礫混じり"));
  ASSERT_TRUE(Register("礫混じり粘土").ok());
  EXPECT_EQ(codes_[0].majiri, "018");
  // Rewritten by this run, then replaced by another program.
  ASSERT_TRUE(Register("貝殻混じり粘土").ok());
  ASSERT_TRUE(Commit().ok());
  EXPECT_EQ(dir_.Read("MAJIRI.TXT"), M(18, "礫混じり") + M(12, "礫混じり") + M(200, "貝殻混じり"));
  dir_.Write("MAJIRI.TXT", M(19, "礫混じり"));
  ASSERT_TRUE(Register("礫混じり粘土").ok());
  EXPECT_EQ(codes_[0].majiri, "019");
}

// A line this run wrote and another program's save dropped is put back in
// code order when its code is free; when its code names another word now,
// the code is lost and the word gets a new one.
TEST_F(RegistrationTest, LinesDroppedByAnotherProgramArePutBackOrLost) {
  WriteMasters(kMajiri, kShitu, KishituWith(K(2000, "盛土")));
  ASSERT_TRUE(Register("泥岩").ok());
  ASSERT_TRUE(Register("頁岩").ok());
  ASSERT_TRUE(Commit().ok());
  EXPECT_EQ(dir_.Read("KISHITU.TXT"),
            KishituWith(K(2000, "盛土") + K(2001, "泥岩") + K(2002, "頁岩")));
  EXPECT_EQ(registry_.TakeUsedCodes().size(), 2u);

  // Saved without our lines, and with 2002 given to another word.
  dir_.Write("KISHITU.TXT", KishituWith(K(2000, "盛土") + K(2002, "砂岩")));
  ASSERT_TRUE(Register("泥岩").ok());
  EXPECT_EQ(codes_[0].kishitu, "2001");
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_NE(warnings_[0].message.find("2001"), std::string::npos) << warnings_[0].message;
  std::vector<LostCode> lost = registry_.masters().TakeLost();
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].code.code, 2002);
  EXPECT_EQ(lost[0].code.word, Sj("頁岩"));
  EXPECT_EQ(lost[0].now, Sj("砂岩"));
  ASSERT_TRUE(Register("頁岩").ok());
  EXPECT_EQ(codes_[0].kishitu, "2003");
  // Found and inserted codes of this run's lines are both noted.
  EXPECT_EQ(registry_.TakeUsedCodes().size(), 2u);
  ASSERT_TRUE(Commit().ok());
  EXPECT_EQ(dir_.Read("KISHITU.TXT"),
            KishituWith(K(2000, "盛土") + K(2001, "泥岩") + K(2002, "砂岩") + K(2003, "頁岩")));

  // At the end of a run, with no data set left to commit it.
  dir_.Write("KISHITU.TXT", KishituWith(K(2000, "盛土") + K(2002, "砂岩") + K(2003, "頁岩")));
  std::vector<Warning> end;
  ASSERT_TRUE(registry_.masters().Audit(&end).ok());
  EXPECT_EQ(end.size(), 1u);
  EXPECT_EQ(dir_.Read("KISHITU.TXT"),
            KishituWith(K(2000, "盛土") + K(2001, "泥岩") + K(2002, "砂岩") + K(2003, "頁岩")));
  EXPECT_TRUE(registry_.masters().TakeLost().empty());
  EXPECT_EQ(dir_.TempFiles(), std::vector<std::string>{});
}

// Warnings name the master and show the word as the user reads it; the
// warning carries the word's exact bytes for the report.
TEST_F(RegistrationTest, WarningsNameMasterAndWordInJapanese) {
  WriteMasters(kMajiri, M(399, "砂質"), kKishitu);
  ASSERT_TRUE(Register("Ab質粘土", "泥質粘土", 2).ok());
  EXPECT_EQ(codes_[0].shitu, "000");
  EXPECT_EQ(codes_[0].kishitu, "5001");  // 質 and what comes before it were cut
  ASSERT_TRUE(RegisterBytes({"\x81 " + Sj("質"), ""}).ok());
  ASSERT_EQ(warnings_.size(), 3u);
  EXPECT_EQ(warnings_[0].file, dir_.Path("SHITU.TXT"));
  EXPECT_NE(warnings_[0].message.find("SHITU.TXT"), std::string::npos);
  EXPECT_NE(warnings_[0].message.find("「Ab質」"), std::string::npos) << warnings_[0].message;
  EXPECT_EQ(warnings_[0].word, Sj("Ab質"));
  EXPECT_NE(warnings_[1].message.find("「泥質」"), std::string::npos) << warnings_[1].message;
  // Only the byte that does not decode is shown as a number.
  EXPECT_NE(warnings_[2].message.find("「\\x81 質」"), std::string::npos) << warnings_[2].message;

  // A quality word too long for the name field; a base word whose field
  // would not read back.
  WriteMasters();
  ASSERT_TRUE(Register("Aあいうえおかきく泥質粘土").ok());
  const std::string lone = std::string(19, 'a') + "\xE8";
  ASSERT_TRUE(RegisterBytes({lone, ""}).ok());
  ASSERT_EQ(warnings_.size(), 5u);
  EXPECT_EQ(warnings_[3].file, dir_.Path("SHITU.TXT"));
  EXPECT_NE(warnings_[3].message.find("「Aあいうえおかきく泥質」は 21 バイト"), std::string::npos)
      << warnings_[3].message;
  EXPECT_NE(warnings_[3].message.find("SHITU.TXT"), std::string::npos);
  EXPECT_EQ(warnings_[3].word, Sj("Aあいうえおかきく泥質"));
  EXPECT_EQ(warnings_[4].file, dir_.Path("KISHITU.TXT"));
  EXPECT_NE(warnings_[4].message.find("「" + std::string(19, 'a') + "\\xE8」"), std::string::npos)
      << warnings_[4].message;
  EXPECT_NE(warnings_[4].message.find("KISHITU.TXT"), std::string::npos);
  EXPECT_EQ(warnings_[4].word, lone);
}

TEST_F(RegistrationTest, MissingMasterFailsNamingIt) {
  WriteMasters(kMajiri, std::nullopt, kKishitu);
  // An empty part reads MAJIRI.TXT only.
  EXPECT_TRUE(Register("").ok());
  // A base name is found before the quality words are looked for.
  EXPECT_TRUE(Register("灰質粘土").ok());
  Status s = Register("粘土");
  EXPECT_TRUE(s.IsNotFound()) << s.ToString();
  EXPECT_EQ(s.file(), dir_.Path("SHITU.TXT"));
  EXPECT_FALSE(s.reason().empty());
}

class FaultyRegistrationTest : public RegistrationTest {
 protected:
  FaultyRegistrationTest() : RegistrationTest(&faulty_) {}
  test::FaultyFileSystem faulty_{RealFileSystem()};
};

TEST_F(FaultyRegistrationTest, UnreadableMasterFails) {
  WriteMasters();
  faulty_.FailPath(Op::kRead, "KISHITU.TXT");
  Status s = Register("粘土");
  EXPECT_EQ(s.code(), Status::Code::kIoError) << s.ToString();
  EXPECT_EQ(s.file(), dir_.Path("KISHITU.TXT"));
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
    dir.Write("MAJIRI.TXT", kMajiri);
    dir.Write("SHITU.TXT", kShitu);
    dir.Write("KISHITU.TXT", kKishitu);
    dir.Write("MAJIRI.TMP", "stale");
    test::FaultyFileSystem fs(RealFileSystem());
    fs.FailPath(f.op, f.path);
    SoilNameRegistry registry(&fs);
    std::vector<Warning> warnings;
    std::array<SoilCodes, 2> codes;
    const std::string text = Sj("貝殻混じり粘土");
    const std::array<std::string_view, 2> parts = {text, ""};
    ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, parts, &codes, &warnings).ok());
    Status s = registry.masters().Commit();
    EXPECT_EQ(s.code(), Status::Code::kIoError) << s.ToString();
    EXPECT_EQ(s.file(), dir.Path("MAJIRI.TXT")) << s.ToString();
    EXPECT_EQ(dir.Read("MAJIRI.TXT"), kMajiri);
    EXPECT_EQ(dir.TempFiles(), std::vector<std::string>{});

    fs.Reset();
    ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, parts, &codes, &warnings).ok());
    ASSERT_TRUE(registry.masters().Commit().ok());
    EXPECT_EQ(codes[0].majiri, "200");
    EXPECT_EQ(dir.Read("MAJIRI.TXT"), M(12, "礫混じり") + M(13, "砂混じり") + M(200, "貝殻混じり") +
                                          M(450, "有機物混じり"));
    EXPECT_EQ(dir.TempFiles(), std::vector<std::string>{});
  }
}

// A file far larger than any master is refused by its size before a byte
// of it is read: every data set that needs it fails naming it and its size,
// and once put right the master is used again.
TEST(RegisterSoilNamesTest, AMasterTooLargeForAnyFailsNamingItsSizeUnread) {
  EXPECT_TRUE(CheckMasterSize("KISHITU.TXT", kMasterMaxBytes).ok());
  EXPECT_FALSE(CheckMasterSize("KISHITU.TXT", kMasterMaxBytes + 1).ok());
  struct Row {
    const char* name;
    uint64_t size;  // of a sparse file: nothing of it is written
    const char* shown;
  };
  const std::vector<Row> rows = {
      {"MAJIRI.TXT", kMasterMaxBytes + 1, "（67,108,865 バイト）"},
      {"SHITU.TXT", kMasterMaxBytes + 1, "（67,108,865 バイト）"},
      {"KISHITU.TXT", uint64_t{2} << 30, "（2,147,483,648 バイト）"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ScratchDir dir;
    dir.Write("MAJIRI.TXT", kMajiri);
    dir.Write("SHITU.TXT", kShitu);
    dir.Write("KISHITU.TXT", kKishitu);
    const std::string sound = dir.Read(r.name);
    dir.Write(r.name, "");
    std::filesystem::resize_file(test::FsPath(dir.Path(r.name)), r.size);
    // Opening it fails with a reason of its own: the size must be seen first.
    test::FaultyFileSystem fs(RealFileSystem());
    fs.FailPath(Op::kOpen, std::string("/") + r.name);
    SoilNameRegistry registry(&fs);
    std::vector<Warning> warnings;
    std::array<SoilCodes, 2> codes;
    const std::string text = Sj("礫混じり砂質粘土");
    for (int data_set = 0; data_set < 2; ++data_set) {
      Status s = registry.RegisterSoilNames(dir.Path(""), 1, {text, ""}, &codes, &warnings);
      EXPECT_EQ(s.code(), Status::Code::kInvalid) << s.ToString();
      EXPECT_EQ(s.file(), dir.Path(r.name));
      EXPECT_NE(s.reason().find(r.shown), std::string::npos) << s.reason();
      EXPECT_NE(s.reason().find("64 MiB"), std::string::npos) << s.reason();
      registry.masters().Drop();  // the data set is abandoned
    }
    EXPECT_EQ(std::filesystem::file_size(test::FsPath(dir.Path(r.name))), r.size);

    dir.Write(r.name, sound);
    fs.Reset();
    ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, {text, ""}, &codes, &warnings).ok());
    EXPECT_EQ(codes[0].majiri, "012");
    EXPECT_EQ(codes[0].shitu, "001");
    EXPECT_EQ(codes[0].kishitu, "5001");
    EXPECT_TRUE(warnings.empty());
  }
}

// A master that another program replaces, after a data set read it, by a
// file larger than any master is found changed without being read.
TEST(RegisterSoilNamesTest, AMasterReplacedByOneTooLargeIsFoundChangedUnread) {
  class OpenRecorder : public FileSystemWrapper {
   public:
    using FileSystemWrapper::FileSystemWrapper;
    Status OpenForRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
      opened.push_back(path);
      return FileSystemWrapper::OpenForRead(path, file);
    }
    std::vector<std::string> opened;
  };
  ScratchDir dir;
  dir.Write("MAJIRI.TXT", kMajiri);
  dir.Write("SHITU.TXT", kShitu);
  dir.Write("KISHITU.TXT", kKishitu);
  OpenRecorder fs(RealFileSystem());
  SoilNameRegistry registry(&fs);
  std::vector<Warning> warnings;
  std::array<SoilCodes, 2> codes;
  const std::string text = Sj("礫混じり砂質粘土");
  ASSERT_TRUE(registry.RegisterSoilNames(dir.Path(""), 1, {text, ""}, &codes, &warnings).ok());
  // Written just now, the masters are told from another program's save by
  // their bytes: a file of another size needs no reading to tell.
  dir.Write("KISHITU.TXT", "");
  std::filesystem::resize_file(test::FsPath(dir.Path("KISHITU.TXT")), kMasterMaxBytes + 1);
  fs.opened.clear();
  EXPECT_FALSE(registry.masters().StillAsRead());
  EXPECT_EQ(std::count(fs.opened.begin(), fs.opened.end(), dir.Path("KISHITU.TXT")), 0);
  registry.masters().Drop();
}

// Links planted at the temporary names (the fixed one of earlier releases
// and the new kind) are removed, never written through.
TEST_F(RegistrationTest, LinksAtTemporaryNamesAreNeverWrittenThrough) {
  ScratchDir outside;
  outside.Write("victim.txt", "not ours");
  WriteMasters();
  for (const char* name : {"MAJIRI.TMP", "~v4c-MAJIRI.TXT.0123456789ab.tmp"}) {
    std::string why;
    if (!test::MakeLink(outside.Path("victim.txt"), dir_.Path(name), &why)) {
      GTEST_SKIP() << "no symbolic links here: " << why;
    }
  }
  ASSERT_TRUE(Register("貝殻混じり粘土").ok());
  ASSERT_TRUE(Commit().ok());
  EXPECT_EQ(codes_[0].majiri, "200");
  EXPECT_EQ(dir_.Read("MAJIRI.TXT"),
            M(12, "礫混じり") + M(13, "砂混じり") + M(200, "貝殻混じり") + M(450, "有機物混じり"));
  EXPECT_EQ(outside.Read("victim.txt"), "not ours");
  EXPECT_EQ(dir_.TempFiles(), std::vector<std::string>{});
}

// The master is replaced by one move; it is never deleted first.
TEST_F(FaultyRegistrationTest, MasterReplacedByOneMove) {
  WriteMasters();
  faulty_.FailPath(Op::kDelete, "MAJIRI.TXT");
  ASSERT_TRUE(Register("貝殻混じり粘土").ok());
  ASSERT_TRUE(Commit().ok());
  EXPECT_EQ(codes_[0].majiri, "200");
  EXPECT_EQ(faulty_.Count(Op::kRename), 1);
}

}  // namespace
}  // namespace ver4
