#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/converter.h"
#include "app/run_log.h"
#include "cli/json.h"
#include "platform/pending_file.h"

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
    out += "{" + JsonNameFields("file", warnings[i].file) +
           ", \"message\": " + JsonString(warnings[i].message);
    if (!warnings[i].word.empty()) out += ", " + JsonDataTextFields("word", warnings[i].word);
    out += "}";
  }
  return out + "]";
}

std::string DataSetJson(const DataSetResult& d) {
  std::string j = "    {" + JsonNameFields("directory", DisplayPath(d.dir)) +
                  ", \"status\": " + JsonString(d.converted ? "converted" : "failed") +
                  ",\n     \"files_written\": [";
  for (size_t k = 0; k < d.written.size(); ++k) {
    j += (k > 0 ? ", " : "") + JsonString(d.written[k]);
  }
  j += "],\n     \"warnings\": " + WarningsJson(d.warnings) + ",\n     \"errors\": [";
  if (!d.converted) {
    j += "{" + JsonNameFields("file", d.error.file()) +
         ", \"reason\": " + JsonString(d.error.reason()) + "}";
  }
  return j + "]}";
}

// The JSON report, written as the run goes: each data set is appended when
// its result is known, so a run of any size holds none of them, and the file
// appears under its name only when it is complete.
class ReportWriter {
 public:
  Status Open(FileSystem* fs, const std::string& path, const std::string& root) {
    Status s = PendingFile::CreateBeside(fs, path, &file_);
    if (s.ok()) s = file_->Append("{\n  " + JsonNameFields("root", root) + ",\n  \"data_sets\": [");
    return s;
  }

  void Add(const DataSetResult& d) {
    // A failed append is kept by the pending file and returned by Finish.
    (void)file_->Append((count_++ > 0 ? ",\n" : "\n") + DataSetJson(d));
  }

  Status Finish(const std::vector<Warning>& startup_warnings, const RunReport& run) {
    std::ostringstream j;
    j << "\n  ],\n";
    j << "  \"result\": " << JsonString(run.text) << ",\n";
    j << "  \"found\": " << run.found << ",\n";
    j << "  \"converted\": " << run.converted << ",\n";
    j << "  \"failed\": " << run.failed() << ",\n";
    j << "  \"folders_not_scanned\": " << run.unscanned << ",\n";
    j << "  \"cancelled\": " << (run.cancelled ? "true" : "false") << ",\n";
    std::vector<Warning> warnings = startup_warnings;
    warnings.insert(warnings.end(), run.warnings.begin(), run.warnings.end());
    j << "  \"warnings\": " << WarningsJson(warnings) << "\n}\n";
    Status s = file_->Append(j.str());
    if (s.ok()) s = file_->Finish();
    if (s.ok()) s = file_->MoveIntoPlace();
    return s;
  }

 private:
  std::unique_ptr<PendingFile> file_;
  size_t count_ = 0;
};

struct CliOptions {
  std::string settings_dir;
  bool dry_run = false;
  std::string report;
  std::string log;
  bool quiet = false;
  std::string root;
};

// Parses the arguments into *opts. Returns -1 to go on, else the exit
// status (help shown, or a usage error explained on err).
int ParseOptions(int argc, const char* const* argv, CliOptions* opts, std::ostream& out,
                 std::ostream& err) {
  CLI::App app{kDescription, "ver4conv"};
  SetJapaneseLabels(app);
  app.option_defaults()->group("オプション");
  app.set_help_flag("-h,--help", "この説明を表示して終了します");
  app.add_option("--settings-dir", opts->settings_dir,
                 "設定ファイル（Vuzure32.ini, Vuzure.ini）のあるフォルダ。省略時は\n"
                 "環境変数 VER4CONV_SYSTEM_DIR、なければ Windows ではシステムフォルダ、\n"
                 "それ以外では ~/.config/ver4conv")
      ->type_name("DIR");
  app.add_flag("--dry-run", opts->dry_run,
               "変換するデータのフォルダを一覧表示するだけで、何も変更しません");
  app.add_option("--report", opts->report, "実行結果を JSON 形式で FILE に書き出します")
      ->type_name("FILE");
  app.add_option("--log", opts->log,
                 "実行記録を追記するファイル。省略時は ~/.local/state/ver4conv/ver4conv.log\n"
                 "（Windows では %LOCALAPPDATA%\\ver4conv\\ver4conv.log）")
      ->type_name("FILE")
      ->take_last();
  app.add_flag("-q,--quiet", opts->quiet,
               "進行状況と変換したフォルダを表示しません（エラーは表示します）");
  app.add_option("ROOT", opts->root, "調べるフォルダ（ドライブ）")->required()->type_name("");
  app.footer(
      "終了コード: 0 = すべて変換した（または変換データなし）、\n"
      "            1 = 変換できなかったデータ・調べられなかったフォルダがある、\n"
      "                またはレポートを書き出せなかった、\n"
      "            2 = 設定がない・引数が正しくない・ROOT を読めない・レポートを作れない");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    err << UsageMessage(e) << "\n使い方は ver4conv --help で確認できます。\n";
    return kExitRefused;
  }
  return -1;
}

void PrintWarning(std::ostream& err, const Warning& w) {
  err << "警告: " << PrintableText(w.ToString()) << "\n";
}

// Lists the data sets a run would convert, one directory a line.
int DryRun(Converter& converter, const CliOptions& opts, std::ostream& out, std::ostream& err) {
  std::vector<std::string> found;
  const RunReport listed = converter.ListDataSets(opts.root, &found);
  if (!listed.error.ok()) {
    err << "フォルダを調べられません: " << PrintableText(listed.error.ToString()) << "\n";
    return kExitRefused;
  }
  for (const Warning& w : listed.warnings) PrintWarning(err, w);
  for (const std::string& dir : found) out << PrintableText(DisplayPath(dir)) << "\n";
  err << listed.found << " 件の未変換データがあります（何も変更していません）。\n";
  if (listed.unscanned > 0) {
    err << "調べられなかったフォルダがあります。（" << listed.unscanned << " 件）\n";
    return kExitSomeFailed;
  }
  return kExitOk;
}

// Tells what became of one data set as soon as it is known.
void PrintResult(const DataSetResult& d, bool quiet, std::ostream& out, std::ostream& err) {
  const std::string dir = PrintableText(DisplayPath(d.dir));
  if (!d.converted) {
    err << "変換できませんでした: " << dir << "\n  " << PrintableText(d.error.ToString()) << "\n";
  } else if (!quiet) {
    out << "変換しました: " << dir << "（" << d.written.size() << " ファイル）\n";
  }
  if (quiet) return;
  for (const Warning& w : d.warnings) {
    err << "警告: " << dir << ": " << PrintableText(w.ToString()) << "\n";
  }
}

int Convert(Converter& converter, const CliOptions& opts, FileSystem* fs, std::ostream& out,
            std::ostream& err, bool terminal) {
  ReportWriter report;
  if (!opts.report.empty()) {
    // Found out before anything is converted: nothing has changed yet.
    Status s = report.Open(fs, opts.report, opts.root);
    if (!s.ok()) {
      err << "レポートを書き出せません: " << PrintableText(s.ToString()) << "\n";
      return kExitRefused;
    }
  }
  ProgressBar bar(err, terminal && !opts.quiet);
  RunCallbacks callbacks;
  callbacks.progress = [&](const RunProgress& p) { bar.Update(p); };
  callbacks.result = [&](const DataSetResult& d) {
    bar.Clear();
    PrintResult(d, opts.quiet, out, err);
    if (!opts.report.empty()) report.Add(d);
  };
  RunReport run = converter.Run(opts.root, callbacks);
  bar.Clear();
  if (!run.error.ok()) {
    err << "フォルダを調べられません: " << PrintableText(run.error.ToString()) << "\n";
    return kExitRefused;
  }
  // Start-up warnings were shown before the run; the run's come now.
  for (const Warning& w : run.warnings) PrintWarning(err, w);
  int status = run.complete() ? kExitOk : kExitSomeFailed;
  if (!opts.report.empty()) {
    Status s = report.Finish(converter.startup_warnings(), run);
    if (!s.ok()) {
      err << "レポートを書き出せませんでした: " << PrintableText(s.ToString()) << "\n";
      status = kExitSomeFailed;
    }
  }
  out << run.text << "\n";
  return status;
}

}  // namespace

int RunCli(int argc, const char* const* argv, FileSystem* fs, std::ostream& out, std::ostream& err,
           bool terminal) {
  CliOptions opts;
  int parsed = ParseOptions(argc, argv, &opts, out, err);
  if (parsed >= 0) return parsed;

  Converter converter(fs, opts.settings_dir);
  converter.set_run_log(opts.log.empty() ? RunLog::DefaultPath(fs) : opts.log);
  if (!converter.StartUp()) {
    err << kNoVuzureMessage << "\n";
    return kExitRefused;
  }
  if (!opts.quiet) {
    for (const Warning& w : converter.startup_warnings()) PrintWarning(err, w);
  }
  if (opts.dry_run) return DryRun(converter, opts, out, err);
  return Convert(converter, opts, fs, out, err, terminal);
}

}  // namespace ver4
