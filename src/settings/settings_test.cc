#include "settings/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using test::ScratchDir;
using test::Sj;

TEST(SettingsTest, ValueIsFirstFieldOfSecondLine) {
  struct Case {
    const char* name;
    std::string content;  // nullptr-like "<none>" means no file
    std::string want;
  };
  // In the first row the comma ends the field and trimming the blanks leaves `C:\\PAT\\`; in the
  // quoted row the comma belongs to the value.
  const std::vector<Case> cases = {
      {"blanks and comma", "[VUZURE]\r\n  C:\\PAT\\ , x\r\n", "C:\\PAT\\"},
      {"first line ignored", "a,b,c\r\n/srv/old/\r\n", "/srv/old/"},
      {"no trailing separator kept as is", "x\r\n/srv/old\r\n", "/srv/old"},
      {"one line only", "[VUZURE]\r\n", ""},
      {"one line without end", "[VUZURE]", ""},
      {"empty file", "", ""},
      {"quoted value", "x\r\n\"/a, b/\"\r\n", "/a, b/"},
      {"Japanese directory decoded", "x\r\n" + Sj("/データ/旧/") + "\r\n", "/データ/旧/"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.Write("Vuzure32.ini", c.content);
    EXPECT_EQ(ReadNewPatDir(RealFileSystem(), dir.path()), c.want) << c.name;
  }
}

TEST(SettingsTest, MissingFileGivesEmptyAndIsLeftEmptyForTheUser) {
  ScratchDir dir;
  EXPECT_EQ(ReadOldPatDir(RealFileSystem(), dir.path()), "");
  EXPECT_EQ(dir.Read("Vuzure.ini"), "");
  // A settings directory that does not exist is not created.
  EXPECT_EQ(ReadNewPatDir(RealFileSystem(), dir.Path("missing")), "");
  EXPECT_FALSE(dir.Exists("missing"));
  // Nor is the file, where nothing may change (a dry run).
  EXPECT_EQ(ReadNewPatDir(RealFileSystem(), dir.path(), MissingSetting::kLeaveAlone), "");
  EXPECT_FALSE(dir.Exists("Vuzure32.ini"));
}

TEST(SettingsTest, SettingTellsItsFileAndBytes) {
  ScratchDir dir;
  dir.Write("VUZURE.INI", "x\r\n " + Sj("/旧/") + " \r\n");
  const Setting s = ReadSetting(RealFileSystem(), dir.path(), kOldSettingsFile);
  EXPECT_EQ(s.file, dir.Path("VUZURE.INI"));  // the name found, for messages
  EXPECT_EQ(s.bytes, Sj("/旧/"));
  EXPECT_EQ(s.value, "/旧/");
}

// The failed listing hides a file that is there, so the empty result must not lead to an empty
// file replacing its content.
TEST(SettingsTest, FolderThatCannotBeListedKeepsItsSettingsFile) {
  ScratchDir dir;
  dir.Write("Vuzure.ini", "x\r\n/old/\r\n");
  test::FaultyFileSystem fs(RealFileSystem());
  fs.FailPath(test::FaultyFileSystem::Op::kList, dir.path());
  EXPECT_EQ(ReadOldPatDir(&fs, dir.path()), "");
  EXPECT_EQ(dir.Read("Vuzure.ini"), "x\r\n/old/\r\n");
}

TEST(SettingsTest, NameFoundWhateverItsCase) {
  ScratchDir dir;
  dir.Write("VUZURE.INI", "x\r\n/old/\r\n");
  dir.Write("vuzure32.ini", "x\r\n/new/\r\n");
  EXPECT_EQ(ReadOldPatDir(RealFileSystem(), dir.path()), "/old/");
  EXPECT_EQ(ReadNewPatDir(RealFileSystem(), dir.path()), "/new/");
}

// A setting read with a memo is read again exactly when its file changed on
// disk since: every change a user can make is seen, and an unchanged file
// is not opened at all.
TEST(SettingsTest, MemoIsReusedOnlyWhileTheFileStandsUnchanged) {
  namespace fs = std::filesystem;
  const std::string kOld = "x\r\n/old/\r\n";
  const std::string kNew = "x\r\n/new/\r\n";  // of the same size
  struct Case {
    const char* name;
    const char* first;  // the name the setting is first read under
    std::function<void(const ScratchDir&)> change;
    std::string want;
    bool read_again;
    bool settled = true;  // last changed an hour before the first read
    bool needs_link = false;
  };
  const std::vector<Case> cases = {
      {"unchanged", "Vuzure.ini", [](const ScratchDir&) {}, "/old/", false},
      // It could change again within the tick of its clock, unseen.
      {"unchanged, but changed just before it was read", "Vuzure.ini", [](const ScratchDir&) {},
       "/old/", true, false},
      {"rewritten in place, its time moved on", "Vuzure.ini",
       [&](const ScratchDir& d) {
         const auto then = fs::last_write_time(d.Path("Vuzure.ini"));
         d.Write("Vuzure.ini", kNew);
         fs::last_write_time(d.Path("Vuzure.ini"), then + std::chrono::seconds(1));
       },
       "/new/", true},
      {"replaced by another file of the same size and time", "Vuzure.ini",
       [&](const ScratchDir& d) {
         const auto then = fs::last_write_time(d.Path("Vuzure.ini"));
         d.Write("other.ini", kNew);
         fs::last_write_time(d.Path("other.ini"), then);
         fs::rename(d.Path("other.ini"), d.Path("Vuzure.ini"));
       },
       "/new/", true},
      {"grown", "Vuzure.ini",
       [&](const ScratchDir& d) { d.Write("Vuzure.ini", "x\r\n/older/\r\n"); }, "/older/", true},
      {"removed", "Vuzure.ini", [](const ScratchDir& d) { fs::remove(d.Path("Vuzure.ini")); }, "",
       true},
      {"a link in its place", "Vuzure.ini",
       [&](const ScratchDir& d) {
         d.Write("target.ini", kNew);
         fs::remove(d.Path("Vuzure.ini"));
         fs::create_symlink("target.ini", d.Path("Vuzure.ini"));
       },
       "/new/", true, true, true},
      {"found under another case, then made under the exact name", "VUZURE.INI",
       [&](const ScratchDir& d) { d.Write("Vuzure.ini", kNew); }, "/new/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.needs_link) {
      std::error_code no_links;
      fs::create_symlink("probe", dir.Path("link-probe"), no_links);
      if (no_links) continue;  // a file system without links (Wine's)
      fs::remove(dir.Path("link-probe"));
    }
    dir.Write(c.first, kOld);
    if (c.settled) {
      fs::last_write_time(dir.Path(c.first),
                          fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    test::FaultyFileSystem files(RealFileSystem());
    SettingMemo memo;
    ASSERT_EQ(
        ReadSetting(&files, dir.path(), kOldSettingsFile, MissingSetting::kLeaveAlone, &memo).value,
        "/old/");
    c.change(dir);
    const int opens = files.Count(test::FaultyFileSystem::Op::kOpen);
    const Setting again =
        ReadSetting(&files, dir.path(), kOldSettingsFile, MissingSetting::kLeaveAlone, &memo);
    EXPECT_EQ(again.value, c.want);
    EXPECT_EQ(files.Count(test::FaultyFileSystem::Op::kOpen) > opens, c.read_again && c.want != "");
    // What it gives the next time is what the file says then.
    EXPECT_EQ(
        ReadSetting(&files, dir.path(), kOldSettingsFile, MissingSetting::kLeaveAlone, &memo).value,
        c.want);
  }
}

}  // namespace
}  // namespace ver4
