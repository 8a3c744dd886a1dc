/*
 * Checks ConvertX6, which compares the item names in each X6.TXT record with the lists L9.txt and
 * L22.txt and writes numbered lines of 15 flags to N6.txt and D40.txt. Named() and ListFile()
 * build the input, while Line() and Flag() build the output expected for it. The fixture supplies
 * the folders, a Vuzure.ini naming the list folder, and the context that RunStep hands to the
 * step. The later tests take away the input, the setting or a list, or change them between two
 * runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "convert/steps.h"
#include "testing/faulty_file_system.h"
#include "testing/old_release.h"
#include "testing/step_runner.h"

namespace ver4 {
namespace {

using test::Files;
using test::FileText;
using test::Lines;
using test::RunStep;
using test::ScratchDir;
using test::Sj;

// The bytes of file `name`, "<missing>" when the step left none.
// A record of 68 fields, empty where `fields` gives nothing.
std::string Record(const std::map<int, std::string>& fields) { return test::Record(68, fields); }

// A record with fixed columns 2 to 8 and these item names from field 29 on.
std::string Named(const std::vector<std::string>& names) {
  // Field 1 is "1" in each record, so the rising numbers expected in the outputs must come from
  // counting records, not from the input. Field 4 stays empty.
  std::map<int, std::string> fields = {{1, "1"}, {2, "B-1"}, {3, "1"}, {5, "1.5"},
                                       {6, "2"}, {7, "3"},   {8, "4"}};
  for (size_t i = 0; i < names.size(); ++i) fields[29 + static_cast<int>(i)] = names[i];
  return Record(fields);
}

// The line that Named() gives, numbered `number` (as written), with `flags`.
std::string Line(const std::string& number, const std::string& flags) {
  // Must agree with the fixed fields in Named(): "1" in field 3 becomes "01" and "1.5" in field 5
  // becomes "   1.50". `number` comes already padded, such as "  1".
  return number + ",B-1   ,01,   1.50,   2.00,  3,  4," + flags;
}

// 15 flags, "1" at the given 1-based entries.
std::string Flag(std::initializer_list<int> ones) {
  // Entries must lie in 1 to 15, as nothing checks them. Flag({1, 5}) gives "100010000000000"; a 0
  // would write outside the string.
  std::string flags(15, '0');
  for (int m : ones) flags[m - 1] = '1';
  return flags;
}

// The given names, then "A3", "A4" ... up to entry 15.
std::vector<std::string> Items(std::vector<std::string> first) {
  while (first.size() < 15) first.push_back("A" + std::to_string(first.size() + 1));
  return first;
}

// An item list file: one record "i,name" per entry.
std::string ListFile(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += std::to_string(i + 1) + "," + names[i] + "\r\n";
  return text;
}

// These names must stay above kL9 and kL22: globals of one source file are built in order of
// definition, and the lists copy the names while being built.
const std::string W = Sj("含水比");
const std::string D = Sj("密度");
const std::string G = Sj("粒度");
// L9.txt: W, D, A3..A15. L22.txt: W, G, A3..A15, so only G is only-in-L22.
const std::string kL9 = ListFile(Items({W, D}));
const std::string kL22 = ListFile(Items({W, G}));

class ConvertX6Test : public ::testing::Test {
 protected:
  ConvertX6Test() : ctx(RealFileSystem()) {
    ctx.settings_dir = settings.path();
    test::WriteSettings(settings, "", old_dir.Path(""));
  }

  // Writes to old_dir whatever folder the settings name, so a test that points Vuzure.ini
  // elsewhere must fill that folder itself.
  void WriteLists(const std::string& l9, const std::string& l22) {
    old_dir.Write("L9.txt", l9);
    old_dir.Write("L22.txt", l22);
  }

  ScratchDir old_dir;
  ScratchDir other;  // another folder Vuzure.ini may name
  ScratchDir settings;
  ConvertContext ctx;
};

// N6.txt gets a line for each record, flagged by L9 entry. D40.txt gets one only for a record
// naming something that L22 holds and L9 lacks, and that line flags the shared names too: {G, W}
// gives flag 1 in N6.txt but flags 1 and 2 in D40.txt.
TEST_F(ConvertX6Test, FlagsAndSecondLines) {
  struct Case {
    const char* name;
    std::string l9, l22;
    std::vector<std::vector<std::string>> records;  // item names of each record
    std::vector<std::string> n6, d40;
  };
  // In the empty-entry cases, a record with one name leaves empty name fields, and these match an
  // empty list entry. The record with 20 names fills fields 29 to 48 and expects no such match,
  // although fields 49 to 68 are still empty: those must not be taken as names.
  const std::vector<Case> cases = {
      {"names that both lists hold give no D40 line; repeats and unknown names change nothing",
       kL9,
       kL22,
       {{W, "A5", W, "nowhere"}},
       {Line("  1", Flag({1, 5}))},
       {}},
      {"an only-in-L22 name gives a D40 line marking every L22 entry named",
       kL9,
       kL22,
       {{G, W}},
       {Line("  1", Flag({1}))},
       {Line("  1", Flag({1, 2}))}},
      {"D40 lines carry the number of their record",
       kL9,
       kL22,
       {{W}, {G}, {D}},
       {Line("  1", Flag({1})), Line("  2", Flag({})), Line("  3", Flag({2}))},
       {Line("  2", Flag({2}))}},
      {"exact comparison of trimmed names: case, width and the ideographic space count",
       ListFile(Items({"\"  " + W + " \""})),
       ListFile(Items({W, "abc"})),
       {{"ABC"}, {Sj("ａｂｃ")}, {Sj("含水比　")}, {"\" abc \""}, {W}},
       {Line("  1", Flag({})), Line("  2", Flag({})), Line("  3", Flag({})), Line("  4", Flag({})),
        Line("  5", Flag({1}))},
       {Line("  4", Flag({2}))}},
      {"an empty L22 entry that L9 lacks matches the empty name fields",
       kL9,
       ListFile(Items({W, ""})),
       {{W}, {W,     "A3",  "A4",  "A5",  "A6", "A7", "A8", "A9", "A10", "A11",
              "A12", "A13", "A14", "A15", "X1", "X2", "X3", "X4", "X5",  "X6"}},
       {Line("  1", Flag({1})),
        Line("  2", Flag({1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}))},
       {Line("  1", Flag({1, 2}))}},
      {"an empty L9 entry matches the empty name fields",
       ListFile(Items({W, ""})),
       kL22,
       {{G}},
       {Line("  1", Flag({2}))},
       {Line("  1", Flag({2}))}},
      {"entries after the 15th are not read",
       kL9 + "16,Z\r\n",
       kL22 + "16,Z\r\n",
       {{"Z"}},
       {Line("  1", Flag({}))},
       {}},
      {"short lists leave entries absent: they match nothing and are never only-in-L22",
       ListFile({W, D}),
       ListFile({W}),
       {{W}},
       {Line("  1", Flag({1}))},
       {}},
      {"a last record cut off before its name gives no entry",
       ListFile({W}) + "22",
       kL22,
       {{W}},
       {Line("  1", Flag({1}))},
       {}},
  };
  for (const Case& c : cases) {
    // The lists are rewritten in place under one shared context, so a case can also fail because
    // the step went on using the lists of the case before.
    WriteLists(c.l9, c.l22);
    std::string x6;
    for (const auto& names : c.records) x6 += Named(names);
    auto r = RunStep(ConvertX6, {{"X6.TXT", x6}}, &ctx);
    ASSERT_TRUE(r.status.ok()) << c.name << ": " << r.status.ToString();
    EXPECT_EQ(FileText(r.files, "N6.txt"), Lines(c.n6)) << c.name;
    EXPECT_EQ(FileText(r.files, "D40.txt"), Lines(c.d40)) << c.name;
  }
}

// Halves round up: "12.345" gives "12.35" and "12.5" gives " 13". A number too wide for its column
// loses its front, so "12345.678" becomes "2345.68", while the text of field 2 loses its end.
// Padding counts characters, not bytes: two kanji get four blanks to fill six places. Empty fields
// stay blank instead of becoming zeros.
TEST_F(ConvertX6Test, Columns) {
  struct Case {
    std::map<int, std::string> fields;
    std::string want;  // the N6.txt line, with no names given
  };
  const std::string none = Flag({});
  const std::vector<Case> cases = {
      {{{2, "B-1"}, {3, "5"}, {5, "1.5"}, {6, "12.345"}, {7, "7"}, {8, "12.5"}},
       "  1,B-1   ,05,   1.50,  12.35,  7, 13," + none},
      {{{2, "ABCDEFGH"}, {3, "123"}, {5, "12345.678"}, {7, "1234"}, {8, "-2"}},
       "  1,ABCDEF,123,2345.68,       ,234, -2," + none},
      {{{2, Sj("砂礫")}, {3, "abc"}, {5, "abc"}, {6, "0"}, {7, "0"}},
       "  1," + Sj("砂礫") + "    ,abc,    abc,   0.00,  0,   ," + none},
      {{{3, "\" 7 \""}}, "  1,      ,07,       ,       ,   ,   ," + none},
  };
  WriteLists(kL9, kL22);
  for (const Case& c : cases) {
    auto r = RunStep(ConvertX6, {{"X6.TXT", Record(c.fields)}}, &ctx);
    ASSERT_TRUE(r.status.ok()) << r.status.ToString();
    EXPECT_EQ(FileText(r.files, "N6.txt"), Lines({c.want}));
  }
}

TEST_F(ConvertX6Test, NumbersKeepTheirLastThreeDigits) {
  WriteLists(kL9, kL22);
  std::string x6;
  // G is only in L22, so each of the 1001 records gives a line in both files, and both pass the
  // point where 1000 is written "000".
  for (int i = 0; i < 1001; ++i) x6 += Named({G});
  auto r = RunStep(ConvertX6, {{"X6.TXT", x6}}, &ctx);
  ASSERT_TRUE(r.status.ok()) << r.status.ToString();
  for (const char* name : {"N6.txt", "D40.txt"}) {
    const std::string& text = FileText(r.files, name);
    const std::string flags = name == std::string("N6.txt") ? Flag({}) : Flag({2});
    // The leading line break ties the match to the start of a line. Record 1007 would be written
    // "007", so "  7" can only be record 7.
    EXPECT_NE(text.find("\r\n" + Line("  7", flags) + "\r\n"), std::string::npos) << name;
    EXPECT_NE(text.find("\r\n" + Line("000", flags) + "\r\n"), std::string::npos) << name;
    EXPECT_EQ(text.substr(text.size() - Line("001", flags).size() - 2), Line("001", flags) + "\r\n")
        << name;
  }
}

TEST_F(ConvertX6Test, RecordlessInputGivesEmptyOutputs) {
  WriteLists(kL9, kL22);
  auto r = RunStep(ConvertX6, {{"X6.TXT", "x"}}, &ctx);
  ASSERT_TRUE(r.status.ok()) << r.status.ToString();
  EXPECT_EQ(FileText(r.files, "N6.txt"), "");
  EXPECT_EQ(FileText(r.files, "D40.txt"), "");
}

TEST_F(ConvertX6Test, MissingOrEmptyInputTouchesNothingElse) {
  // No item lists: reading them would fail the step. The setting would change
  // OldPatDir: it is not read either.
  const std::vector<Files> cases = {
      {},
      {{"X6.TXT", ""}},
      {{"x6.txt", ""}},
  };
  for (const Files& inputs : cases) {
    ctx.OldPatDir = "/earlier/";
    Files with_earlier = inputs;
    with_earlier["N6.txt"] = "old n6";
    with_earlier["D40.txt"] = "old d40";
    auto r = RunStep(ConvertX6, with_earlier, &ctx);
    ASSERT_TRUE(r.status.ok()) << r.status.ToString();
    // The empty input itself is gone afterwards, in either spelling of its name, while the earlier
    // outputs keep their contents.
    EXPECT_EQ(r.files, (Files{{"N6.txt", "old n6"}, {"D40.txt", "old d40"}}));
    EXPECT_EQ(ctx.OldPatDir, "/earlier/");
  }
}

// Without the setting the step succeeds, yet leaves the input and the earlier output as they were.
// The folder already in ctx holds usable lists, so the test also shows that this old value is
// cleared and not fallen back on.
TEST_F(ConvertX6Test, NoSettingWritesNothing) {
  WriteLists(kL9, kL22);
  ScratchDir no_settings;
  ctx.settings_dir = no_settings.path();
  ctx.OldPatDir = old_dir.Path("");  // what start-up read; the step reads it again
  const std::string x6 = Named({G});
  auto r = RunStep(ConvertX6, {{"X6.TXT", x6}, {"N6.txt", "old n6"}}, &ctx);
  ASSERT_TRUE(r.status.ok()) << r.status.ToString();
  EXPECT_EQ(r.files, (Files{{"X6.TXT", x6}, {"N6.txt", "old n6"}}));
  EXPECT_EQ(ctx.OldPatDir, "");
}

TEST_F(ConvertX6Test, ListsComeFromTheSettingReadNow) {
  ScratchDir fresh;
  // G is entry 1 of both new lists, which gives flag 1 and no D40 line; the lists in old_dir would
  // give the reverse. The file names must be found whatever their letter case.
  fresh.Write("l9.TXT", ListFile(Items({G})));
  fresh.Write("L22.TXT", ListFile(Items({G})));
  test::WriteSettings(settings, "", fresh.Path(""));
  WriteLists(kL9, kL22);  // the directory start-up had
  ctx.OldPatDir = old_dir.Path("");
  auto r = RunStep(ConvertX6, {{"X6.TXT", Named({G})}}, &ctx);
  ASSERT_TRUE(r.status.ok()) << r.status.ToString();
  EXPECT_EQ(ctx.OldPatDir, fresh.Path(""));
  EXPECT_EQ(FileText(r.files, "N6.txt"), Lines({Line("  1", Flag({1}))}));
  EXPECT_EQ(FileText(r.files, "D40.txt"), "");
}

TEST_F(ConvertX6Test, MissingItemListFailsTheDataSet) {
  for (const char* missing : {"L9.txt", "L22.txt"}) {
    ScratchDir lists;
    for (const char* name : {"L9.txt", "L22.txt"}) {
      if (name != std::string(missing)) lists.Write(name, kL9);
    }
    test::WriteSettings(settings, "", lists.Path(""));
    const std::string x6 = Named({W});
    auto r = RunStep(ConvertX6, {{"X6.TXT", x6}, {"N6.txt", "old n6"}}, &ctx);
    // An absent list is not taken as an empty one: the step fails, names the full path of that
    // list, and leaves the input and the earlier N6.txt untouched.
    EXPECT_TRUE(r.status.IsNotFound()) << missing << ": " << r.status.ToString();
    EXPECT_EQ(r.status.file(), lists.Path("") + missing);
    EXPECT_FALSE(r.status.reason().empty());
    EXPECT_EQ(r.files, (Files{{"X6.TXT", x6}, {"N6.txt", "old n6"}})) << missing;
  }
}

// Vuzure.ini and the item lists are read for every data set with X6.txt,
// but opened again only when they changed on disk since the last read:
// one that stands as it was is used as read, and every change is seen by
// the next data set.
TEST_F(ConvertX6Test, ListsAreReadAgainOnlyWhenTheyChanged) {
  namespace fs = std::filesystem;
  // Sets the modification time back. Files start two hours old and changed ones become one hour
  // old, so the times differ even where the file system keeps coarse time stamps.
  const auto settle = [](const std::string& path, int hours) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(hours));
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> n6;  // of Named({G, D}) after the change
  };
  const std::vector<Case> cases = {
      {"nothing changed: nothing is opened again", [] {}, {Line("  1", Flag({2}))}},
      {"L9.txt rewritten",
       [&] {
         // The new text is as long as the old one, since {W, D} and {G, W} both hold five kanji,
         // so the file size cannot reveal this change. The flag moves from 2 (D) to 1 (G).
         old_dir.Write("L9.txt", ListFile(Items({G, W})));
         settle(old_dir.Path("L9.txt"), 1);
       },
       {Line("  1", Flag({1}))}},
      {"Vuzure.ini names another folder",
       [&] {
         other.Write("L9.txt", ListFile(Items({W, W, G})));
         other.Write("L22.txt", kL22);
         test::WriteSettings(settings, "", other.Path(""));
         settle(settings.Path("Vuzure.ini"), 1);
       },
       {Line("  1", Flag({3}))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir lists;
    test::FaultyFileSystem files(RealFileSystem());
    ConvertContext run(&files);
    run.settings_dir = settings.path();
    test::WriteSettings(settings, "", old_dir.Path(""));
    WriteLists(kL9, kL22);
    for (const char* name : {"L9.txt", "L22.txt"}) settle(old_dir.Path(name), 2);
    settle(settings.Path("Vuzure.ini"), 2);
    const std::string x6 = Named({G, D});
    auto first = RunStep(ConvertX6, {{"X6.TXT", x6}}, &run);
    ASSERT_TRUE(first.status.ok()) << first.status.ToString();
    ASSERT_EQ(FileText(first.files, "N6.txt"), Lines({Line("  1", Flag({2}))}));

    c.change();
    const int opens = files.Count(test::FaultyFileSystem::Op::kOpen);
    auto second = RunStep(ConvertX6, {{"X6.TXT", x6}}, &run);
    ASSERT_TRUE(second.status.ok()) << second.status.ToString();
    EXPECT_EQ(FileText(second.files, "N6.txt"), Lines(c.n6));
    // The data set's own X6.TXT is one open; each file read again another.
    const int reread = files.Count(test::FaultyFileSystem::Op::kOpen) - opens - 1;
    // The expected flags double as the sign of a change: a reread is required exactly when they
    // differ from the first run's. A new case whose change leaves the flags alone would need
    // another marker.
    EXPECT_EQ(reread > 0, c.n6 != std::vector<std::string>{Line("  1", Flag({2}))}) << reread;
  }
}

}  // namespace
}  // namespace ver4
