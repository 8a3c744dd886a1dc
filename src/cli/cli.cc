#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "cli/json.h"
#include "convert/context.h"
#include "platform/pending_file.h"
#include "scan/scan.h"

namespace ver4 {

namespace {

constexpr char kDescription[] =
    "Ver4 で作成したボーリングデータを旧バージョンで開ける形式に変換します。\n"
    "ROOT の下のフォルダをすべて調べ、未変換のデータ（中身のある X1.txt があり、\n"
    "中身のある N1A.txt がないフォルダ）ごとに旧バージョンのファイルを書き出します。";

void SetJapaneseLabels(CLI::App& app) {
  auto f = app.get_formatter();
  f->label("Usage", "使い方");
  f->label("OPTIONS", "オプション");
  f->label("Options", "オプション");
  f->label("POSITIONALS", "引数");
  f->label("Positionals", "引数");
  f->label("REQUIRED", "必須");
  f->label("TEXT", "文字列");
}

// The option parser speaks English; the common mistakes get Japanese words.
std::string UsageMessage(const CLI::ParseError& e) {
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
    return "変換するフォルダ（ROOT）を指定してください。";
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    return std::string("使えない引数があります（") + e.what() + "）。";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    return std::string("オプションの値がありません（") + e.what() + "）。";
  }
  return std::string("引数が正しくありません（") + e.what() + "）。";
}

// Draws a one-line progress bar on a terminal.
class ProgressBar {
 public:
  ProgressBar(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}

  void Update(const RunProgress& p) {
    if (!enabled_) return;
    if (p.phase == RunProgress::Phase::kScanning) {
      if (++scanned_ % 32 != 1) return;
      err_ << "\r\033[Kフォルダを調べています… " << scanned_ << " フォルダ" << std::flush;
      return;
    }
    constexpr size_t kWidth = 30;
    size_t done = p.total == 0 ? kWidth : p.index * kWidth / p.total;
    err_ << "\r\033[K[" << std::string(done, '#') << std::string(kWidth - done, '.') << "] "
         << p.index << "/" << p.total << " 変換中" << std::flush;
  }

  void Clear() {
    if (enabled_) err_ << "\r\033[K" << std::flush;
  }

 private:
  std::ostream& err_;
  bool enabled_;
  size_t scanned_ = 0;
};

std::string WarningsJson(const std::vector<Warning>& warnings) {
  std::string out = "[";
  for (size_t i = 0; i < warnings.size(); ++i) {
    if (i > 0) out += ", ";
    out += "{\"file\": " + JsonString(warnings[i].file) +
           ", \"message\": " + JsonString(warnings[i].message) + "}";
  }
  return out + "]";
}

std::string ReportJson(const std::string& root, const RunResult& run) {
  std::ostringstream j;
  j << "{\n  \"root\": " << JsonString(root) << ",\n";
  j << "  \"result\": " << JsonString(run.text) << ",\n";
  j << "  \"found\": " << run.data_sets.size() << ",\n";
  j << "  \"converted\": " << run.data_sets.size() - run.failed << ",\n";
  j << "  \"failed\": " << run.failed << ",\n";
  j << "  \"warnings\": " << WarningsJson(run.warnings) << ",\n";
  j << "  \"data_sets\": [";
  for (size_t i = 0; i < run.data_sets.size(); ++i) {
    const DataSetResult& d = run.data_sets[i];
    j << (i > 0 ? ",\n" : "\n");
    j << "    {\"directory\": " << JsonString(d.dir) << ", \"status\": "
      << JsonString(d.converted ? "converted" : "failed") << ",\n     \"files_written\": [";
    for (size_t k = 0; k < d.written.size(); ++k) {
      j << (k > 0 ? ", " : "") << JsonString(d.written[k]);
    }
    j << "],\n     \"warnings\": " << WarningsJson(d.warnings) << ",\n     \"errors\": [";
    if (!d.converted) {
      j << "{\"file\": " << JsonString(d.error.file())
        << ", \"reason\": " << JsonString(d.error.reason()) << "}";
    }
    j << "]}";
  }
  j << "\n  ]\n}\n";
  return j.str();
}

Status WriteReport(FileSystem* fs, const std::string& path, const std::string& text) {
  std::string dir;
  std::string name;
  SplitPath(path, &dir, &name);
  std::unique_ptr<PendingFile> file;
  Status s = PendingFile::Create(fs, path, JoinPath(dir, "~v4c-" + name + ".tmp"), &file);
  if (s.ok()) s = file->Append(text);
  if (s.ok()) s = file->Finish();
  if (s.ok()) s = file->MoveIntoPlace();
  return s;
}

}  // namespace

int RunCli(int argc, const char* const* argv, FileSystem* fs, std::ostream& out, std::ostream& err,
           bool terminal) {
  CLI::App app{kDescription, "ver4conv"};
  SetJapaneseLabels(app);
  app.set_help_flag("-h,--help", "この説明を表示して終了します");
  std::string settings_dir;
  bool dry_run = false;
  std::string report;
  bool quiet = false;
  std::string root;
  app.add_option("--settings-dir", settings_dir,
                 "設定ファイル（Vuzure32.ini, Vuzure.ini）のあるフォルダ。\n"
                 "省略時は環境変数 VER4CONV_SYSTEM_DIR、なければ ~/.config/ver4conv")
      ->type_name("DIR");
  app.add_flag("--dry-run", dry_run, "変換するデータのフォルダを一覧表示するだけで、何も変更しません");
  app.add_option("--report", report, "実行結果を JSON 形式で FILE に書き出します")
      ->type_name("FILE");
  app.add_flag("-q,--quiet", quiet, "進行状況と変換したフォルダを表示しません（エラーは表示します）");
  app.add_option("ROOT", root, "調べるフォルダ（ドライブ）")->required()->type_name("");
  app.footer(
      "終了コード: 0 = すべて変換した（または変換データなし）、1 = 変換できなかったデータがある、\n"
      "            2 = 設定がない・引数が正しくない・ROOT を読めない");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    err << UsageMessage(e) << "\n使い方は ver4conv --help で確認できます。\n";
    return kExitRefused;
  }

  ConvertContext ctx(fs);
  ctx.settings_dir = settings_dir.empty() ? fs->SettingsDirectory() : settings_dir;
  std::vector<Warning> startup_warnings;
  if (!StartUp(&ctx, &startup_warnings)) {
    err << kNoVuzureMessage << "\n";
    return kExitRefused;
  }
  if (!quiet) {
    for (const Warning& w : startup_warnings) err << "警告: " << w.ToString() << "\n";
  }

  if (dry_run) {
    std::vector<std::string> found;
    std::vector<Warning> warnings;
    Status s = ScanForDataSets(fs, root, nullptr, &found, &warnings);
    if (!s.ok()) {
      err << "フォルダを調べられません: " << s.ToString() << "\n";
      return kExitRefused;
    }
    for (const Warning& w : warnings) err << "警告: " << w.ToString() << "\n";
    for (const std::string& entry : found) out << entry.substr(0, entry.size() - 1) << "\n";
    err << found.size() << " 件の未変換データがあります（何も変更していません）。\n";
    return kExitOk;
  }

  ProgressBar bar(err, terminal && !quiet);
  RunResult run = RunConversion(ctx, root, [&](const RunProgress& p) { bar.Update(p); });
  bar.Clear();
  if (!run.error.ok()) {
    err << "フォルダを調べられません: " << run.error.ToString() << "\n";
    return kExitRefused;
  }

  run.warnings.insert(run.warnings.begin(), startup_warnings.begin(), startup_warnings.end());
  if (!quiet) {
    for (const Warning& w : run.warnings) err << "警告: " << w.ToString() << "\n";
  }
  for (const DataSetResult& d : run.data_sets) {
    if (!d.converted) {
      err << "変換できませんでした: " << d.dir << "\n  " << d.error.ToString() << "\n";
    } else if (!quiet) {
      out << "変換しました: " << d.dir << "（" << d.written.size() << " ファイル）\n";
    }
    if (!quiet) {
      for (const Warning& w : d.warnings) err << "警告: " << d.dir << ": " << w.ToString() << "\n";
    }
  }

  if (!report.empty()) {
    Status s = WriteReport(fs, report, ReportJson(root, run));
    if (!s.ok()) err << "レポートを書き出せませんでした: " << s.ToString() << "\n";
  }
  out << run.text << "\n";
  return run.failed > 0 ? kExitSomeFailed : kExitOk;
}

}  // namespace ver4
