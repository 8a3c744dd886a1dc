#include "app/converter.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "app/converter_run.h"
#include "app/run_log.h"
#include "convert/context.h"
#include "convert/run_record.h"
#include "masters/konnyu_table.h"
#include "masters/master_format.h"
#include "platform/overlay_file_system.h"
#include "platform/utf8_text.h"
#include "settings/settings.h"

namespace ver4 {

namespace {

// One sentence of a result line and what it counts ("3 件"), if anything.
struct Sentence {
  std::string text;
  std::string count;
};

std::string Count(size_t n) { return std::to_string(n) + " 件"; }

}  // namespace

std::string ResultText(const RunReport& r) {
  if (!r.error.ok()) return r.error.ToString();
  if (r.cancelled_waiting) {
    return "変換を中止しました。（ほかの変換が終わるのを待っている間に中止しました）";
  }
  std::vector<Sentence> said;
  if (r.cancelled && r.dry_run) {
    said.push_back(
        {"試行を中止しました。", std::to_string(r.converted + r.failed() + r.passed_over) + " / " +
                                     Count(r.found) + "を確かめました"});
  } else if (r.cancelled) {
    said.push_back({"変換を中止しました。",
                    std::to_string(r.converted) + " / " + Count(r.found) + "を変換済み"});
  } else if (!r.failures.empty()) {
    said.push_back(
        {r.dry_run ? "変換できないデータがあります。" : "変換できなかったデータがあります。",
         Count(r.failures.size())});
  } else if (r.unscanned == 0 && (r.passed_over == 0 || r.busy == 0)) {
    // Data sets another run converted since the scan were none of this
    // run's to convert.
    const bool any = r.passed_over == 0 ? r.found > 0 : r.converted > 0;
    if (r.dry_run) {
      said.push_back(any ? Sentence{"未変換のデータをすべて変換できます。", Count(r.converted)}
                         : Sentence{"変換するデータはありません。", ""});
    } else {
      said.push_back({any ? kConvertedText : kNothingText, ""});
    }
  }
  // Data sets may hide in a folder that could not be looked at: the user
  // must not take the drive for done.
  if (r.unscanned > 0) said.push_back({"調べられなかったフォルダがあります。", Count(r.unscanned)});
  if (r.busy > 0) {
    said.push_back({r.dry_run ? "ほかの変換が変換中のデータがあります。"
                              : "ほかの変換が変換中のため、変換しなかったデータがあります。",
                    Count(r.busy) + (r.dry_run ? "" : "。次の実行で変換されます")});
  }
  if (r.passed_over > r.busy) {
    said.push_back({r.dry_run ? "ほかの変換が変換したデータがあります。"
                              : "ほかの変換が変換したデータを飛ばしました。",
                    Count(r.passed_over - r.busy)});
  }
  // The warnings join the first count: the line says at once that there
  // is more to read.
  if (r.warned > 0 && !said.empty()) {
    std::string& count = said.front().count;
    count += (count.empty() ? "" : "、") + ("警告 " + Count(r.warned));
  }
  if (r.dry_run) said.push_back({"試行のため、何も変更していません。", ""});
  std::string text;
  for (const Sentence& sentence : said) {
    if (!text.empty()) text += "　";
    text += sentence.text;
    if (!sentence.count.empty()) text += "（" + sentence.count + "）";
  }
  return text;
}

Converter::Converter(FileSystem* fs, std::string settings_dir, ThreadStarter* threads)
    : ctx_(std::make_unique<ConvertContext>(fs)), threads_(threads) {
  ctx_->settings_dir = settings_dir.empty() ? fs->SettingsDirectory() : std::move(settings_dir);
}

Converter::~Converter() = default;

const std::string& Converter::settings_dir() const { return ctx_->settings_dir; }

bool Converter::StartUp() {
  startup_warnings_.clear();
  settings_problem_ = Status::Ok();
  // A dry run leaves no empty settings file behind: it changes nothing.
  const MissingSetting missing =
      dry_run_ ? MissingSetting::kLeaveAlone : MissingSetting::kLeaveEmptyFile;
  if (ReadNewPatDir(ctx_->fs, ctx_->settings_dir, missing).empty()) return false;
  Setting old = ReadSetting(ctx_->fs, ctx_->settings_dir, kOldSettingsFile, missing);
  old_setting_file_ = old.file;
  old_setting_bytes_ = old.bytes;
  ctx_->OldPatDir = old.value;
  if (ctx_->OldPatDir.empty()) {
    startup_warnings_.push_back(
        {JoinPath(ctx_->settings_dir, kOldSettingsFile),
         "旧バージョンのフォルダが設定されていません。土質名を変換できません"});
    return true;
  }
  settings_problem_ = CheckOldPatDir();
  if (!settings_problem_.ok()) return true;
  const std::string& dir = ctx_->OldPatDir;
  FileInfo info;
  if (!EndsWithSeparator(dir) && ctx_->fs->GetFileInfo(dir, &info).ok() &&
      info.kind == EntryKind::kDirectory) {
    // The setting is joined to the masters' names as it stands, as the
    // older release joins it: the folder it names is not where they are
    // looked for.
    startup_warnings_.push_back(
        {old_setting_file_, "2 行目の旧バージョンのフォルダ「" + dir +
                                "」が区切り文字で終わっていないため、土質名マスタを「" + dir +
                                SpecOf(MasterKind::kKishitu).name +
                                "」のように探します。フォルダの中のマスタを使うには、末尾に「" +
                                std::string(1, kPathSeparator) + "」を付けてください"});
  }
  Status s = LoadKonnyuTable(ctx_->fs, ctx_->OldPatDir, &ctx_->konnyu);
  if (!s.ok()) {
    startup_warnings_.push_back(
        {s.file(), s.reason() + "。混入名の表を読み込めないため、N4.txt の混入名のコードはすべて "
                                "\"oo\"（該当なし）になります"});
  }
  return true;
}

Status Converter::CheckOldPatDir() {
  // The folder the masters are looked for in: what the setting names up
  // to its last separator, as the older release joins it to their names.
  const std::string folder = ParentFolder(ctx_->OldPatDir + SpecOf(MasterKind::kKishitu).name);
  FileInfo info;
  Status s = ctx_->fs->GetFileInfo(folder, &info);
  // What cannot be looked at is told by each master that cannot be read.
  if (!s.IsNotFound()) return Status::Ok();
  const std::string absolute = ctx_->fs->AbsolutePath(folder);
  std::string reason =
      "2 行目の旧バージョンのフォルダ「" + ctx_->OldPatDir + "」がありません（" + absolute + "）";
  if (absolute != folder) reason += "。相対パスは、現在のフォルダから見た場所です";
  const bool wide = std::any_of(old_setting_bytes_.begin(), old_setting_bytes_.end(),
                                [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (wide && IsUtf8(old_setting_bytes_)) {
    // Notepad saves UTF-8 by default; the older release reads Shift-JIS.
    reason +=
        "。設定ファイルが UTF-8 で保存されているようです。設定ファイルは Shift-JIS で読みます。"
        "メモ帳なら「名前を付けて保存」で文字コードを「ANSI」にして保存し直してください";
  }
  reason += "。土質名マスタと項目リストのある旧バージョンのフォルダを";
  if (!EndsWithSeparator(ctx_->OldPatDir)) {
    reason += "、末尾に「" + std::string(1, kPathSeparator) + "」を付けて";
  }
  reason += "設定してください";
  return Status::NotFound(old_setting_file_, reason);
}

RunReport Converter::ListDataSets(const std::string& root, std::vector<std::string>* dirs,
                                  const std::function<void(const RunProgress&)>& progress) {
  dirs->clear();
  RunReport report = ScanDataSets(
      Setup(), root, [dirs](const std::string& dir) { dirs->push_back(dir); }, progress);
  // As after a run: the next listing or run starts afresh.
  cancel_.store(false);
  return report;
}

std::string Converter::record_dir() const {
  return run_log_.empty() ? "" : RunRecordStore::DirBesideLog(run_log_);
}

const std::string& Converter::old_pat_dir() const { return ctx_->OldPatDir; }

FileSystem* Converter::file_system() const { return ctx_->fs; }

void Converter::BeginRecord(const std::string& root, RunLog* log, RunRecording* recording) {
  if (!undo_record_ || dry_run_ || run_log_.empty()) return;
  auto store = std::make_unique<RunRecordStore>(ctx_->fs, record_dir());
  recording->absolute_root = ctx_->fs->AbsolutePath(root);
  // The masters' folder as an absolute path too: an undo takes lines out
  // only of the masters this run wrote into.
  const std::string masters = ctx_->OldPatDir.empty()
                                  ? ""
                                  : ctx_->fs->AbsolutePath(ParentFolder(
                                        ctx_->OldPatDir + SpecOf(MasterKind::kKishitu).name));
  Status s = store->BeginRun(recording->absolute_root, masters, &recording->id);
  if (!s.ok()) {
    // Every data set fails then, naming the record's folder: none may lose
    // a file that could not be put back.
    recording->problem = Status::IoError(
        s.file(), "元に戻すための記録を書き出せないため、変換しませんでした（" + s.reason() +
                      "）。記録なしで変換するには --no-undo-record を付けてください");
    return;
  }
  recording->store = std::move(store);
  if (log != nullptr) {
    log->Note("実行 ID: " + recording->id + "（元に戻す: ver4conv --undo " + recording->id + "）");
  }
}

RunSetup Converter::Setup() {
  return RunSetup{.ctx = ctx_.get(),
                  .threads = threads_,
                  .cancel = &cancel_,
                  .scan_threads = scan_threads_,
                  .overlap_commits = overlap_commits_};
}

RunReport Converter::Run(const std::string& root, const RunCallbacks& callbacks) {
  FileSystem* const disk = ctx_->fs;
  std::unique_ptr<RunLog> log;
  Status log_status;
  if (!run_log_.empty()) {
    log = std::make_unique<RunLog>(disk, run_log_);
    log_status = log->Begin(root, dry_run_);
  }
  size_t data_set_warnings = 0;
  RunCallbacks both = callbacks;
  both.result = [&](const DataSetResult& r) {
    data_set_warnings += r.warnings.size();
    if (log) log->Add(r);
    if (callbacks.result) callbacks.result(r);
  };
  RunReport report;
  // Looked at again: the folder may have been made since the start-up, or
  // the window's current folder, from which a relative one is taken, changed.
  if (!ctx_->OldPatDir.empty()) settings_problem_ = CheckOldPatDir();
  if (!settings_problem_.ok()) {
    report.error = settings_problem_;
  } else {
    // A dry run's changes stay in memory, and go with it.
    std::unique_ptr<OverlayFileSystem> overlay;
    if (dry_run_) {
      overlay = std::make_unique<OverlayFileSystem>(disk);
      ctx_->fs = overlay.get();
    }
    std::unique_ptr<FileLock> masters_lock;
    if (TakeMastersFolder(Setup(), both, &masters_lock, &report)) {
      std::vector<Warning> lock_warnings = std::move(report.warnings);
      RunRecording recording;
      BeginRecord(root, log.get(), &recording);
      RunSetup setup = Setup();
      if (recording.store != nullptr || !recording.problem.ok()) setup.recording = &recording;
      report = ConvertAll(setup, root, both);
      if (recording.store != nullptr) {
        report.run_id = recording.id;
        // Without its end the record reads as a killed run's: still whole
        // for an undo, only less sure of its last record.
        bool kept = true;
        std::vector<std::string> removed;
        Status ended = recording.store->EndRun(&kept, &removed);
        if (!kept) {
          report.run_id.clear();
          if (log) log->Note("変換したデータがないため、この実行の記録は残していません");
        }
        if (log) {
          for (const std::string& id : removed) log->Note("古い実行の記録を削除しました: " + id);
        }
        if (!ended.ok()) {
          report.warnings.push_back(
              {ended.file(), "元に戻すための記録を閉じられませんでした（" + ended.reason() + "）"});
        }
      }
      report.warnings.insert(report.warnings.end(), lock_warnings.begin(), lock_warnings.end());
    }
    masters_lock.reset();
    if (overlay) {
      ctx_->fs = disk;
      ctx_->BeginRun();  // nothing may hold on to the overlay
    }
  }
  report.dry_run = dry_run_;
  report.warned = startup_warnings_.size() + data_set_warnings + report.warnings.size();
  report.text = ResultText(report);
  if (log) {
    Status s = log->End(startup_warnings_, report);
    if (log_status.ok()) log_status = s;
    if (!log_status.ok()) {
      report.warnings.push_back(
          {log_status.file(), "実行記録を書き出せませんでした（" + log_status.reason() + "）"});
      ++report.warned;
      report.text = ResultText(report);
    }
  }
  // Cleared only now, so that a cancel asked for while the run was being
  // started is not lost.
  cancel_.store(false);
  return report;
}

}  // namespace ver4
