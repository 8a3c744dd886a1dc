#include "app/converter.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <thread>
#include <utility>

#include "app/run_log.h"
#include "convert/context.h"
#include "convert/convert_data_set.h"
#include "convert/data_set.h"
#include "convert/title_files.h"
#include "masters/konnyu_table.h"
#include "masters/master_format.h"
#include "masters/master_messages.h"
#include "platform/overlay_file_system.h"
#include "platform/utf8_text.h"
#include "scan/scan.h"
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
  if (!IsPathSeparator(dir.back()) && ctx_->fs->GetFileInfo(dir, &info).ok() &&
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
  if (!IsPathSeparator(ctx_->OldPatDir.back())) {
    reason += "、末尾に「" + std::string(1, kPathSeparator) + "」を付けて";
  }
  reason += "設定してください";
  return Status::NotFound(old_setting_file_, reason);
}

RunReport Converter::ListDataSets(const std::string& root, std::vector<std::string>* dirs,
                                  const std::function<void(const RunProgress&)>& progress) {
  dirs->clear();
  RunReport report = Scan(
      root, [dirs](const std::string& dir) { dirs->push_back(dir); }, progress);
  // As after a run: the next listing or run starts afresh.
  cancel_.store(false);
  return report;
}

RunReport Converter::Scan(const std::string& root,
                          const std::function<void(const std::string&)>& found,
                          const std::function<void(const RunProgress&)>& progress) {
  RunReport report;
  RunProgress p;
  ScanOptions options;
  options.cancel = &cancel_;
  options.thread_starter = threads_;
  if (scan_threads_ > 0) options.threads = scan_threads_;
  report.error = ScanForDataSets(
      ctx_->fs, root, options,
      [&](const std::string& dir) {
        p.dir = dir;
        if (progress) progress(p);
      },
      [&](const std::string& dir) {
        ++report.found;
        found(dir);
      },
      &report.warnings, &report.cancelled);
  // Every warning of the scan is a folder it could not look at.
  report.unscanned = report.warnings.size();
  return report;
}

// A folder as the scan found it: where the platform tells one, the
// identity the conversion must find again at its name.
struct FolderIdentity {
  bool known = false;
  uint64_t device = 0;
  uint64_t file_id = 0;
};

struct Converter::Work {
  DataSetResult result;
  uint32_t index = 0;  // in the scan's list
  FolderIdentity folder;
  // The masters' part of ds's commit (Seal): ds, which holds it once it
  // joins, goes first.
  std::unique_ptr<MasterCommit> masters;
  std::unique_ptr<DataSet> ds;
  Status status;
  bool commit = false;  // converted, and its commit is to run
  // Another live run had the data set in hand: tried again at the end of
  // the run.
  bool held = false;
  std::vector<OwnCode> used;  // codes from this run's own master lines
};

namespace {

Status OutOfMemory(const std::string& dir) {
  return Status::IoError(DisplayPath(dir),
                         "メモリが足りないため、このフォルダのデータを変換できませんでした");
}

}  // namespace

void Converter::Convert(Work* w) {
  w->status = Status::Ok();
  w->commit = false;
  w->result.passed_over = false;
  try {
    Status& s = w->status;
    FileInfo listed;
    listed.has_identity = w->folder.known;
    listed.device = w->folder.device;
    listed.file_id = w->folder.file_id;
    s = DataSet::Open(ctx_->fs, root_, w->result.dir, &w->ds, &listed);
    // Another live run has the data set in hand: it is that run's to finish.
    w->held = s.IsBusy();
    w->result.passed_over = w->held;
    if (s.ok() && w->ds->interrupted_commit()) {
      // Converted by a run that was stopped before its deletions: only they
      // are left to do.
      if (!w->ds->FinishInterruptedCommit()) {
        // Nothing was left: the run that wrote the note had done it all.
        w->result.passed_over = true;
        s = Status::Busy(DisplayPath(w->result.dir),
                         "ほかの変換がこのデータを変換したため、スキップしました");
      }
    } else if (s.ok() && !w->ds->converted() && w->ds->InputSize("X1.txt") == 0) {
      // The scan saw X1.txt with content; the folder now open is the one
      // converted, and it must still be a data set.
      s = Status::IoError(JoinPath(w->result.dir, "X1.txt"),
                          "フォルダを調べた後に空になったか、なくなったため、変換しませんでした");
    } else if (s.ok() && !w->ds->converted()) {
      TitleTable titles;
      s = LoadTitleTable(*w->ds, &titles);
      if (s.ok()) s = WriteTitleFiles(*w->ds, titles);
      if (s.ok()) s = ConvertDataSet(*ctx_, *w->ds);
      w->commit = s.ok();
    } else if (s.ok()) {
      // Converted since the scan by another run, or listed for a note that
      // proved a leftover (or that this run does not follow) beside an
      // N1A.txt of another conversion, or for a killed run's lock file
      // (Open removed it): nothing of the conversion is this run's.
      w->result.passed_over = true;
      s = Status::Busy(DisplayPath(w->result.dir),
                       "ほかの変換がこのデータを変換したため、スキップしました");
    }
  } catch (const std::bad_alloc&) {
    // The readers and the record steps name the file and the line of what
    // did not fit; this is for the rest. One data set too large for the
    // memory at hand fails alone, and the run goes on.
    w->status = OutOfMemory(w->result.dir);
    w->commit = false;
  }
  w->used = ctx_->registry->TakeUsedCodes();
  // A data set that goes no further forgets its insertions now, before the
  // next one looks at the masters.
  if (!w->commit) {
    ctx_->registry->masters().Drop();
    if (w->ds) {
      w->result.warnings = std::move(*w->ds->warnings());
      w->ds.reset();
    }
  }
}

void Converter::Seal(Work* w) {
  w->masters = ctx_->registry->masters().Seal();
  w->ds->JoinCommit(w->masters.get());
}

void Converter::Commit(Work* w) {
  try {
    w->status = w->ds->Commit(&w->result.written);
  } catch (const std::bad_alloc&) {
    w->status = OutOfMemory(w->result.dir);
  }
  // What did not move goes with the data set.
  w->result.warnings = std::move(*w->ds->warnings());
  w->ds.reset();
}

bool Converter::Settle(Work* w) {
  bool stands = true;
  if (w->masters) {
    stands = ctx_->registry->masters().Settle(*w->masters);
    w->masters.reset();
  }
  DataSetResult& r = w->result;
  r.converted = w->status.ok();
  r.error = w->status;
  if (r.passed_over) r.warnings.push_back({DisplayPath(r.dir), w->status.reason()});
  return stands;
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
    if (TakeMastersFolder(both, &masters_lock, &report)) {
      std::vector<Warning> lock_warnings = std::move(report.warnings);
      report = ConvertAll(root, both);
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

// By master and code, the data sets (their places in the scan's list) that
// were given that code. Masters are told apart by their kind: another
// program's save may leave one under another letter case than the one it
// was found by when the code was given out.
struct Converter::CodeHolders {
  std::map<std::pair<MasterKind, long long>, std::vector<uint32_t>> by_code;
  void Add(uint32_t data_set, const std::vector<OwnCode>& codes);
};

bool Converter::TakeMastersFolder(const RunCallbacks& callbacks, std::unique_ptr<FileLock>* lock,
                                  RunReport* report) {
  // Without masters there is nothing that two runs could both rewrite.
  const std::string dir = ctx_->OldPatDir;
  if (dir.empty()) return true;
  const std::string path = dir + kMastersLockName;
  bool told = false;
  for (;;) {
    Status s = ctx_->fs->TryLock(path, LockFileKind::kShared, lock);
    if (s.ok()) return true;
    if (s.IsNotFound()) {
      // Gone since the start-up looked: each data set fails on its masters.
      report->warnings.push_back({ParentFolder(path), "マスタのフォルダがありません"});
      return true;
    }
    if (s.IsUnsupported()) {
      // A folder that cannot hold the lock (read-only, a share without
      // locks) cannot have its masters rewritten by this run either when it
      // is read-only; the user is told all the same.
      report->warnings.push_back({s.file(), "マスタのフォルダをロックできませんでした（" +
                                                s.reason() +
                                                "）。ほかの変換を同時に実行しないでください"});
      return true;
    }
    if (!s.IsBusy()) {
      // Something stands at the lock's name that this run cannot take:
      // another account's lock file, or a folder, link or FIFO planted
      // there. Whether a run holds it cannot be told, and waiting would not
      // end, so no run starts beside it.
      report->error = Status::IoError(
          s.file(), "マスタのフォルダのロックファイルを使えないため、変換しませんでした（" +
                        s.reason() + "）");
      report->masters_lock_unusable = true;
      return false;
    }
    if (!callbacks.waiting) {
      report->error = Status::Busy(dir, "ほかの変換がこのマスタのフォルダを使っています");
      return false;
    }
    if (!told) {
      callbacks.waiting(dir);
      told = true;
    }
    // Half a second between tries, in steps short enough that a cancel is
    // felt at once.
    for (int step = 0; step < 10 && !cancel_.load(); ++step) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (cancel_.load()) {
      report->cancelled = true;
      report->cancelled_waiting = true;
      return false;
    }
  }
}

RunReport Converter::ConvertAll(const std::string& root, const RunCallbacks& callbacks) {
  root_ = root;
  // A converter may serve many runs (a window's, for as long as it is
  // open); each starts from the masters as they stand now.
  ctx_->BeginRun();
  DataSetList found;
  // What each folder was when the scan found it: the conversion opens that
  // folder or none.
  std::vector<FolderIdentity> identities;
  RunReport report = Scan(
      root,
      [&](const std::string& dir) {
        found.Add(dir);
        FileInfo info;
        if (!ctx_->fs->GetFileInfo(FolderPath(dir), &info).ok()) info = FileInfo{};
        identities.push_back({info.has_identity, info.device, info.file_id});
      },
      callbacks.progress);
  // A scan stopped early converts nothing: the count is of what was found
  // until then.
  if (!report.error.ok() || report.cancelled) {
    report.text = ResultText(report);
    return report;
  }

  RunProgress p;
  p.phase = RunProgress::Phase::kConverting;
  p.total = found.size();
  p.unscanned = report.unscanned;
  CodeHolders holders;
  auto report_result = [&](Work* w) {
    if (w->result.converted && !w->used.empty()) holders.Add(w->index, w->used);
    if (callbacks.result) callbacks.result(w->result);
    if (w->result.converted) {
      ++report.converted;
    } else if (w->result.passed_over) {
      ++report.passed_over;
    } else {
      report.failures.push_back(std::move(w->result));
    }
  };
  // The data sets another live run had in hand, by their places in `found`.
  std::vector<uint32_t> held;
  // The data set whose commit is running on `committer`, while the next one
  // is converted here.
  std::unique_ptr<Work> committing;
  std::thread committer;
  // Should a callback throw, the commit still ends before its data set goes.
  struct Joiner {
    std::thread& t;
    ~Joiner() {
      if (t.joinable()) t.join();
    }
  } joiner{committer};
  // Waits for that commit, reports it, and tells whether what was converted
  // since stands.
  auto end_commit = [&]() {
    if (!committing) return true;
    committer.join();
    const bool stands = Settle(committing.get());
    report_result(committing.get());
    committing.reset();
    return stands;
  };
  // A data set whose commit (if it has one) runs here, before the next.
  auto finish_here = [&](Work* w) {
    if (w->commit) Commit(w);
    Settle(w);
    report_result(w);
  };
  auto announce = [&](const Work& w) {
    ++p.index;
    p.dir = w.result.dir;
    if (callbacks.progress) callbacks.progress(p);
  };
  for (size_t i = 0; i < found.size(); ++i) {
    if (cancel_.load()) {
      report.cancelled = true;
      break;
    }
    auto w = std::make_unique<Work>();
    w->result.dir = found[i];
    w->index = static_cast<uint32_t>(i);
    w->folder = identities[i];
    // A data set in the masters' own folder, however its name is spelt,
    // needs no waiting: what it removes there as leftovers is only what its
    // own outputs leave, never a master's temporary file.
    if (!committing) {
      end_commit();
      if (cancel_.load()) {
        report.cancelled = true;
        break;
      }
      announce(*w);
      Convert(w.get());
    } else {
      // Converted while the data set before it commits; it is announced,
      // and its conversion stands, only once that commit is over.
      Convert(w.get());
      const bool stands = end_commit();
      if (cancel_.load()) {
        // The data set in hand was the one just committed.
        w.reset();
        ctx_->registry->masters().Drop();
        report.cancelled = true;
        break;
      }
      announce(*w);
      if (!stands || !ctx_->registry->masters().StillAsRead()) {
        // Converted on insertions that never reached the disk, or on a
        // master another program saved since: done again from the masters
        // as they stand, as if it had started only now.
        w->result = DataSetResult{};
        w->result.dir = found[i];
        w->ds.reset();
        ctx_->registry->masters().Drop();
        Convert(w.get());
      }
    }
    if (w->held) {
      // Two runs that open a folder at the same moment may each see the
      // other's lock and both keep off: it is tried again once the rest is
      // done, and reported only then.
      held.push_back(w->index);
      continue;
    }
    if (w->commit) Seal(w.get());
    if (!w->commit || !overlap_commits_ || i + 1 == found.size()) {
      finish_here(w.get());
      continue;
    }
    if (!threads_->Start([work = w.get()] { Commit(work); }, &committer).ok()) {
      finish_here(w.get());  // no thread to be had: committed here, as without overlap
      continue;
    }
    committing = std::move(w);
  }
  end_commit();
  for (uint32_t index : held) {
    if (cancel_.load()) {
      report.cancelled = true;
      break;
    }
    auto w = std::make_unique<Work>();
    w->result.dir = found[index];
    w->index = index;
    w->folder = identities[index];
    Convert(w.get());
    // Still another run's: passed over, and the run must not say that it
    // converted everything. The next run converts it, if that one does not.
    if (w->held) ++report.busy;
    if (w->commit) Seal(w.get());
    finish_here(w.get());
  }
  RevokeLostCodes(found, holders, callbacks, &report);
  for (const MasterStore::OwnLine& c : ctx_->registry->masters().OwnLines()) {
    report.added_words.push_back({c.master, CodeText(c.kind, c.code), c.word});
  }
  report.text = ResultText(report);
  return report;
}

void Converter::CodeHolders::Add(uint32_t data_set, const std::vector<OwnCode>& codes) {
  for (const OwnCode& c : codes) {
    std::vector<uint32_t>& list = by_code[{c.kind, c.code}];
    if (list.empty() || list.back() != data_set) list.push_back(data_set);
  }
}

void Converter::RevokeLostCodes(const DataSetList& found, const CodeHolders& holders,
                                const RunCallbacks& callbacks, RunReport* report) {
  // Another program may have saved a master over this run's lines: every
  // code given out must still name its word before the run says so.
  Status s = ctx_->registry->masters().Audit(&report->warnings);
  if (!s.ok()) {
    report->warnings.push_back(
        {s.file(), "変換の最後に土質名マスタを確かめられませんでした（" + s.reason() + "）"});
  }
  std::vector<bool> revoked(found.size(), false);
  for (const LostCode& lost : ctx_->registry->masters().TakeLost()) {
    auto it = holders.by_code.find({lost.code.kind, lost.code.code});
    if (it == holders.by_code.end()) continue;
    for (uint32_t index : it->second) {
      if (revoked[index]) continue;
      revoked[index] = true;
      DataSetResult r;
      r.dir = found[index];
      r.revoked = true;
      r.error = master_messages::CodeLost(lost.master, CodeText(lost.code.kind, lost.code.code),
                                          lost.code.word, lost.now);
      if (callbacks.result) callbacks.result(r);
      --report->converted;
      ++report->revoked;
      report->failures.push_back(std::move(r));
    }
  }
}

}  // namespace ver4
