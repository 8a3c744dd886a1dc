#include "settings/settings.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ver4
