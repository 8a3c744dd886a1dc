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

#include "app/converter.h"
#include "testing/faulty_file_system.h"
#include "testing/old_release.h"
#include "testing/program.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using Op = test::FaultyFileSystem::Op;

const fs::path kSample = fs::path(VER4CONV_SOURCE_DIR) / "examples" / "sample";
const fs::path kExpected = fs::path(VER4CONV_SOURCE_DIR) / "examples" / "expected";

// Every file under `root`: relative path -> bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    const std::u8string name = fs::relative(e.path(), root).generic_u8string();
    tree[std::string(name.begin(), name.end())] =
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
    test::WriteSettings(dir, "settings", dir.Path("oldpat"));
  }
};

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

CliRun Cli(std::vector<std::string> args, FileSystem* fs = RealFileSystem()) {
  // Runs of the tests are not the user's runs: they log apart.
  static const ScratchDir logs;
  const std::string log = logs.Path("ver4conv.log");
  std::vector<const char*> argv = {"ver4conv", "--log", log.c_str()};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out;
  std::ostringstream err;
  int status = RunCli(static_cast<int>(argv.size()), argv.data(), fs, out, err,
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
  EXPECT_EQ(r.out, s.dir.Path("drive/現場A/B-1") + "\n" + s.dir.Path("drive/現場A/B-2") + "\n" +
                       s.dir.Path("drive/現場A/B-2/追加ボーリング") + "\n" +
                       s.dir.Path("drive/現場B/空データ/B-4") + "\n");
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
  test::WriteSettings(s.dir, "settings", s.dir.Path("nowhere"));
  CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), s.dir.Path("drive")});
  EXPECT_EQ(r.status, kExitSomeFailed);
  EXPECT_EQ(LastLine(r.out), "変換できなかったデータがあります。（4 件）");
  EXPECT_NE(r.err.find("変換できませんでした: " + s.dir.Path("drive/現場A/B-1")),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("MAJIRI.TXT"), std::string::npos) << r.err;
  EXPECT_TRUE(s.dir.Exists("drive/現場A/B-1/titl01.txt"));
}

// The report is where a batch job learns what happened: one that cannot be
// made stops the run before anything changes, one lost at the end is no
// success.
TEST(CliTest, ReportThatCannotBeWrittenIsNeverSuccess) {
  {
    SampleCopy s;
    CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), "--report",
                    s.dir.Path("no such folder/report.json"), s.dir.Path("drive")});
    EXPECT_EQ(r.status, kExitRefused);
    EXPECT_NE(r.err.find("report.json"), std::string::npos) << r.err;
    EXPECT_FALSE(s.dir.Exists("drive/現場A/B-1/N1A.txt"));
  }
  {
    SampleCopy s;
    test::FaultyFileSystem fs(RealFileSystem());
    fs.FailPath(Op::kRename, "report.json");
    CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), "--report",
                    s.dir.Path("report.json"), "--quiet", s.dir.Path("drive")},
                   &fs);
    EXPECT_EQ(r.status, kExitSomeFailed);
    EXPECT_NE(r.err.find("レポートを書き出せませんでした"), std::string::npos) << r.err;
    EXPECT_TRUE(s.dir.Exists("drive/現場A/B-1/N1A.txt"));
    EXPECT_FALSE(s.dir.Exists("report.json"));
  }
}

TEST(CliTest, FolderThatCannotBeLookedAtIsNoSuccess) {
  SampleCopy s;
  test::FaultyFileSystem fs(RealFileSystem());
  fs.FailPath(Op::kList, "現場B");
  CliRun dry = Cli({"--settings-dir", s.dir.Path("settings"), "--dry-run", s.dir.Path("drive")}, &fs);
  EXPECT_EQ(dry.status, kExitSomeFailed);
  EXPECT_NE(dry.err.find("現場B"), std::string::npos) << dry.err;
  CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), s.dir.Path("drive")}, &fs);
  EXPECT_EQ(r.status, kExitSomeFailed);
  EXPECT_EQ(LastLine(r.out), "調べられなかったフォルダがあります。（1 件）");
  EXPECT_TRUE(s.dir.Exists("drive/現場A/B-1/N1A.txt"));
}

TEST(CliTest, StartUpWarningIsShownOnce) {
  SampleCopy s;
  fs::remove(s.dir.Path("settings/Vuzure.ini"));
  const std::string warning = "警告: " + s.dir.Path("settings/Vuzure.ini");
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) ++n;
    return n;
  };
  CliRun dry = Cli({"--settings-dir", s.dir.Path("settings"), "--dry-run", s.dir.Path("drive")});
  EXPECT_EQ(count(dry.err), 1u) << dry.err;
  CliRun run = Cli({"--settings-dir", s.dir.Path("settings"), "--report", s.dir.Path("r.json"),
                    s.dir.Path("drive")});
  EXPECT_EQ(count(run.err), 1u) << run.err;
  // The report names it once too, among the run's warnings.
  std::string in_json = s.dir.Path("settings/Vuzure.ini");
  for (size_t at = 0; (at = in_json.find('\\', at)) != std::string::npos; at += 2) {
    in_json.insert(at, 1, '\\');
  }
  const std::string report = s.dir.Read("r.json");
  EXPECT_EQ(report.find("\"" + in_json + "\""), report.rfind("\"" + in_json + "\"")) << report;
  EXPECT_NE(report.find("\"" + in_json + "\""), std::string::npos) << report;
}

// A folder name is printed so that it cannot drive the terminal, and the
// report gives its exact bytes when they are not UTF-8.
TEST(CliTest, OddFolderNamesArePrintedSafelyAndReportedExactly) {
  SampleCopy s;
  const std::string odd = "esc\x1b[2J\x82\xa0";  // a control sequence and Shift-JIS bytes
  std::error_code ec;
  fs::rename(s.dir.Path("drive/現場A/B-1"), s.dir.Path("drive/現場A/") + odd, ec);
  // Windows names are UTF-16 without control characters: no such folder.
  if (ec) GTEST_SKIP() << "this file system cannot hold such a name: " << ec.message();
  CliRun dry = Cli({"--settings-dir", s.dir.Path("settings"), "--dry-run", s.dir.Path("drive")});
  EXPECT_EQ(dry.out.find('\x1b'), std::string::npos);
  EXPECT_NE(dry.out.find("esc\\x1b[2J"), std::string::npos) << dry.out;
  CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), "--report", s.dir.Path("report.json"),
                  s.dir.Path("drive")});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  std::string report = s.dir.Read("report.json");
  std::string hex;
  for (unsigned char c : s.dir.Path("drive/現場A/") + odd) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x", c);
    hex += buf;
  }
  EXPECT_NE(report.find("\"directory_bytes\": \"" + hex + "\""), std::string::npos) << report;
  EXPECT_NE(report.find("esc\\u001b[2J"), std::string::npos) << report;
}

TEST(CliTest, EveryRunIsRecordedInTheRunLog) {
  SampleCopy s;
  const std::string log = s.dir.Path("logs/sub/ver4conv.log");  // folders made as needed
  CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), "--log", log, "--quiet",
                  s.dir.Path("drive")});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  CliRun again = Cli({"--settings-dir", s.dir.Path("settings"), "--log", log, s.dir.Path("drive")});
  ASSERT_EQ(again.status, kExitOk) << again.err;
  std::string text = s.dir.Read("logs/sub/ver4conv.log");
  EXPECT_NE(text.find("変換元: " + s.dir.Path("drive")), std::string::npos) << text;
  EXPECT_NE(text.find("変換しました: " + s.dir.Path("drive/現場A/B-1") + "（"), std::string::npos)
      << text;
  EXPECT_NE(text.find("結果: 変換が正常に終了しました。（見つかったデータ 4 件、変換 4 件、失敗 0 件）"),
            std::string::npos)
      << text;
  // The second run is appended after the first.
  EXPECT_GT(text.find("結果: 変換データがありませんでした。"), text.find("結果: 変換が正常"));
}

// The built program on the bundled sample gives exactly the files that were
// checked by hand into examples/expected (drive and older-release masters).
TEST(CliTest, ProgramConvertsTheSampleToTheExpectedFiles) {
  SampleCopy s;
  // The sample's own Vuzure.ini names "oldpat/" relative to the folder the
  // program runs in.
  fs::copy_file(kSample / "settings" / "Vuzure.ini", s.dir.Path("settings/Vuzure.ini"),
                fs::copy_options::overwrite_existing);
  int status = test::RunProgram(VER4CONV_BINARY,
                                {"--settings-dir", "settings", "--log", "log.txt", "drive"},
                                s.dir.path(), s.dir.Path("out.txt"), s.dir.Path("err.txt"));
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
