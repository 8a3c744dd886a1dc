#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/converter.h"
#include "app/run_log.h"
#include "cli/report_writer.h"
#include "cli/stoppable_file_system.h"
#include "cli/undo_cli.h"
#include "platform/stop_signals.h"
#include "platform/text_codec.h"
#include "platform/utf8_text.h"

namespace ver4 {

namespace {

constexpr char kDescription[] =
    "Ver4 で作成したボーリングデータを旧バージョンで開ける形式に変換します。\n"
    "ROOT の下のフォルダをすべて調べ、未変換のデータ（中身のある X1.txt があり、\n"
    "中身のある N1A.txt がないフォルダ）ごとに旧バージョンのファイルを書き出します。";

// Columns a text takes on a terminal: two for a wide (East Asian) character,
// one for any other.
size_t DisplayWidth(std::string_view utf8) {
  size_t width = 0;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    const bool halfwidth = cp >= 0xFF61 && cp <= 0xFF9F;
    width += cp >= 0x1100 && !halfwidth ? 2 : 1;
    i += n;
  }
  return width;
}

// The help in Japanese: CLI11's headings and words, and the columns lined
// up by the width the text takes on the screen, not by its bytes (a
// Japanese character has three bytes and takes two columns).
class JapaneseFormatter : public CLI::Formatter {
 public:
  JapaneseFormatter() {
    label("Usage", "使い方");
    label("OPTIONS", "オプション");
    label("Options", "オプション");
    label("POSITIONALS", "引数");
    label("Positionals", "引数");
    label("REQUIRED", "必須");
    label("TEXT", "文字列");
    label("SUBCOMMAND", "サブコマンド");
    label("SUBCOMMANDS", "サブコマンド");
    label("Subcommands", "サブコマンド");
    label("Needs", "必要");
    label("Excludes", "同時に使えない");
    label("Env", "環境変数");
  }

  // A blank line between what the program does and how it is called.
  std::string make_description(const CLI::App* app) const override {
    return CLI::Formatter::make_description(app) + "\n";
  }

  std::string make_option(const CLI::Option* opt, bool is_positional) const override {
    const std::string name = "  " + make_option_name(opt, is_positional) + make_option_opts(opt);
    const std::string indent(get_column_width(), ' ');
    std::string out = name;
    const size_t width = DisplayWidth(name);
    out +=
        width < get_column_width() ? std::string(get_column_width() - width, ' ') : "\n" + indent;
    for (char c : make_option_desc(opt)) {
      out += c;
      if (c == '\n') out += indent;
    }
    return out + "\n";
  }
};

std::string Join(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " ") + PrintableText(a);
  return out;
}

// The option a parse error of CLI11 names in its text ("--report: 1
// required FILE missing", "Could not convert: --dry-run = foo"); empty when
// it names none.
std::string NamedOption(const CLI::ParseError& e) {
  std::istringstream words(e.what());
  std::string w;
  while (words >> w) {
    if (w.size() > 1 && w[0] == '-') return w.back() == ':' ? w.substr(0, w.size() - 1) : w;
  }
  return "";
}

// The arguments the parser left over; "--" (which ends the options) is none.
std::vector<std::string> LeftOver(const CLI::App& app) {
  std::vector<std::string> left = app.remaining();
  left.erase(std::remove(left.begin(), left.end(), "--"), left.end());
  return left;
}

// What went wrong with the arguments, in words for the user. The option
// parser's own texts are English, so each kind of error it can give is said
// here; arguments left over are told before anything else, since an option
// with a typing mistake also leaves ROOT looking missing.
std::string UsageMessage(const CLI::App& app, const CLI::ParseError& e) {
  std::vector<std::string> options;
  std::vector<std::string> extra;
  for (const std::string& a : LeftOver(app)) {
    (a.size() > 1 && a[0] == '-' ? options : extra).push_back(a);
  }
  if (!options.empty()) return "知らないオプションです: " + Join(options);
  if (!extra.empty()) {
    return "フォルダ（ROOT）はひとつだけ指定してください（余分な引数: " + Join(extra) + "）。";
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
    return "変換するフォルダ（ROOT）を指定してください。";
  }
  const std::string name = NamedOption(e);
  const CLI::Option* opt = name.empty() ? nullptr : app.get_option_no_throw(name);
  if (opt != nullptr && opt->get_type_size() == 0) {
    return "オプション " + name + " には値を指定できません。";
  }
  if (opt != nullptr && dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    return "オプション " + name + " には値（" + opt->get_type_name() + "）が必要です。";
  }
  if (opt != nullptr) return "オプション " + name + " の値が正しくありません。";
  return "引数が正しくありません。";
}

// What the help says of one platform's defaults and stop requests.
struct PlatformHelp {
  const char* settings_dir_default;
  const char* log_default;
  const char* terminated;
};

constexpr PlatformHelp kWindowsHelp = {
    "環境変数 VER4CONV_SYSTEM_DIR のフォルダ、なければシステムフォルダ\n"
    "（64 ビット版 Windows では SysWOW64、それ以外では System32）",
    "%LOCALAPPDATA%\\ver4conv\\ver4conv.log",
    "Ctrl-Break やコンソールを閉じたときなど",
};
constexpr PlatformHelp kPosixHelp = {
    "環境変数 VER4CONV_SYSTEM_DIR のフォルダ、なければ\n"
    "$XDG_CONFIG_HOME/ver4conv（既定は ~/.config/ver4conv）",
    "$XDG_STATE_HOME/ver4conv/ver4conv.log（既定は ~/.local/state/ver4conv/）",
    "SIGTERM など",
};
#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif
constexpr const PlatformHelp& kThisPlatform = kOnWindows ? kWindowsHelp : kPosixHelp;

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

struct CliOptions {
  std::string settings_dir;
  bool dry_run = false;
  std::string report;
  std::string log;
  bool quiet = false;
  bool wait = false;
  bool no_undo_record = false;
  bool undo = false;  // --undo, with or without its run
  std::string undo_run;
  bool runs = false;
  std::string root;
};

// Whether the arguments ask for --undo or --runs, which take no ROOT.
bool AsksForRuns(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") return false;
    if (a == "--runs" || a == "--undo" || a.substr(0, 7) == "--undo=") return true;
  }
  return false;
}

// The options, their help and its footer: one description for --help and
// for the packaged README.txt (PackagedHelpText). `settings_now` and
// `log_now` are this machine's default folders, left out when empty.
void DescribeOptions(CLI::App* app, CliOptions* opts, const PlatformHelp& platform,
                     const std::string& settings_now, const std::string& log_now,
                     bool root_required = true) {
  app->formatter(std::make_shared<JapaneseFormatter>());
  // Left-over arguments are told in Japanese (UsageMessage), not thrown.
  app->allow_extras();
  app->option_defaults()
      ->group("オプション")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app->set_help_flag("-h,--help", "この説明を表示して終了します");
  app->set_version_flag("--version", std::string("ver4conv ") + VER4CONV_VERSION,
                        "プログラムの名前とバージョンを表示して終了します");
  auto on_this_pc = [](const std::string& now) {
    return now.empty() ? "" : "\n（この PC では " + now + "）";
  };
  app->add_option(
         "--settings-dir", opts->settings_dir,
         std::string("設定ファイル（Vuzure32.ini、Vuzure.ini）のあるフォルダ。省略時は\n") +
             platform.settings_dir_default + on_this_pc(settings_now))
      ->type_name("DIR");
  app->add_flag("--dry-run", opts->dry_run,
                "変換するデータと、マスタに追加する語（コード付き）を表示します。\n"
                "変換と同じように確かめますが、何も変更しません");
  app->add_option("--report", opts->report,
                  "実行結果を JSON 形式で FILE に書き出します（FILE のフォルダがない\n"
                  "ときや書き込めないときは、何もせずに終了します）")
      ->type_name("FILE");
  app->add_option("--log", opts->log,
                  std::string("実行記録を追記するファイル（フォルダがないときは作らず、\n"
                              "何もせずに終了します）。省略時は\n") +
                      platform.log_default + on_this_pc(log_now))
      ->type_name("FILE");
  app->add_flag("-q,--quiet", opts->quiet,
                "進行状況と変換したフォルダを表示しません（警告とエラーは表示します）");
  app->add_flag("--wait", opts->wait,
                "ほかの変換が同じマスタのフォルダを使っているときは、終わるのを待って\n"
                "変換します（省略時は何もせずに終了コード 2 で終わります）");
  app->add_flag("--no-undo-record", opts->no_undo_record,
                "元に戻すための記録（実行記録の隣の runs フォルダ）を残さずに変換します");
  app->add_option("--undo", opts->undo_run,
                  "実行 RUN（省略時は最後の実行）で変換したデータを元に戻します。\n"
                  "--dry-run を付けると、元に戻すものと戻せないものを表示するだけです")
      ->expected(0, 1)
      ->type_name("[RUN]");
  app->add_flag("--runs", opts->runs, "元に戻せる実行の一覧（新しい順）を表示します");
  CLI::Option* root =
      app->add_option("ROOT", opts->root, "調べるフォルダ（ドライブ）")->type_name("");
  if (root_required) root->required();
  app->footer(
      "終了コード: 0 = すべて変換した（または変換データなし）、\n"
      "            1 = 変換できなかったデータ・調べられなかったフォルダ・最後まで\n"
      "                ほかの変換が変換中だったデータがある、またはレポートを書き出せなかった、\n"
      "            2 = 何もしていない（設定がない・旧バージョンのフォルダがない・\n"
      "                引数が正しくない・ROOT を読めない・レポートや実行記録を作れない・\n"
      "                ほかの変換がマスタのフォルダを使っている（--wait なし）・\n"
      "                マスタのフォルダのロックファイルを使えない）、\n"
      "          130 = Ctrl-C で中止した（143 = " +
      std::string(platform.terminated) +
      "で中止した）\n"
      "--dry-run の終了コードは、変換したときと同じです。\n"
      "--undo の終了コード: 0 = すべて元に戻した、1 = 元に戻せなかったデータがある、\n"
      "                     2 = "
      "何もしていない（記録がない・壊れている・マスタのフォルダを使用中）\n"
      "Ctrl-C を押すと、処理中のデータを変換し終えてから止まります。\n"
      "もう一度押すと、作りかけの一時ファイルを削除してすぐに止まります。");
}

// Parses the arguments into *opts. Returns -1 to go on, else the exit
// status (help or the version shown, or a usage error explained on err).
int ParseOptions(int argc, const char* const* argv, FileSystem* fs, CliOptions* opts,
                 std::ostream& out, std::ostream& err) {
  CLI::App app{kDescription, "ver4conv"};
  // What the defaults are on this machine, so the user need not work them out.
  DescribeOptions(&app, opts, kThisPlatform, fs->SettingsDirectory(), RunLog::DefaultPath(fs),
                  !AsksForRuns(argc, argv));
  try {
    app.parse(argc, argv);
    if (!LeftOver(app).empty()) throw CLI::ExtrasError(LeftOver(app));
    opts->undo = app.count("--undo") > 0;
    if ((opts->undo || opts->runs) && !opts->root.empty()) {
      err << "--undo と --runs には ROOT を指定しません（余分な引数: " << opts->root
          << "）。\n使い方は ver4conv --help で確認できます。\n";
      return kExitRefused;
    }
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    err << UsageMessage(app, e) << "\n使い方は ver4conv --help で確認できます。\n";
    return kExitRefused;
  }
  return -1;
}

void PrintWarning(std::ostream& err, const Warning& w) {
  err << "警告: " << PrintableText(w.ToString()) << "\n";
}

// Tells what became of one data set as soon as it is known. A dry run
// lists the folders it would convert, one a line, as the data set list of
// a script; what it could not is told as a run tells it.
void PrintResult(const DataSetResult& d, const CliOptions& opts, std::ostream& out,
                 std::ostream& err) {
  const std::string dir = PrintableText(DisplayPath(d.dir));
  if (d.passed_over) {
    err << (opts.dry_run ? "飛ばします: " : "飛ばしました: ") << dir
        << "\n";  // the warning below says why
  } else if (!d.converted) {
    err << (opts.dry_run ? "変換できません: " : "変換できませんでした: ") << dir << "\n  "
        << PrintableText(d.error.ToString()) << "\n";
  } else if (opts.dry_run) {
    out << dir << "\n";
  } else if (!opts.quiet) {
    out << "変換しました: " << dir << "（" << d.written.size() << " ファイル）\n";
  }
  // Warnings are never quiet: they say that something came out other than
  // the user may think.
  for (const Warning& w : d.warnings) {
    // A warning about the folder itself names it once.
    const std::string text = w.file == DisplayPath(d.dir) ? w.message : w.ToString();
    err << "警告: " << dir << ": " << PrintableText(text) << "\n";
  }
}

// What a dry run would add to the shared masters, before any run does.
void PrintAddedWords(const std::vector<AddedWord>& words, std::ostream& out) {
  if (words.empty()) {
    out << "マスタに追加する語はありません。\n";
    return;
  }
  out << "マスタに追加する語（" << words.size() << " 語）:\n";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i == 0 || words[i].master != words[i - 1].master) {
      out << "  " << PrintableText(words[i].master) << "\n";
    }
    out << "    " << words[i].code << "  " << MessageTextFromCp932(words[i].word) << "\n";
  }
}

// "12.3 秒", "3 分 12 秒", "1 時間 5 分".
std::string ElapsedText(double seconds) {
  if (seconds < 59.95) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f 秒", seconds);
    return buf;
  }
  const long long whole = std::llround(seconds);
  if (whole < 3600) {
    return std::to_string(whole / 60) + " 分 " + std::to_string(whole % 60) + " 秒";
  }
  return std::to_string(whole / 3600) + " 時間 " + std::to_string(whole % 3600 / 60) + " 分";
}

// The command line's result line: the run's, then its counts and the time
// it took, for a batch job's log to keep on one line.
std::string ResultLine(const RunReport& run, double seconds) {
  std::string line = run.text + "　見つかったデータ " + std::to_string(run.found) + " 件、変換 " +
                     std::to_string(run.converted) + " 件、失敗 " + std::to_string(run.failed()) +
                     " 件";
  if (run.passed_over > 0) line += "、飛ばした " + std::to_string(run.passed_over) + " 件";
  // The id by which `--undo` takes the run back.
  if (!run.run_id.empty() && run.converted > 0) line += "、実行 ID " + run.run_id;
  return line + "、" + ElapsedText(seconds);
}

// What Ctrl-C and SIGTERM do. While data sets are being converted the first
// one asks the converter to stop before its next data set, so that none is
// left half done. At any other moment (the scan, which changes nothing, or
// after the run), and at the second one, the program ends at once, after
// removing the temporary files it made, so the data set in hand is left as
// it was, or converted. It ends as the run would have: the report is
// finished (marked as cancelled), and the result line, with its count,
// comes last on standard output.
class Stopper {
 public:
  // terminal: err is a terminal, where a progress line may stand.
  // REQUIRES: converter, fs and report outlive this object.
  Stopper(Converter* converter, StoppableFileSystem* fs, ReportWriter* report, bool terminal)
      : converter_(converter), fs_(fs), report_(report), line_start_(terminal ? "\r\033[K" : "") {}

  // On the thread of StopSignals.
  void OnSignal(StopSignal s, int count) {
    if (count == 1) first_.store(static_cast<int>(s));
    if (count == 1 && converting_.load()) {
      converter_->RequestCancel();
      // Written past the streams, which the converting thread may be using.
      WriteToStderrNow(
          line_start_ +
          (s == StopSignal::kInterrupt
               ? "中止します。処理中のデータを変換し終えてから止まります"
                 "（すぐに止めるには、もう一度 Ctrl-C を押してください）。\n"
               : "終了を求められました。処理中のデータを変換し終えてから止まります。\n"));
      return;
    }
    StopNow();
  }

  void set_running() { running_.store(true); }
  // The scan is over: p.total data sets are to be converted.
  void set_found(const RunProgress& p) {
    std::lock_guard<std::mutex> l(mu_);
    found_ = p.total;
    unscanned_ = p.unscanned;
    converting_.store(true);
  }
  // A data set's result: counted, and added to the report, in one step, so
  // that the count a stop at once gives is the report's.
  void Record(const DataSetResult& d) {
    std::lock_guard<std::mutex> l(mu_);
    if (ending_.load()) return;
    report_->Add(d);
    if (d.revoked) {
      --converted_;  // reported converted before, and taken back
      ++revoked_;
    } else if (d.converted) {
      ++converted_;
    } else if (d.passed_over) {
      ++passed_over_;
    } else {
      ++failed_;
    }
  }
  // The run is over. `end`: how it ended, which a stop from now on still
  // reports and shows; null for a run that could not start, which leaves no
  // report.
  void RunEnded(const ReportEnd* end) {
    std::lock_guard<std::mutex> l(mu_);
    if (end != nullptr) end_ = *end;
    has_end_ = end != nullptr;
    running_.store(false);
    converting_.store(false);
  }

  // Runs `print`, which writes to the streams, unless the program is ending
  // at once: what the end writes never runs into a line half written, and
  // no data set is shown that its count leaves out.
  void Print(const std::function<void()>& print) {
    std::lock_guard<std::mutex> l(print_mu_);
    if (!ending_.load()) print();
  }
  // The result line, last on `out`; once, by the run or by the end.
  void ShowResult(std::ostream& out, const std::string& text) {
    std::lock_guard<std::mutex> l(print_mu_);
    if (ending_.load()) return;
    out << text << "\n";
    out.flush();
    shown_ = true;
  }

  // The exit status of a run the first signal stopped.
  int exit_status() const {
    const int first = first_.load();
    return ExitStatusFor(first < 0 ? StopSignal::kInterrupt : static_cast<StopSignal>(first));
  }

 private:
  [[noreturn]] void StopNow() {
    // A result recorded from here on is neither counted nor shown.
    ending_.store(true);
    // The converting thread may be anywhere; from here on its changes to
    // the disk are refused, and nothing it is using is touched.
    const std::vector<std::string> left = fs_->Stop();
    ReportEnd end;
    bool reported = true;  // a run's end to write in the report
    bool mid_run = false;  // the run did not end: the run log is told here
    std::string where;     // for the run log
    Status report_status;
    {
      std::lock_guard<std::mutex> l(mu_);
      if (has_end_) {
        end = end_;
      } else if (converting_.load()) {
        RunReport counted;
        counted.found = found_;
        counted.converted = converted_;
        counted.cancelled = true;
        end.text = ResultText(counted);
        end.found = found_;
        end.converted = converted_;
        end.failed = failed_;
        end.revoked = revoked_;
        end.passed_over = passed_over_;
        end.unscanned = unscanned_;
        where = "（処理中のデータの途中で止めました）";
        mid_run = true;
      } else if (running_.load()) {
        end.text = "変換を中止しました。（フォルダを調べている途中でした）";
        mid_run = true;
      } else {
        end.text = "中止しました。";
        reported = false;
      }
      if (mid_run) {
        end.cancelled = true;
        end.warnings = converter_->startup_warnings();
      }
      // Under the lock, so that no result goes in that the count lacks.
      // The report was made past the stop, whose removal it escapes: it is
      // finished or removed here.
      if (reported) {
        report_status = report_->Finish(end);
      } else {
        report_->Discard();
      }
    }
    std::string shown = line_start_;
    if (!reported) shown += end.text + "\n";
    if (!report_status.ok()) {
      shown += "レポートを書き出せませんでした: " + PrintableText(report_status.ToString()) + "\n";
    }
    for (const std::string& path : left) {
      shown +=
          "一時ファイルを削除できませんでした（次の変換で削除します）: " + PrintableText(path) +
          "\n";
    }
    const std::string& log = converter_->run_log();
    std::unique_ptr<WritableFile> file;
    if (mid_run && !log.empty() && fs_->target()->OpenForAppend(log, &file).ok()) {
      (void)file->Append("結果: " + end.text + where + "\n\n");
      (void)file->Sync();
      (void)file->Close();
    }
    // Held until the end: nothing the run still prints comes after. A run's
    // result line goes where the run puts it; a stop before any run (or one
    // that could not start) is no result.
    std::lock_guard<std::mutex> l(print_mu_);
    WriteToStderrNow(shown);
    if (reported && !shown_) WriteToStdoutNow(end.text + "\n");
    std::_Exit(exit_status());
  }

  Converter* converter_;
  StoppableFileSystem* fs_;
  ReportWriter* report_;
  const std::string line_start_;         // clears a progress line
  std::atomic<bool> running_{false};     // Run is under way
  std::atomic<bool> converting_{false};  // and past its scan
  std::atomic<int> first_{-1};           // a StopSignal, -1 before any
  std::atomic<bool> ending_{false};      // the program ends at once

  std::mutex mu_;  // guards the counts, the run's end, and the report's end
  size_t found_ = 0;
  size_t unscanned_ = 0;
  size_t converted_ = 0;
  size_t failed_ = 0;
  size_t revoked_ = 0;
  size_t passed_over_ = 0;
  bool has_end_ = false;  // Run returned, and end_ is how it ended
  ReportEnd end_;

  std::mutex print_mu_;  // taken by each print, and by the end
  bool shown_ = false;   // the result line is on standard output
};

int Convert(Converter& converter, const CliOptions& opts, FileSystem* report_fs,
            ReportWriter* report, Stopper* stopper, std::ostream& out, std::ostream& err,
            bool terminal) {
  const auto began = std::chrono::steady_clock::now();
  if (!opts.report.empty()) {
    // Found out before anything is converted: nothing has changed yet.
    Status s = report->Open(report_fs, opts.report, opts.root, opts.dry_run);
    if (!s.ok()) {
      err << "レポートを書き出せません: " << PrintableText(s.ToString()) << "\n";
      return kExitRefused;
    }
  }
  ProgressBar bar(err, terminal && !opts.quiet);
  RunCallbacks callbacks;
  callbacks.progress = [&](const RunProgress& p) {
    if (p.phase == RunProgress::Phase::kConverting) stopper->set_found(p);
    stopper->Print([&] { bar.Update(p); });
  };
  callbacks.result = [&](const DataSetResult& d) {
    stopper->Record(d);
    stopper->Print([&] {
      bar.Clear();
      PrintResult(d, opts, out, err);
      // Shown now, not when a buffer fills: a program stopped at once keeps
      // on the screen (or in the file) every line of what it did.
      out.flush();
    });
  };
  if (opts.wait) {
    callbacks.waiting = [&](const std::string& masters_dir) {
      stopper->Print([&] {
        err << kWaitingText << "（マスタのフォルダ " << PrintableText(masters_dir)
            << " を使用中です。Ctrl-C で中止できます）\n"
            << std::flush;
      });
    };
  }
  stopper->set_running();
  RunReport run = converter.Run(opts.root, callbacks);
  if (!run.error.ok()) {
    stopper->RunEnded(nullptr);
    report->Discard();
  } else {
    const ReportEnd end = EndOf(run, converter.startup_warnings());
    stopper->RunEnded(&end);
  }
  stopper->Print([&] { bar.Clear(); });
  if (run.error.IsBusy()) {
    err << "ほかの変換がマスタのフォルダ " << PrintableText(run.error.file())
        << " を使っているため、変換しませんでした。\n"
           "終わるのを待って変換するには --wait を付けて実行してください。\n";
    return kExitRefused;
  }
  if (run.masters_lock_unusable || !converter.settings_problem().ok()) {
    err << PrintableText(run.error.ToString()) << "\n";
    return kExitRefused;
  }
  if (!run.error.ok()) {
    err << "フォルダを調べられません: " << PrintableText(run.error.ToString()) << "\n";
    return kExitRefused;
  }
  if (opts.dry_run && !run.cancelled) {
    stopper->Print([&] { PrintAddedWords(run.added_words, out); });
  }
  int status = run.complete() ? kExitOk : kExitSomeFailed;
  if (run.cancelled) status = stopper->exit_status();
  stopper->Print([&] {
    // Start-up warnings were shown before the run; the run's come now.
    for (const Warning& w : run.warnings) PrintWarning(err, w);
  });
  if (!opts.report.empty()) {
    Status s = report->Finish(EndOf(run, converter.startup_warnings()));
    if (!s.ok()) {
      stopper->Print([&] {
        err << "レポートを書き出せませんでした: " << PrintableText(s.ToString()) << "\n";
      });
      if (!run.cancelled) status = kExitSomeFailed;
    }
  }
  stopper->ShowResult(
      out,
      ResultLine(run,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()));
  return status;
}

// Why `path` cannot take a file this run writes besides its data (the
// report, the run log), or "" when it can: found out before anything is
// done, so that a run is never lost for want of its record. A missing
// folder is not made: a mistyped path would leave folders about.
std::string OutputPathProblem(FileSystem* fs, const std::string& path, const std::string& what) {
  FileInfo info;
  Status s = fs->GetFileInfo(path, &info);
  if (s.ok() && info.kind == EntryKind::kDirectory) {
    return what + "の保存先がフォルダです: " + PrintableText(path) +
           "（ファイルの名前まで指定してください）";
  }
  if (s.ok() && info.kind == EntryKind::kOther) {
    return what + "の保存先が通常のファイルではありません: " + PrintableText(path);
  }
  if (s.IsNotFound()) {
    const std::string dir = ParentFolder(path);
    FileInfo folder;
    Status d = fs->GetFileInfo(dir, &folder);
    if (d.IsNotFound()) {
      return what + "のフォルダがありません: " + PrintableText(fs->AbsolutePath(dir)) +
             "（フォルダを作ってから実行してください）";
    }
    if (d.ok() && folder.kind != EntryKind::kDirectory && folder.kind != EntryKind::kLink) {
      return what + "のフォルダとして指定されたものはフォルダではありません: " + PrintableText(dir);
    }
    return "";
  }
  if (s.ok() && info.kind == EntryKind::kFile) {
    // Opened, not written: a file that may not be written (read-only)
    // would be lost at the end of the run.
    std::unique_ptr<WritableFile> file;
    Status w = fs->OpenForAppend(path, &file);
    if (file != nullptr) (void)file->Close();
    if (!w.ok()) return what + "のファイルに書き込めません: " + PrintableText(w.ToString());
  }
  return "";
}

// Says why the settings folder cannot serve, or "" when it can: a folder
// that is not there is told as such, not as a missing setting inside it.
std::string SettingsFolderProblem(FileSystem* fs, const std::string& dir) {
  FileInfo info;
  Status s = fs->GetFileInfo(dir, &info);
  if (s.IsNotFound()) return "設定ファイルのフォルダがありません: " + PrintableText(dir);
  if (s.ok() && info.kind != EntryKind::kDirectory && info.kind != EntryKind::kLink) {
    return "設定ファイルのフォルダとして指定されたものはフォルダではありません: " +
           PrintableText(dir);
  }
  return "";
}

}  // namespace

std::string PackagedHelpText() {
  CLI::App app{kDescription, "ver4conv"};
  CliOptions unused;
  DescribeOptions(&app, &unused, kWindowsHelp, "", "");
  return app.help();
}

int RunCli(int argc, const char* const* argv, FileSystem* fs, std::ostream& out, std::ostream& err,
           bool terminal, bool stop_signals, ThreadStarter* threads) {
  CliOptions opts;
  int parsed = ParseOptions(argc, argv, fs, &opts, out, err);
  if (parsed >= 0) return parsed;

  StoppableFileSystem stoppable(fs);
  Converter converter(&stoppable, opts.settings_dir, threads);
  converter.set_dry_run(opts.dry_run);
  converter.set_run_log(opts.log.empty() ? RunLog::DefaultPath(fs) : opts.log);
  converter.set_undo_record(!opts.no_undo_record);
  ReportWriter report;
  Stopper stopper(&converter, &stoppable, &report, terminal && !opts.quiet);
  std::unique_ptr<StopSignals> signals;
  if (stop_signals) {
    signals = std::make_unique<StopSignals>(
        [&stopper](StopSignal s, int count) { stopper.OnSignal(s, count); }, threads);
  }

  if (!converter.StartUp()) {
    err << kNoVuzureMessage << "\n";
    const std::string problem = SettingsFolderProblem(fs, converter.settings_dir());
    err << (problem.empty() ? "設定ファイルのフォルダ: " + PrintableText(converter.settings_dir())
                            : problem)
        << "\n";
    return kExitRefused;
  }
  if (!converter.settings_problem().ok()) {
    err << PrintableText(converter.settings_problem().ToString()) << "\n";
    return kExitRefused;
  }
  for (const Warning& w : converter.startup_warnings()) PrintWarning(err, w);
  if (opts.runs) return RunsCommand(converter, fs, out, err);
  if (opts.undo) {
    return UndoCommand(converter, opts.undo_run, opts.dry_run, opts.quiet, out, err);
  }
  for (const auto& [path, what] : {std::pair{opts.report, "レポート"}, {opts.log, "実行記録"}}) {
    const std::string problem = path.empty() ? "" : OutputPathProblem(fs, path, what);
    if (!problem.empty()) {
      err << problem << "\n";
      return kExitRefused;
    }
  }
  // A dry run changes nothing that a stop in its middle could leave behind.
  if (signals != nullptr && !signals->ok() && !opts.dry_run) {
    // The run goes on; only a stop in the middle is no longer clean.
    PrintWarning(err,
                 {"", "Ctrl-C などで止める準備ができませんでした（" + signals->status().ToString() +
                          "）。変換中に止めると、処理中のデータの途中ですぐに止まります"
                          "（残った一時ファイルは次の変換で削除します）"});
  }
  // The report is written past the stop: a stop at once removes the run's
  // temporary files, and the report's is the one it finishes instead.
  return Convert(converter, opts, fs, &report, &stopper, out, err, terminal);
}

}  // namespace ver4
