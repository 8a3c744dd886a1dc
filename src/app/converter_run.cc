#include "app/converter_run.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "convert/context.h"
#include "convert/convert_data_set.h"
#include "convert/data_set.h"
#include "convert/title_files.h"
#include "masters/master_format.h"
#include "masters/master_messages.h"
#include "platform/path.h"
#include "scan/data_set_list.h"
#include "scan/scan.h"

namespace ver4 {

RunReport ScanDataSets(const RunSetup& setup, const std::string& root,
                       const std::function<void(const std::string&)>& found,
                       const std::function<void(const RunProgress&)>& progress) {
  RunReport report;
  RunProgress p;
  ScanOptions options;
  options.cancel = setup.cancel;
  options.thread_starter = setup.threads;
  if (setup.scan_threads > 0) options.threads = setup.scan_threads;
  report.error = ScanForDataSets(
      setup.ctx->fs, root, options,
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

bool TakeMastersFolder(const RunSetup& setup, const RunCallbacks& callbacks,
                       std::unique_ptr<FileLock>* lock, RunReport* report) {
  // Without masters there is nothing that two runs could both rewrite.
  const std::string dir = setup.ctx->OldPatDir;
  if (dir.empty()) return true;
  const std::string path = dir + kMastersLockName;
  bool told = false;
  for (;;) {
    Status s = setup.ctx->fs->TryLock(path, LockFileKind::kShared, lock);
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
    for (int step = 0; step < 10 && !setup.cancel->load(); ++step) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (setup.cancel->load()) {
      report->cancelled = true;
      report->cancelled_waiting = true;
      return false;
    }
  }
}

namespace {

// A folder as the scan found it: where the platform tells one, the
// identity the conversion must find again at its name.
struct FolderIdentity {
  bool known = false;
  uint64_t device = 0;
  uint64_t file_id = 0;
};

// One data set from its opening to its result.
struct Work {
  DataSetResult result;
  uint32_t index = 0;  // in the scan's list
  FolderIdentity folder;
  // The masters' part of ds's commit (Seal): ds, which holds it once it
  // joins, goes first.
  std::unique_ptr<MasterCommit> masters;
  std::unique_ptr<CommitRecord> record;  // the way back, written with ds's commit
  std::unique_ptr<DataSet> ds;
  Status status;
  bool commit = false;  // converted, and its commit is to run
  // Another live run had the data set in hand: tried again at the end of
  // the run.
  bool held = false;
  std::vector<OwnCode> used;        // codes from this run's own master lines
  std::vector<OwnCode> band_codes;  // codes of the registration bands it holds
};

Status OutOfMemory(const std::string& dir) {
  return Status::IoError(DisplayPath(dir),
                         "メモリが足りないため、このフォルダのデータを変換できませんでした");
}

// By master and code, the data sets (their places in the scan's list) that
// were given that code. Masters are told apart by their kind: another
// program's save may leave one under another letter case than the one it
// was found by when the code was given out.
struct CodeHolders {
  std::map<std::pair<MasterKind, long long>, std::vector<uint32_t>> by_code;

  void Add(uint32_t data_set, const std::vector<OwnCode>& codes) {
    for (const OwnCode& c : codes) {
      std::vector<uint32_t>& list = by_code[{c.kind, c.code}];
      if (list.empty() || list.back() != data_set) list.push_back(data_set);
    }
  }
};

// The thread that every overlapping commit of a run runs on, one at a time.
// One thread serves them all: a thread for each would cost its start and
// its end (a dozen system calls) for every data set. It is asked for at
// the first commit that can have it, and again at a later one whenever the
// system refused it.
class Committer {
 public:
  Committer() = default;
  // The job under way ends before the thread does.
  ~Committer() { Stop(); }

  Committer(const Committer&) = delete;
  Committer& operator=(const Committer&) = delete;

  // Hands `job` to the thread, starting it through `threads` when there is
  // none yet. False when the system gives none: the caller does the job.
  // REQUIRES: no job under way (Wait returned since the last one).
  bool Start(ThreadStarter* threads, std::function<void()> job) {
    if (!thread_.joinable()) {
      std::thread t;
      if (!threads->Start([this] { Loop(); }, &t).ok()) return false;
      thread_ = std::move(t);
    }
    {
      std::lock_guard<std::mutex> guard(mu_);
      job_ = std::move(job);
    }
    wake_.notify_all();
    return true;
  }

  // Waits until the job handed over last is done; what it did is seen here
  // once this returns.
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    wake_.wait(lock, [this] { return job_ == nullptr; });
  }

  // Ends the thread, after the job under way.
  void Stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> guard(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      wake_.wait(lock, [this] { return job_ != nullptr || stop_; });
      if (job_ == nullptr) return;  // stopped, nothing left to do
      lock.unlock();
      job_();  // job_ is this thread's until it is cleared below
      lock.lock();
      job_ = nullptr;
      wake_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::function<void()> job_;  // the job handed over and not yet done
  bool stop_ = false;
  std::thread thread_;
};

// One run over the data sets under a root. Each turn of Go's loop does one
// thing: goes on with the data set converted beside the commit before it,
// or converts the next one in the scan's order, or tries again one that
// another run had in hand. Before each turn the run looks for a cancel, and
// only there; whatever stops the loop, End finishes the run.
class DataSetRun {
 public:
  DataSetRun(const RunSetup& setup, const std::string& root, const RunCallbacks& callbacks)
      : setup_(setup), ctx_(setup.ctx), root_(root), callbacks_(callbacks) {
    progress_.phase = RunProgress::Phase::kConverting;
  }
  // Should a callback throw, the commit under way still ends before its
  // data set goes.
  ~DataSetRun() { committer_.Stop(); }

  DataSetRun(const DataSetRun&) = delete;
  DataSetRun& operator=(const DataSetRun&) = delete;

  RunReport Go();

 private:
  // The scan: the list of data sets and their folders' identities. False
  // when it was stopped (its error, or a cancel): the run converts nothing.
  bool Scan();
  // False when the run is to stop: a cancel (noted in the report), or
  // nothing left to do.
  bool GoOn();
  // One turn of the loop.
  void Turn();
  // The data set at `index` of the scan's list.
  std::unique_ptr<Work> NewWork(uint32_t index) const;
  // Converts the scan's next data set; when a commit is under way, the data
  // set waits in hand for the next turn, once the commit is over.
  void ConvertNext();
  // Announces the data set in hand and, should the commit before it have
  // taken away what it was converted on, converts it again.
  void GoOnInHand();
  // Tries again a data set another run had in hand.
  void ConvertHeld(uint32_t index);
  // A converted data set on to its commit: here, or on a thread of its own
  // while the next one is converted.
  void Place(std::unique_ptr<Work> w);
  // However the run stopped: the commit under way ends, the data set in
  // hand is dropped, and the masters are checked.
  void End();

  // Titles, then the steps, up to the commit (on this thread, since the
  // masters are shared).
  void Convert(Work* w);
  // Takes the masters' part of the commit and hands it to the data set.
  void Seal(Work* w);
  // The outputs go into place only when all of the conversion succeeded.
  // May run on another thread than the conversions.
  static void Commit(Work* w);
  // The result, once the commit is over. False when a conversion that
  // began after this one was sealed rests on masters that did not reach
  // the disk, and must be done again.
  bool Settle(Work* w);
  // A data set's conversion that is not to stand: it goes, and the masters
  // forget its insertions.
  void Abandon(Work* w);
  // A data set whose commit (if it has one) runs here, before the next.
  void FinishHere(Work* w);
  // Waits for the commit under way, reports it, and tells whether what was
  // converted since stands.
  bool EndCommit();
  void Announce(const Work& w);
  void Report(Work* w);
  // Reports as failed every converted data set holding a code that another
  // program's save of a master took away.
  void RevokeLostCodes();

  const RunSetup& setup_;
  ConvertContext* const ctx_;
  // A data set's folder is opened from the root, and no folder below it is
  // followed through a link.
  const std::string root_;
  const RunCallbacks& callbacks_;
  // The root, opened once at the start of the run: each data set's folder
  // is opened from it, so that a root replaced during the run (by a link,
  // say) is never followed, and the root is not looked up again for every
  // data set. Null when it could not be opened (the scan then says why).
  // Declared before the data sets, whose folders go before it does.
  std::unique_ptr<FileSystem> root_folder_;
  RunReport report_;
  RunProgress progress_;
  DataSetList found_;
  // What each folder was when the scan found it: the conversion opens that
  // folder or none.
  std::vector<FolderIdentity> identities_;
  size_t next_ = 0;  // the scan's next data set to convert
  // The data sets another live run had in hand, by their places in found_,
  // and how many of them were tried again.
  std::vector<uint32_t> held_;
  size_t held_tried_ = 0;
  CodeHolders holders_;
  // The data set whose commit is running on committer_, while the next one
  // is converted here.
  std::unique_ptr<Work> committing_;
  Committer committer_;
  // Converted while the data set before it committed, not yet announced;
  // in_hand_stands_: that commit left the masters it was converted on.
  std::unique_ptr<Work> in_hand_;
  bool in_hand_stands_ = true;
};

RunReport DataSetRun::Go() {
  // A converter may serve many runs (a window's, for as long as it is
  // open); each starts from the masters as they stand now.
  ctx_->BeginRun();
  if (!ctx_->fs->OpenFolder(root_, root_, &root_folder_).ok()) root_folder_.reset();
  if (Scan()) {
    while (GoOn()) Turn();
  }
  End();
  return std::move(report_);
}

bool DataSetRun::Scan() {
  report_ = ScanDataSets(
      setup_, root_,
      [&](const std::string& dir) {
        found_.Add(dir);
        FileInfo info;
        if (!ctx_->fs->GetFileInfo(FolderPath(dir), &info).ok()) info = FileInfo{};
        identities_.push_back({info.has_identity, info.device, info.file_id});
      },
      callbacks_.progress);
  progress_.total = found_.size();
  progress_.unscanned = report_.unscanned;
  // A scan stopped early converts nothing: the count is of what was found
  // until then.
  return report_.error.ok() && !report_.cancelled;
}

bool DataSetRun::GoOn() {
  if (!in_hand_ && next_ == found_.size() && held_tried_ == held_.size()) return false;
  if (setup_.cancel->load()) {
    report_.cancelled = true;
    return false;
  }
  return true;
}

void DataSetRun::Turn() {
  if (in_hand_) {
    GoOnInHand();
  } else if (next_ < found_.size()) {
    ConvertNext();
  } else {
    ConvertHeld(held_[held_tried_++]);
  }
}

std::unique_ptr<Work> DataSetRun::NewWork(uint32_t index) const {
  auto w = std::make_unique<Work>();
  w->result.dir = found_[index];
  w->index = index;
  w->folder = identities_[index];
  return w;
}

void DataSetRun::ConvertNext() {
  std::unique_ptr<Work> w = NewWork(static_cast<uint32_t>(next_++));
  // A data set in the masters' own folder, however its name is spelt,
  // needs no waiting: what it removes there as leftovers is only what its
  // own outputs leave, never a master's temporary file.
  if (!committing_) {
    Announce(*w);
    Convert(w.get());
    Place(std::move(w));
    return;
  }
  // Converted while the data set before it commits; it is announced, and
  // its conversion stands, only once that commit is over and the run goes
  // on.
  Convert(w.get());
  in_hand_stands_ = EndCommit();
  in_hand_ = std::move(w);
}

void DataSetRun::GoOnInHand() {
  std::unique_ptr<Work> w = std::move(in_hand_);
  Announce(*w);
  if (!in_hand_stands_ || !ctx_->registry->masters().StillAsRead()) {
    // Converted on insertions that never reached the disk, or on a master
    // another program saved since: done again from the masters as they
    // stand, as if it had started only now.
    Abandon(w.get());
    w->result = DataSetResult{};
    w->result.dir = found_[w->index];
    Convert(w.get());
  }
  Place(std::move(w));
}

void DataSetRun::ConvertHeld(uint32_t index) {
  EndCommit();  // the tries again come after every other commit
  std::unique_ptr<Work> w = NewWork(index);
  Convert(w.get());
  // Still another run's: passed over, and the run must not say that it
  // converted everything. The next run converts it, if that one does not.
  if (w->held) ++report_.busy;
  if (w->commit) Seal(w.get());
  FinishHere(w.get());
}

void DataSetRun::Place(std::unique_ptr<Work> w) {
  if (w->held) {
    // Two runs that open a folder at the same moment may each see the
    // other's lock and both keep off: it is tried again once the rest is
    // done, and reported only then.
    held_.push_back(w->index);
    return;
  }
  if (w->commit) Seal(w.get());
  if (!w->commit || !setup_.overlap_commits || w->index + 1 == found_.size()) {
    FinishHere(w.get());
    return;
  }
  if (!committer_.Start(setup_.threads, [work = w.get()] { Commit(work); })) {
    FinishHere(w.get());  // no thread to be had: committed here, as without overlap
    return;
  }
  committing_ = std::move(w);
}

void DataSetRun::End() {
  EndCommit();
  // Converted beside the commit just ended, when a cancel came before it
  // was announced: the data set in hand was the one committed.
  if (in_hand_) {
    Abandon(in_hand_.get());
    in_hand_.reset();
  }
  RevokeLostCodes();
  for (const MasterStore::OwnLine& c : ctx_->registry->masters().OwnLines()) {
    report_.added_words.push_back({c.master, CodeText(c.kind, c.code), c.word});
  }
  report_.text = ResultText(report_);
}

void DataSetRun::Convert(Work* w) {
  w->status = Status::Ok();
  w->commit = false;
  w->result.passed_over = false;
  try {
    Status& s = w->status;
    FileInfo listed;
    listed.has_identity = w->folder.known;
    listed.device = w->folder.device;
    listed.file_id = w->folder.file_id;
    FileSystem* const drive = root_folder_ ? root_folder_.get() : ctx_->fs;
    s = DataSet::Open(drive, root_, w->result.dir, &w->ds, &listed);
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
  w->band_codes = ctx_->registry->TakeHeldCodes();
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

void DataSetRun::Seal(Work* w) {
  w->masters = ctx_->registry->masters().Seal();
  w->ds->JoinCommit(w->masters.get());
  const RunRecording* rec = setup_.recording;
  if (rec == nullptr) return;
  if (!rec->problem.ok()) {
    w->record = RefusedRecord(rec->problem);
  } else {
    std::vector<InsertedLine> lines;
    for (const MasterCommit::InsertedLine& l : w->masters->inserted()) {
      lines.push_back({l.master, l.kind, l.code, l.line, l.line_end_added});
    }
    std::vector<HeldCode> codes;
    for (const OwnCode& c : w->band_codes) codes.push_back({c.kind, c.code});
    // Kept by its absolute path: an undo may run from another folder.
    std::string dir = w->result.dir;
    if (dir.compare(0, root_.size(), root_) == 0)
      dir = rec->absolute_root + dir.substr(root_.size());
    w->record = rec->store->Recorder(w->index, std::move(dir), std::move(lines), std::move(codes));
  }
  w->ds->set_record(w->record.get());
}

void DataSetRun::Commit(Work* w) {
  try {
    w->status = w->ds->Commit(&w->result.written);
  } catch (const std::bad_alloc&) {
    w->status = OutOfMemory(w->result.dir);
  }
  // What did not move goes with the data set.
  w->result.warnings = std::move(*w->ds->warnings());
  w->ds.reset();
}

bool DataSetRun::Settle(Work* w) {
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

void DataSetRun::Abandon(Work* w) {
  w->ds.reset();
  ctx_->registry->masters().Drop();
}

void DataSetRun::FinishHere(Work* w) {
  if (w->commit) Commit(w);
  Settle(w);
  Report(w);
}

bool DataSetRun::EndCommit() {
  if (!committing_) return true;
  committer_.Wait();
  const bool stands = Settle(committing_.get());
  Report(committing_.get());
  committing_.reset();
  return stands;
}

void DataSetRun::Announce(const Work& w) {
  ++progress_.index;
  progress_.dir = w.result.dir;
  if (callbacks_.progress) callbacks_.progress(progress_);
}

void DataSetRun::Report(Work* w) {
  if (w->result.converted && !w->used.empty()) holders_.Add(w->index, w->used);
  if (callbacks_.result) callbacks_.result(w->result);
  if (w->result.converted) {
    ++report_.converted;
  } else if (w->result.passed_over) {
    ++report_.passed_over;
  } else {
    report_.failures.push_back(std::move(w->result));
  }
}

void DataSetRun::RevokeLostCodes() {
  // Another program may have saved a master over this run's lines: every
  // code given out must still name its word before the run says so.
  Status s = ctx_->registry->masters().Audit(&report_.warnings);
  if (!s.ok()) {
    report_.warnings.push_back(
        {s.file(), "変換の最後に土質名マスタを確かめられませんでした（" + s.reason() + "）"});
  }
  std::vector<bool> revoked(found_.size(), false);
  for (const LostCode& lost : ctx_->registry->masters().TakeLost()) {
    auto it = holders_.by_code.find({lost.code.kind, lost.code.code});
    if (it == holders_.by_code.end()) continue;
    for (uint32_t index : it->second) {
      if (revoked[index]) continue;
      revoked[index] = true;
      DataSetResult r;
      r.dir = found_[index];
      r.revoked = true;
      r.error = master_messages::CodeLost(lost.master, CodeText(lost.code.kind, lost.code.code),
                                          lost.code.word, lost.now);
      if (callbacks_.result) callbacks_.result(r);
      --report_.converted;
      ++report_.revoked;
      report_.failures.push_back(std::move(r));
    }
  }
}

}  // namespace

RunReport ConvertAll(const RunSetup& setup, const std::string& root,
                     const RunCallbacks& callbacks) {
  return DataSetRun(setup, root, callbacks).Go();
}

}  // namespace ver4
