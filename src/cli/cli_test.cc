#include "cli/cli.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/converter.h"
#include "cli/json.h"
#include "platform/system_error.h"
#ifdef _WIN32
#include "platform/console_output.h"
#endif
#include "testing/faulty_file_system.h"
#include "testing/limited_thread_starter.h"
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

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Refused start-ups say which folder the settings were looked for in.
// `text` as the built program writes it to a file: on Windows in the code
// page of redirected output, its line ends CR LF.
std::string ProgramOutput(const std::string& text) {
#ifdef _WIN32
  bool after_cr = false;
  return WithCrLf(EncodeForCodePage(text, RedirectedOutputCodePage()), &after_cr);
#else
  return text;
#endif
}

TEST(CliTest, RefusesWithoutTheCurrentSetting) {
  ScratchDir settings;
  ScratchDir drive;
  CliRun r = Cli({"--settings-dir", settings.path(), drive.path()});
  EXPECT_EQ(r.status, kExitRefused);
  EXPECT_EQ(r.err,
            " VUZURE の設定がありません.\n設定ファイルのフォルダ: " + settings.path() + "\n");
  EXPECT_EQ(r.out, "");

  const std::string nowhere = settings.Path("nosuch");
  CliRun missing = Cli({"--settings-dir", nowhere, drive.path()});
  EXPECT_EQ(missing.status, kExitRefused);
  EXPECT_NE(missing.err.find("設定ファイルのフォルダがありません: " + nowhere), std::string::npos)
      << missing.err;
  EXPECT_FALSE(fs::exists(test::FsPath(nowhere)));
}

// The words of three ASCII letters or more in `text` that are not in
// `allowed` (the names of options, files and settings): English that the
// user was never meant to read.
std::set<std::string> EnglishWords(const std::string& text, const std::set<std::string>& allowed) {
  std::set<std::string> found;
  std::string word;
  for (size_t i = 0; i <= text.size(); ++i) {
    const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
    if (c < 0x80 && std::isalpha(c)) {
      word += static_cast<char>(c);
      continue;
    }
    if (word.size() >= 3 && !allowed.count(word)) found.insert(word);
    word.clear();
  }
  return found;
}

// Every mistake a user can make on the command line is explained in
// Japanese, with the argument it is about, and nothing is done.
TEST(CliTest, UsageErrorsAreExplainedInJapanese) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{}, "変換するフォルダ（ROOT）を指定してください。"},
      {{"--bogus", "x"}, "知らないオプションです: --bogus"},
      {{"--bogus"}, "知らないオプションです: --bogus"},  // told before the missing ROOT
      {{"-z", "x"}, "知らないオプションです: -z"},
      {{"x", "y"}, "フォルダ（ROOT）はひとつだけ指定してください（余分な引数: y）。"},
      {{"x", "--report"}, "オプション --report には値（FILE）が必要です。"},
      {{"--settings-dir"}, "オプション --settings-dir には値（DIR）が必要です。"},
      {{"--dry-run=maybe", "x"}, "オプション --dry-run の値が正しくありません。"},
  };
  const std::set<std::string> allowed = {"ver", "conv",   "help",     "ROOT", "FILE",
                                         "DIR", "report", "settings", "dir",  "bogus",
                                         "dry", "run",    "maybe"};
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, kExitRefused) << line;
    EXPECT_EQ(r.out, "") << line;
    EXPECT_EQ(r.err, c.says + "\n使い方は ver4conv --help で確認できます。\n") << line;
    EXPECT_EQ(EnglishWords(r.err, allowed), std::set<std::string>{}) << r.err;
  }
  // "--" ends the options: what follows is the folder, however it looks.
  ScratchDir settings;
  CliRun dashed = Cli({"--settings-dir", settings.path(), "--", "-x"});
  EXPECT_EQ(dashed.status, kExitRefused);
  EXPECT_NE(dashed.err.find("VUZURE"), std::string::npos) << dashed.err;
}

TEST(CliTest, HelpAndVersion) {
  CliRun help = Cli({"--help"});
  EXPECT_EQ(help.status, kExitOk);
  EXPECT_EQ(help.err, "");
  for (const char* part : {"使い方: ver4conv", "--dry-run", "--version", "130", "143", "Ctrl-C"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
  }
  // The defaults of this platform, and where they are on this machine.
  EXPECT_NE(help.out.find("この PC では " + RealFileSystem()->SettingsDirectory()),
            std::string::npos)
      << help.out;
#ifdef _WIN32
  EXPECT_NE(help.out.find("%LOCALAPPDATA%"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("システムフォルダ"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("~/"), std::string::npos) << help.out;
#else
  EXPECT_NE(help.out.find("~/.config/ver4conv"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("%LOCALAPPDATA%"), std::string::npos) << help.out;
#endif
  // What may stand in English: option and file names, variables, and the
  // words of this machine's two default folders.
  std::set<std::string> allowed = {
      "Ver",   "ver",    "conv",         "ROOT",   "help",    "version", "settings",
      "dir",   "DIR",    "Vuzure",       "ini",    "VER",     "CONV",    "SYSTEM",
      "XDG",   "CONFIG", "HOME",         "config", "Windows", "SysWOW",  "System",
      "dry",   "run",    "report",       "FILE",   "JSON",    "log",     "STATE",
      "local", "state",  "LOCALAPPDATA", "quiet",  "txt",     "SIGTERM", "Ctrl",
      "Break", "wait",   "no",           "undo",   "record",  "RUN",     "runs"};
  for (const std::string& dir :
       {RealFileSystem()->SettingsDirectory(), RealFileSystem()->StateDirectory()}) {
    for (const std::string& w : EnglishWords(dir, {})) allowed.insert(w);
  }
  EXPECT_EQ(EnglishWords(help.out, allowed), std::set<std::string>{}) << help.out;

  CliRun version = Cli({"--version"});
  EXPECT_EQ(version.status, kExitOk);
  EXPECT_EQ(version.out, std::string("ver4conv ") + VER4CONV_VERSION + "\n");
}

// The packaged README.txt gives the help word for word, as --help shows it
// on Windows: one text, so that the two cannot drift apart.
TEST(CliTest, PackagedReadmeGivesTheHelpWordForWord) {
  std::ifstream f(fs::path(VER4CONV_SOURCE_DIR) / "packaging" / "windows" / "README.txt",
                  std::ios::binary);
  const std::string readme{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(readme.empty());
  // Indented by two, as the README's sections are.
  std::string help;
  std::istringstream lines(PackagedHelpText());
  for (std::string line; std::getline(lines, line);)
    help += (line.empty() ? "" : "  ") + line + "\n";
  EXPECT_NE(readme.find(help), std::string::npos)
      << "packaging/windows/README.txt should hold, word for word:\n"
      << help;
  for (const char* part : {"--wait", "130", "143", "--dry-run", "Ctrl-Break", "%LOCALAPPDATA%"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(help.find("この PC では"), std::string::npos) << help;
}

TEST(CliTest, RootThatCannotBeReadIsRefused) {
  SampleCopy s;
  CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), s.dir.Path("no such folder")});
  EXPECT_EQ(r.status, kExitRefused);
  EXPECT_NE(r.err.find("no such folder"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// The masters' folder is held by another run for the first `busy` tries.
class HeldMasters : public FileSystemWrapper {
 public:
  HeldMasters(FileSystem* target, int busy) : FileSystemWrapper(target), busy_(busy) {}
  Status TryLock(const std::string& path, LockFileKind kind,
                 std::unique_ptr<FileLock>* lock) override {
    if (busy_ > 0 && kind == LockFileKind::kShared) {
      --busy_;
      return Status::Busy(path, "ほかのプログラムがロックしています");
    }
    return FileSystemWrapper::TryLock(path, kind, lock);
  }

 private:
  int busy_;
};

TEST(CliTest, AnotherRunOnTheMastersRefusesOrWaits) {
  {
    SampleCopy s;
    HeldMasters held(RealFileSystem(), 1000);
    CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), s.dir.Path("drive")}, &held);
    EXPECT_EQ(r.status, kExitRefused);
    EXPECT_NE(r.err.find("ほかの変換がマスタのフォルダ " + s.dir.Path("oldpat")), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--wait"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Tree(s.dir.Path("drive")) == Tree(kSample / "drive")) << "nothing converted";
  }
  {
    SampleCopy s;
    HeldMasters held(RealFileSystem(), 1);
    CliRun r =
        Cli({"--settings-dir", s.dir.Path("settings"), "--wait", s.dir.Path("drive")}, &held);
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_NE(r.err.find(kWaitingText), std::string::npos) << r.err;
    EXPECT_EQ(test::RunResult(r.out), kConvertedText);
  }
}

TEST(CliTest, DryRunListsDataSetsInOrderAndChangesNothing) {
  SampleCopy s;
  ScratchDir records;  // the report and the log, which a dry run writes like a run
  auto before = Tree(s.dir.path());
  CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), "--dry-run", "--report",
                  records.Path("dry.json"), "--log", records.Path("dry.log"), s.dir.Path("drive")});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  // The data sets, then what the run would add to the shared masters, with
  // the codes it would give, then the result.
  const std::string old = s.dir.Path("oldpat") + kPathSeparator;
  EXPECT_EQ(test::WithoutElapsedTime(r.out),
            s.dir.Path("drive/現場A/B-1") + "\n" + s.dir.Path("drive/現場A/B-2") + "\n" +
                s.dir.Path("drive/現場A/B-2/追加ボーリング") + "\n" +
                s.dir.Path("drive/現場B/空データ/B-4") + "\n" +
                "マスタに追加する語（6 語）:\n"
                "  " +
                old +
                "KISHITU.TXT\n"
                "    2001  表土\n"
                "    2002  砂粘土\n"
                "    2003  盛土\n"
                "    2004  粘土（火山灰）\n"
                "  " +
                old +
                "MAJIRI.TXT\n"
                "    201  軽石混じり\n"
                "  " +
                old +
                "SHITU.TXT\n"
                "    200  火山灰質\n"
                "未変換のデータをすべて変換できます。（4 件）　試行のため、何も変更していません。"
                "　見つかったデータ 4 件、変換 4 件、失敗 0 件\n");
  EXPECT_EQ(Tree(s.dir.path()), before);
  const std::string dry = records.Read("dry.json");
  EXPECT_NE(dry.find("\"dry_run\": true"), std::string::npos) << dry;
  EXPECT_NE(dry.find("\"converted\": 4,"), std::string::npos) << dry;
  EXPECT_NE(records.Read("dry.log").find("（試行: 何も変更しません）"), std::string::npos);

  // A run then adds those very words under those codes.
  CliRun run = Cli({"--settings-dir", s.dir.Path("settings"), "--report", records.Path("run.json"),
                    "--quiet", s.dir.Path("drive")});
  ASSERT_EQ(run.status, kExitOk) << run.err;
  auto words = [](const std::string& report) {
    const size_t at = report.find("\"added_words\"");
    return at == std::string::npos ? "" : report.substr(at, report.find("]", at) - at);
  };
  EXPECT_NE(words(dry), "");
  EXPECT_EQ(words(records.Read("run.json")), words(dry));
}

// A dry run leaves no file behind, not even the empty settings file that a
// run leaves for the user to fill in.
TEST(CliTest, DryRunChangesNothingAnywhere) {
  struct Case {
    const char* missing;  // a settings file taken away, or nullptr
    int status;
  };
  const Case cases[] = {{nullptr, kExitOk},
                        {"Vuzure.ini", kExitSomeFailed},  // no data set could convert
                        {"Vuzure32.ini", kExitRefused}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing == nullptr ? "both settings" : c.missing);
    SampleCopy s;
    if (c.missing != nullptr) fs::remove(test::FsPath(s.dir.Path("settings/") + c.missing));
    ScratchDir records;
    const auto before = Tree(s.dir.path());
    CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), "--dry-run", "--log",
                    records.Path("dry.log"), s.dir.Path("drive")});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(Tree(s.dir.path()), before);
    EXPECT_FALSE(c.missing != nullptr && s.dir.Exists(std::string("settings/") + c.missing));
  }
}

TEST(CliTest, ReportsEveryDataSetInJson) {
  SampleCopy s;
  CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), "--report", s.dir.Path("report.json"),
                  "--quiet", s.dir.Path("drive")});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(test::RunResult(r.out), kConvertedText);
  EXPECT_EQ(Count(r.out, "\n"), 1u) << r.out;
  std::string report = s.dir.Read("report.json");
  EXPECT_NE(report.find("\"found\": 4"), std::string::npos) << report;
  EXPECT_NE(report.find("\"failed\": 0"), std::string::npos);
  EXPECT_NE(report.find("\"N1A.txt\""), std::string::npos);
  EXPECT_EQ(report.find("{\n  \"version\": \"" + std::string(VER4CONV_VERSION) + "\",\n"), 0u)
      << report;
  for (const char* field : {"\"dry_run\": false,", "\"started\": \"", "\"ended\": \"",
                            "\"duration_seconds\": ", "\"warnings_count\": 0,",
                            "\"added_words\": [\n    {\"master\": "}) {
    EXPECT_NE(report.find(field), std::string::npos) << field << "\n" << report;
  }
}

// Converting one site, the report naturally lands in one of its data set
// folders; being written there while the data set converts, it is not
// taken for what an interrupted conversion left.
TEST(CliTest, ReportWrittenInsideADataSetFolderIsKept) {
  SampleCopy s;
  const std::string report_path = s.dir.Path("drive/現場A/B-1/結果.json");
  CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), "--report", report_path, "--quiet",
                  s.dir.Path("drive/現場A")});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(test::RunResult(r.out), kConvertedText);
  ASSERT_TRUE(s.dir.Exists("drive/現場A/B-1/結果.json")) << r.err;
  const std::string report = s.dir.Read("drive/現場A/B-1/結果.json");
  EXPECT_NE(report.find("\"found\": 3"), std::string::npos) << report;
  EXPECT_NE(report.find("\"converted\": 3"), std::string::npos) << report;
  EXPECT_TRUE(s.dir.Exists("drive/現場A/B-1/N1A.txt"));
}

// A system at its limit on threads gives the program fewer than it asks
// for: first the one that watches for Ctrl-C, then the scan's pool (seven),
// then the one of the commits. The run converts what it always does; where Ctrl-C can no
// longer stop it cleanly it says so, and where nothing is changed (a dry
// run) that does not matter.
TEST(CliTest, ThreadsTheSystemRefusesStillConvertTheDrive) {
  struct Case {
    int allowed;
    bool dry_run;
    // That Ctrl-C stops the run at once, where a thread of the program's
    // own watches for it (on Windows the console calls the program on a
    // thread the system makes).
    bool warned;
  };
#ifdef _WIN32
  constexpr bool kSignalsNeedAThread = false;
#else
  constexpr bool kSignalsNeedAThread = true;
#endif
  const Case cases[] = {{0, false, kSignalsNeedAThread},
                        {0, true, false},
                        {1, false, false},
                        {4, false, false},
                        {kSignalsNeedAThread ? 8 : 7, false, false}};
  // Without `limited`: the system's threads, and no signal caught, as the
  // other tests run.
  auto run = [](const SampleCopy& s, bool dry_run, test::LimitedThreadStarter* limited) {
    const std::string settings = s.dir.Path("settings");
    const std::string drive = s.dir.Path("drive");
    const std::string log = s.dir.Path("log.txt");
    std::vector<const char*> argv = {"ver4conv", "--log", log.c_str(), "--settings-dir",
                                     settings.c_str()};
    if (dry_run) argv.push_back("--dry-run");
    argv.push_back(drive.c_str());
    std::ostringstream out, err;
    const int status = RunCli(static_cast<int>(argv.size()), argv.data(), RealFileSystem(), out,
                              err, /*terminal=*/false, /*stop_signals=*/limited != nullptr,
                              limited != nullptr ? limited : RealThreadStarter());
    std::string text =
        std::to_string(status) + "\n" + test::WithoutElapsedTime(out.str()) + "--\n" + err.str();
    for (size_t at; (at = text.find(s.dir.path())) != std::string::npos;) {
      text.erase(at, s.dir.path().size());
    }
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.allowed << " threads given" << (c.dry_run ? ", dry run" : ""));
    SampleCopy reference;
    const std::string want = run(reference, c.dry_run, nullptr);
    SampleCopy s;
    test::LimitedThreadStarter threads(c.allowed);
    std::string got = run(s, c.dry_run, &threads);
    EXPECT_GT(threads.refused(), 0);
    const std::string warning = "警告: Ctrl-C などで止める準備ができませんでした（" +
                                std::string(SystemErrorReason(SystemError::kNoMoreThreads)) +
                                "）。変換中に止めると、処理中のデータの途中ですぐに止まります"
                                "（残った一時ファイルは次の変換で削除します）\n";
    const size_t at = got.find(warning);
    EXPECT_EQ(at != std::string::npos, c.warned) << got;
    if (at != std::string::npos) got.erase(at, warning.size());
    EXPECT_EQ(got, want);
    EXPECT_EQ(Tree(s.dir.Path("drive")), Tree(reference.dir.Path("drive")));
    EXPECT_EQ(Tree(s.dir.Path("oldpat")), Tree(reference.dir.Path("oldpat")));
  }
}

// Another program saves KISHITU.TXT (a new file moved over it, as editors
// save) once the N1A.txt of data set `after` is in place, giving the code
// 2000 to a word of its own. Saved under another letter case (`saved_as`),
// it leaves no file under the old name, as one save would where names
// ignore letter case.
class MasterSavedAfter : public FileSystemWrapper {
 public:
  MasterSavedAfter(const ScratchDir& dir, std::string after, std::string saved_as)
      : FileSystemWrapper(RealFileSystem()),
        dir_(dir),
        after_(std::move(after)),
        saved_as_(std::move(saved_as)) {}
  Status RenameFile(const std::string& from, const std::string& to) override {
    Status s = FileSystemWrapper::RenameFile(from, to);
    std::string folder, name, data_set;
    SplitPath(to, &folder, &name);
    SplitPath(folder, &folder, &data_set);
    if (s.ok() && name == "N1A.txt" && data_set == after_) {
      dir_.Write("old/KISHITU.new", test::MasterLine("2000", test::Sj("盛土")) +
                                        test::MasterLine("5000", test::Sj("粘土")));
      fs::rename(test::FsPath(dir_.Path("old/KISHITU.new")),
                 test::FsPath(dir_.Path("old/" + saved_as_)));
      if (saved_as_ != "KISHITU.TXT") fs::remove(test::FsPath(dir_.Path("old/KISHITU.TXT")));
    }
    return s;
  }

 private:
  const ScratchDir& dir_;
  const std::string after_;
  const std::string saved_as_;
};

// A data set reported converted whose code another program then took away
// is reported again at the end of the run, as revoked: that is its state,
// and the counts of the states add up to the data sets found.
TEST(CliTest, ReportGivesARevokedDataSetItsOwnState) {
  struct Case {
    const char* after;  // the data set after whose commit the master is saved
    std::vector<std::string> revoked;
    size_t converted;
    const char* saved_as = "KISHITU.TXT";
  };
  const std::vector<Case> cases = {{"A", {"A"}, 1},
                                   {"B", {"A", "B"}, 0},
                                   {"A", {"A"}, 1, "kishitu.txt"},
                                   {"B", {"A", "B"}, 0, "kishitu.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.after) + " " + c.saved_as);
    ScratchDir dir;
    // Two names that differ only in letter case are one file here.
    if (std::string(c.saved_as) != "KISHITU.TXT" && dir.IgnoresLetterCase()) continue;
    test::WriteOldRelease(dir);
    for (const char* ds : {"drive/A", "drive/B"}) {
      dir.Write(std::string(ds) + "/X1.TXT", "1,1.00,0," + test::Sj("礫混じり泥岩") + "\r\n");
    }
    MasterSavedAfter saved(dir, c.after, c.saved_as);
    CliRun r = Cli({"--settings-dir", dir.Path("settings"), "--report", dir.Path("report.json"),
                    "--quiet", dir.Path("drive")},
                   &saved);
    EXPECT_EQ(r.status, kExitSomeFailed) << r.err;
    const std::string report = dir.Read("report.json");
    auto count = [&](const std::string& what) {
      size_t n = 0;
      for (size_t at = report.find(what); at != std::string::npos; at = report.find(what, at + 1))
        ++n;
      return n;
    };
    // Each data set's last entry is its state: a revoked one was listed as
    // converted when its commit ended.
    EXPECT_EQ(count("\"status\": \"converted\""), 2u) << report;
    EXPECT_EQ(count("\"status\": \"revoked\""), c.revoked.size()) << report;
    EXPECT_EQ(count("\"status\": \"failed\""), 0u) << report;
    for (const std::string& ds : c.revoked) {
      const size_t entry = report.find(JsonNameFields("directory", dir.Path("drive/" + ds)) +
                                       ", \"status\": \"revoked\"");
      ASSERT_NE(entry, std::string::npos) << ds << "\n" << report;
      EXPECT_NE(report.find(c.saved_as, entry), std::string::npos) << report;
    }
    EXPECT_NE(report.find("\"found\": 2,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"converted\": " + std::to_string(c.converted) + ","), std::string::npos)
        << report;
    EXPECT_NE(report.find("\"failed\": 0,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"revoked\": " + std::to_string(c.revoked.size()) + ","),
              std::string::npos)
        << report;
  }
}

TEST(CliTest, FailedDataSetIsNamedAndExitStatusIsOne) {
  SampleCopy s;
  // An older-release directory without masters: every data set fails.
  fs::create_directory(test::FsPath(s.dir.Path("empty")));
  test::WriteSettings(s.dir, "settings", s.dir.Path("empty"));
  CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), s.dir.Path("drive")});
  EXPECT_EQ(r.status, kExitSomeFailed);
  // KONNYU.TXT cannot be loaded either: the start-up says so.
  EXPECT_EQ(test::RunResult(r.out), "変換できなかったデータがあります。（4 件、警告 1 件）");
  EXPECT_NE(r.err.find("変換できませんでした: " + s.dir.Path("drive/現場A/B-1")), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("MAJIRI.TXT"), std::string::npos) << r.err;
  EXPECT_TRUE(s.dir.Exists("drive/現場A/B-1/titl01.txt"));
}

// The report is where a batch job learns what happened, and the run log
// where the user does later: a place that cannot take them stops the run
// before anything changes; a report lost at the end is no success.
TEST(CliTest, ReportThatCannotBeWrittenIsNeverSuccess) {
  struct Case {
    const char* what;
    const char* option;
    const char* path;       // under the sample copy
    const char* make;       // a folder, or a file, made there first
    Op op;                  // a call made to fail ...
    const char* fail_path;  // ... on paths holding this, or nullptr
    const char* says;
  };
  const Case cases[] = {
      {"report folder missing", "--report", "no such folder/report.json", nullptr, Op::kCreate,
       nullptr, "レポートのフォルダがありません: "},
      {"report is a folder", "--report", "report.json", "folder", Op::kCreate, nullptr,
       "レポートの保存先がフォルダです: "},
      {"report folder not writable", "--report", "report.json", nullptr, Op::kCreate,
       "~v4c-~report.json", "レポートを書き出せません: "},
      {"report file not writable", "--report", "report.json", "file", Op::kCreate, "/report.json",
       "レポートのファイルに書き込めません: "},
      {"log folder missing", "--log", "logs/ver4conv.log", nullptr, Op::kCreate, nullptr,
       "実行記録のフォルダがありません: "},
      {"log is a folder", "--log", "ver4conv.log", "folder", Op::kCreate, nullptr,
       "実行記録の保存先がフォルダです: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SampleCopy s;
    if (c.make != nullptr && std::string(c.make) == "folder") {
      fs::create_directory(test::FsPath(s.dir.Path(c.path)));
    } else if (c.make != nullptr) {
      s.dir.Write(c.path, "earlier");
    }
    test::FaultyFileSystem fs(RealFileSystem());
    if (c.fail_path != nullptr) fs.FailPath(c.op, c.fail_path);
    const std::string path = s.dir.Path(c.path);
    // A --log of the case's own takes the place of Cli()'s.
    CliRun r =
        Cli({"--settings-dir", s.dir.Path("settings"), c.option, path, s.dir.Path("drive")}, &fs);
    EXPECT_EQ(r.status, kExitRefused) << r.err;
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(s.dir.Exists("drive/現場A/B-1/N1A.txt")) << "nothing is converted";
    EXPECT_TRUE(c.make != nullptr || !fs::exists(test::FsPath(path))) << "nothing is made";
  }
  {
    SampleCopy s;
    test::FaultyFileSystem fs(RealFileSystem());
    fs.FailPath(Op::kRename, "report.json");
    CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), "--report", s.dir.Path("report.json"),
                    "--quiet", s.dir.Path("drive")},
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
  CliRun dry =
      Cli({"--settings-dir", s.dir.Path("settings"), "--dry-run", s.dir.Path("drive")}, &fs);
  EXPECT_EQ(dry.status, kExitSomeFailed);
  EXPECT_NE(dry.err.find("現場B"), std::string::npos) << dry.err;
  CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), s.dir.Path("drive")}, &fs);
  EXPECT_EQ(r.status, kExitSomeFailed);
  EXPECT_EQ(test::RunResult(r.out), "調べられなかったフォルダがあります。（1 件、警告 1 件）");
  EXPECT_TRUE(s.dir.Exists("drive/現場A/B-1/N1A.txt"));
}

// Warnings are never hidden: --quiet leaves out the progress and the
// folders converted, not what came out otherwise than the user may think.
// The result line counts them, and the command line's ends with the
// counts and the time the run took; the exit status stays that of the run.
TEST(CliTest, WarningsAreShownEvenQuietAndCounted) {
  SampleCopy s;
  // Without KONNYU.TXT every N4.txt code is "oo": one warning, at start-up.
  fs::remove(test::FsPath(s.dir.Path("oldpat/KONNYU.TXT")));
  // A word with a comma would break the master's fields: not registered.
  s.dir.Write("drive/現場C/X1.TXT", "1,1.00,0,\"" + test::Sj("礫,砂") + "\"\r\n");
  CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), "--quiet", s.dir.Path("drive")});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(Count(r.err, "警告: "), 2u) << r.err;
  EXPECT_EQ(Count(r.err, "KONNYU.TXT"), 1u) << r.err;
  EXPECT_NE(r.err.find("N4.txt の混入名のコードはすべて \"oo\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("警告: " + s.dir.Path("drive/現場C") + ": "), std::string::npos) << r.err;
  EXPECT_EQ(Count(r.out, "\n"), 1u) << r.out;
  EXPECT_EQ(test::RunResult(r.out), "変換が正常に終了しました。（警告 2 件）");
  const std::string counts = "　見つかったデータ 5 件、変換 5 件、失敗 0 件、";
  ASSERT_NE(r.out.find(counts), std::string::npos) << r.out;
  const std::string time = r.out.substr(r.out.find(counts) + counts.size());
  EXPECT_EQ(test::WithoutElapsedTime("、" + time), "\n") << time;
}

// An older release's folder that is not there is said once, before
// anything is done, with where it was looked for and where the setting
// came from; not as a failure of every data set.
TEST(CliTest, OlderReleaseFolderThatIsNotThereIsToldOnceAtStartUp) {
  SampleCopy s;
  s.dir.Write("settings/Vuzure.ini",
              "[VUZURE]\r\nnowhere" + std::string(1, kPathSeparator) + "\r\n");
  CliRun r = Cli({"--settings-dir", s.dir.Path("settings"), s.dir.Path("drive")});
  EXPECT_EQ(r.status, kExitRefused);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind(
                s.dir.Path("settings/Vuzure.ini") + ": 2 行目の旧バージョンのフォルダ「nowhere", 0),
            0u)
      << r.err;
  EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
  EXPECT_NE(r.err.find(RealFileSystem()->AbsolutePath("nowhere")), std::string::npos) << r.err;
  EXPECT_EQ(Tree(s.dir.Path("drive")), Tree(kSample / "drive")) << "nothing converted";
}

TEST(CliTest, StartUpWarningIsShownOnce) {
  SampleCopy s;
  fs::remove(s.dir.Path("settings/Vuzure.ini"));
  const std::string warning = "警告: " + s.dir.Path("settings/Vuzure.ini");
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1))
      ++n;
    return n;
  };
  CliRun dry = Cli({"--settings-dir", s.dir.Path("settings"), "--dry-run", s.dir.Path("drive")});
  EXPECT_EQ(count(dry.err), 1u) << dry.err;
  CliRun run = Cli({"--settings-dir", s.dir.Path("settings"), "--report", s.dir.Path("r.json"),
                    s.dir.Path("drive")});
  EXPECT_EQ(count(run.err), 1u) << run.err;
  // The report names it once among the run's warnings.
  std::string in_json = s.dir.Path("settings/Vuzure.ini");
  for (size_t at = 0; (at = in_json.find('\\', at)) != std::string::npos; at += 2) {
    in_json.insert(at, 1, '\\');
  }
  const std::string report = s.dir.Read("r.json");
  const std::string as_warning = "\"file\": \"" + in_json + "\", \"message\"";
  EXPECT_NE(report.find(as_warning), std::string::npos) << report;
  EXPECT_EQ(report.find(as_warning), report.rfind(as_warning)) << report;
  // Each data set that fails for want of it names the same file.
  EXPECT_EQ(run.status, kExitSomeFailed);
  const std::string failure = "\n  " + s.dir.Path("settings/Vuzure.ini") + ": ";
  size_t failures = 0;
  for (size_t at = run.err.find(failure); at != std::string::npos;
       at = run.err.find(failure, at + 1)) {
    ++failures;
  }
  EXPECT_EQ(failures, 4u) << run.err;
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
  const std::string log = s.dir.Path("logs/sub/ver4conv.log");
  fs::create_directories(test::FsPath(s.dir.Path("logs/sub")));
  CliRun r =
      Cli({"--settings-dir", s.dir.Path("settings"), "--log", log, "--quiet", s.dir.Path("drive")});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  CliRun again = Cli({"--settings-dir", s.dir.Path("settings"), "--log", log, s.dir.Path("drive")});
  ASSERT_EQ(again.status, kExitOk) << again.err;
  std::string text = s.dir.Read("logs/sub/ver4conv.log");
  EXPECT_NE(text.find("変換元: " + s.dir.Path("drive")), std::string::npos) << text;
  EXPECT_NE(text.find("変換しました: " + s.dir.Path("drive/現場A/B-1") + "（"), std::string::npos)
      << text;
  EXPECT_NE(
      text.find("結果: 変換が正常に終了しました。（見つかったデータ 4 件、変換 4 件、失敗 0 件）"),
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
  int status =
      test::RunProgram(VER4CONV_BINARY, {"--settings-dir", "settings", "--log", "log.txt", "drive"},
                       s.dir.path(), s.dir.Path("out.txt"), s.dir.Path("err.txt"));
  EXPECT_EQ(status, 0) << s.dir.Read("err.txt");
  EXPECT_EQ(test::RunResult(s.dir.Read("out.txt"), ProgramOutput("　見つかったデータ ")),
            ProgramOutput(kConvertedText));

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

// The lock between processes, on each platform: the program refuses while
// this process holds the masters' folder, and converts once it is let go.
TEST(CliTest, ProgramRefusesWhileAnotherProcessHoldsTheMasters) {
  SampleCopy s;
  auto run = [&] {
    return test::RunProgram(VER4CONV_BINARY,
                            {"--settings-dir", "settings", "--log", "log.txt", "drive"},
                            s.dir.path(), s.dir.Path("out.txt"), s.dir.Path("err.txt"));
  };
  std::unique_ptr<FileLock> held;
  ASSERT_TRUE(RealFileSystem()
                  ->TryLock(s.dir.Path("oldpat") + kPathSeparator + kMastersLockName,
                            LockFileKind::kShared, &held)
                  .ok());
  EXPECT_EQ(run(), kExitRefused);
  EXPECT_NE(s.dir.Read("err.txt").find("--wait"), std::string::npos) << s.dir.Read("err.txt");
  EXPECT_TRUE(Tree(s.dir.Path("drive")) == Tree(kSample / "drive")) << "nothing converted";
  held.reset();
  EXPECT_EQ(run(), kExitOk) << s.dir.Read("err.txt");
  EXPECT_EQ(test::RunResult(s.dir.Read("out.txt"), ProgramOutput("　見つかったデータ ")),
            ProgramOutput(kConvertedText));
}

}  // namespace
}  // namespace ver4
