/*
 * Runs the whole command line through RunCli against real files in a scratch directory, and checks
 * exit status, output and the files themselves. Each test converts a fresh copy of the sample
 * first, then lists or undoes that run. The calls on one Sample share its settings, log and drive,
 * so a later call sees what the earlier ones left, and their order within a test matters.
 */
#include "cli/undo_cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "testing/old_release.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

const fs::path kSample = fs::path(VER4CONV_SOURCE_DIR) / "examples" / "sample";

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// The sample with its settings, a run log (and so the records) of its own.
struct Sample {
  // Declared first because the constructor fills it; the copied sample lasts as long as this
  // object.
  ScratchDir dir;
  Sample() {
    fs::copy(kSample, test::FsPath(dir.path()), fs::copy_options::recursive);
    test::WriteSettings(dir, "settings", dir.Path("oldpat"));
    fs::create_directories(test::FsPath(dir.Path("state")));
  }
  // Puts the shared settings and log options before `args`, so that every call on this Sample
  // finds the same records.
  CliRun Cli(std::vector<std::string> args) {
    const std::string log = dir.Path("state/ver4conv.log");
    const std::string settings = dir.Path("settings");
    // argv holds bare pointers into `settings`, `log` and `args`, which therefore have to stay
    // alive and unchanged until RunCli returns.
    std::vector<const char*> argv = {"ver4conv", "--settings-dir", settings.c_str(), "--log",
                                     log.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    int status = RunCli(static_cast<int>(argv.size()), argv.data(), RealFileSystem(), out, err,
                        /*terminal=*/false);
    return {status, out.str(), err.str()};
  }
};

std::string LastLine(const std::string& out) {
  std::string text = out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // Without a newline rfind gives npos, and npos + 1 wraps to 0, so a single line is returned
  // whole: "a\nb\n" gives "b", and "b" gives "b".
  return text.substr(text.rfind('\n') + 1);
}

TEST(UndoCliTest, ListsUndoesAndSaysSoWithTheRunsId) {
  Sample s;
  const std::string title = s.dir.Read("drive/現場A/B-1/titl01.txt");
  // Having no kept runs is an answer, not a failure: the status is kExitOk and the message goes to
  // the standard output.
  CliRun none = s.Cli({"--runs"});
  EXPECT_EQ(none.status, kExitOk) << none.err;
  EXPECT_NE(none.out.find("元に戻せる実行の記録はありません"), std::string::npos) << none.out;

  CliRun run = s.Cli({"--quiet", "--report", s.dir.Path("report.json"), s.dir.Path("drive")});
  ASSERT_EQ(run.status, kExitOk) << run.err;
  std::smatch m;
  // Kept in a named string because the matches in `m` point into it.
  const std::string last = LastLine(run.out);
  ASSERT_TRUE(std::regex_search(last, m, std::regex("、実行 ID ([0-9]{8}-[0-9]{6}-[0-9a-f]{4})、")))
      << last;
  const std::string id = m[1];
  // The id on the result line has to be the one in the report and in the log, so that a user can
  // take it from any of them.
  EXPECT_NE(s.dir.Read("report.json").find("\"run_id\": \"" + id + "\""), std::string::npos);
  EXPECT_NE(s.dir.Read("state/ver4conv.log").find("実行 ID: " + id), std::string::npos);
  // The conversion consumes this input, which makes its return the visible sign of an undo further
  // down.
  EXPECT_FALSE(s.dir.Exists("drive/現場A/B-1/titl01.txt"));

  CliRun runs = s.Cli({"--runs"});
  EXPECT_EQ(runs.status, kExitOk) << runs.err;
  EXPECT_NE(runs.out.find(id + "  "), std::string::npos) << runs.out;
  EXPECT_NE(runs.out.find("データ 4 件  元に戻せます"), std::string::npos) << runs.out;

  // No id is given, so the newest run is meant, here the only one.
  CliRun dry = s.Cli({"--undo", "--dry-run"});
  EXPECT_EQ(dry.status, kExitOk) << dry.err;
  EXPECT_NE(dry.out.find("元に戻せます: "), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("マスタから削除する語: "), std::string::npos) << dry.out;
  EXPECT_NE(LastLine(dry.out).find("試行のため、何も変更していません"), std::string::npos);
  EXPECT_FALSE(s.dir.Exists("drive/現場A/B-1/titl01.txt")) << "a dry run changes nothing";

  CliRun undo = s.Cli({"--undo", id});
  EXPECT_EQ(undo.status, kExitOk) << undo.err;
  EXPECT_EQ(LastLine(undo.out), "すべてのデータを元に戻しました。（4 件）　実行 ID " + id);
  EXPECT_EQ(s.dir.Read("drive/現場A/B-1/titl01.txt"), title);

  // A repeated undo of the same run succeeds with nothing left to do, and its result line says so.
  CliRun again = s.Cli({"--undo"});
  EXPECT_EQ(again.status, kExitOk) << again.err;
  EXPECT_EQ(LastLine(again.out), "この実行はすでに元に戻しています。　実行 ID " + id);
  EXPECT_NE(s.Cli({"--runs"}).out.find("元に戻しました"), std::string::npos);
}

TEST(UndoCliTest, ExitCodesSayWhatWasLeftAndWhatNeverStarted) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // When true, an output is altered between the conversion and the undo, which makes the undo
    // leave that data set alone and end with kExitSomeFailed.
    bool change_an_output;
    int status;
    std::string said;  // in the error output
  };
  const std::vector<Case> cases = {
      {"an output changed since", {"--undo"}, true, kExitSomeFailed, "変換後に変更されたため"},
      {"no such run",
       {"--undo", "20200101-000000-0000"},
       false,
       kExitRefused,
       "この実行の記録はありません"},
      {"not a run's id",
       {"--undo", "../../etc"},
       false,
       kExitRefused,
       "実行 ID の形が正しくありません"},
      {"a ROOT beside --undo",
       {"--undo", "20200101-000000-0000", "drive"},
       false,
       kExitRefused,
       "ROOT を指定しません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sample for each case, since the conversion and the undo both change the files.
    Sample s;
    // Every case starts from a successful conversion, so a refusal comes from the arguments and
    // not from a lack of records.
    ASSERT_EQ(s.Cli({"--quiet", s.dir.Path("drive")}).status, kExitOk);
    if (c.change_an_output) s.dir.Write("drive/現場A/B-2/N1A.txt", "changed\r\n");
    CliRun r = s.Cli(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

// Without a record the result line carries no run id, and a later undo is refused because it finds
// no run to put back.
TEST(UndoCliTest, NoUndoRecordConvertsWithoutAWayBack) {
  Sample s;
  CliRun run = s.Cli({"--quiet", "--no-undo-record", s.dir.Path("drive")});
  ASSERT_EQ(run.status, kExitOk) << run.err;
  EXPECT_EQ(LastLine(run.out).find("実行 ID"), std::string::npos) << run.out;
  CliRun undo = s.Cli({"--undo"});
  EXPECT_EQ(undo.status, kExitRefused);
  EXPECT_NE(undo.err.find("元に戻せる実行の記録がありません"), std::string::npos) << undo.err;
}

}  // namespace
}  // namespace ver4
