#include "cli/cli.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

const fs::path kSample = fs::path(VER4CONV_SOURCE_DIR) / "examples" / "sample";
const fs::path kExpected = fs::path(VER4CONV_SOURCE_DIR) / "examples" / "expected";

// Every file under `root`: relative path -> bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    tree[fs::relative(e.path(), root).string()] =
        std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return tree;
}

// A copy of the bundled sample whose Vuzure.ini names its own older-release
// directory.
struct SampleCopy {
  ScratchDir dir;
  SampleCopy() {
    fs::copy(kSample, dir.path(), fs::copy_options::recursive);
    dir.Write("settings/Vuzure.ini", "[VUZURE]\r\n" + dir.Path("oldpat") + "/\r\n");
  }
};

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

CliRun Cli(std::vector<std::string> args) {
  std::vector<const char*> argv = {"ver4conv"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out;
  std::ostringstream err;
  int status = RunCli(static_cast<int>(argv.size()), argv.data(), RealFileSystem(), out, err,
                      /*terminal=*/false);
  return {status, out.str(), err.str()};
}

std::string LastLine(const std::string& text) {
  std::string t = text;
  if (!t.empty() && t.back() == '\n') t.pop_back();
  return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
}

TEST(CliTest, RefusesWithoutTheCurrentSetting) {
  ScratchDir settings;
  ScratchDir drive;
  CliRun r = Cli({"--settings-dir", settings.path(), drive.path()});
  EXPECT_EQ(r.status, kExitRefused);
  EXPECT_EQ(r.err, " VUZURE の設定がありません.\n");
  EXPECT_EQ(r.out, "");
}

TEST(CliTest, BadUsageAndHelp) {
  CliRun no_root = Cli({});
  EXPECT_EQ(no_root.status, kExitRefused);
  EXPECT_NE(no_root.err.find("ROOT"), std::string::npos) << no_root.err;
  EXPECT_EQ(Cli({"--no-such-option", "x"}).status, kExitRefused);
  CliRun help = Cli({"--help"});
  EXPECT_EQ(help.status, kExitOk);
  EXPECT_NE(help.out.find("使い方"), std::string::npos);
  EXPECT_NE(help.out.find("--dry-run"), std::string::npos);
}

TEST(CliTest, RootThatCannotBeReadIsRefused) {
  SampleCopy s;
  CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), s.dir.Path("no such folder")});
  EXPECT_EQ(r.status, kExitRefused);
  EXPECT_NE(r.err.find("no such folder"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(CliTest, DryRunListsDataSetsInOrderAndChangesNothing) {
  SampleCopy s;
  auto before = Tree(s.dir.path());
  CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), "--dry-run", s.dir.Path("drive")});
  EXPECT_EQ(r.status, kExitOk);
  const std::string d = s.dir.Path("drive");
  EXPECT_EQ(r.out, d + "/現場A/B-1\n" + d + "/現場A/B-2\n" + d + "/現場A/B-2/追加ボーリング\n" +
                       d + "/現場B/空データ/B-4\n");
  EXPECT_EQ(Tree(s.dir.path()), before);
}

TEST(CliTest, ReportsEveryDataSetInJson) {
  SampleCopy s;
  CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), "--report", s.dir.Path("report.json"),
                  "--quiet", s.dir.Path("drive")});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, std::string(kConvertedText) + "\n");
  std::string report = s.dir.Read("report.json");
  EXPECT_NE(report.find("\"found\": 4"), std::string::npos) << report;
  EXPECT_NE(report.find("\"failed\": 0"), std::string::npos);
  EXPECT_NE(report.find("\"N1A.txt\""), std::string::npos);
}

TEST(CliTest, FailedDataSetIsNamedAndExitStatusIsOne) {
  SampleCopy s;
  // An older-release directory without masters: every data set fails.
  s.dir.Write("settings/Vuzure.ini", "[VUZURE]\r\n" + s.dir.Path("nowhere") + "/\r\n");
  CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), s.dir.Path("drive")});
  EXPECT_EQ(r.status, kExitSomeFailed);
  EXPECT_EQ(LastLine(r.out), "変換できなかったデータがあります。（4 件）");
  EXPECT_NE(r.err.find("変換できませんでした: " + s.dir.Path("drive") + "/現場A/B-1"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("MAJIRI.TXT"), std::string::npos) << r.err;
  EXPECT_TRUE(s.dir.Exists("drive/現場A/B-1/titl01.txt"));
}

// The built program on the bundled sample gives exactly the files that were
// checked by hand into examples/expected (drive and older-release masters).
TEST(CliTest, ProgramConvertsTheSampleToTheExpectedFiles) {
  SampleCopy s;
  std::string cmd = std::string("cd '") + s.dir.path() + "' && '" + VER4CONV_BINARY +
                    "' --settings-dir settings drive > out.txt 2> err.txt";
  // The sample's own Vuzure.ini names "oldpat/" relative to the folder the
  // program runs in.
  fs::copy_file(kSample / "settings" / "Vuzure.ini", s.dir.Path("settings/Vuzure.ini"),
                fs::copy_options::overwrite_existing);
  int status = std::system(cmd.c_str());
  EXPECT_EQ(status, 0) << s.dir.Read("err.txt");
  EXPECT_EQ(LastLine(s.dir.Read("out.txt")), kConvertedText);

  for (const char* part : {"drive", "oldpat"}) {
    auto got = Tree(s.dir.Path(part));
    auto want = Tree(kExpected / part);
    for (const auto& [name, bytes] : want) {
      auto it = got.find(name);
      ASSERT_NE(it, got.end()) << part << "/" << name << " was not written";
      EXPECT_EQ(it->second, bytes) << part << "/" << name << " differs";
    }
    for (const auto& [name, bytes] : got) {
      EXPECT_TRUE(want.count(name)) << part << "/" << name << " is not expected";
    }
  }
}

}  // namespace
}  // namespace ver4
