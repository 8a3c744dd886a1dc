// The one face of the core that every front end uses: start-up, the list of
// data sets that a run would convert, and the run itself.
//
//   Converter c(RealFileSystem(), settings_dir);
//   if (!c.StartUp()) { show kNoVuzureMessage; end }
//   RunReport r = c.Run(root, {.progress = ..., .result = ...});
//   show r.text
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/path.h"  // DisplayPath, with which front ends show a data set's folder
#include "platform/status.h"
#include "platform/thread_starter.h"

namespace ver4 {

// What the conversion of a run shares (settings, masters); the front ends
// never see inside it.
struct ConvertContext;
// What a run takes from its converter; seen inside app/ only.
struct RunSetup;
struct RunRecording;
class RunLog;

// The texts the user sees.
inline constexpr char kNoVuzureMessage[] = " VUZURE の設定がありません.";
inline constexpr char kProgressText[] = "只今変換中！　しばらくお待ちください。";
inline constexpr char kConvertedText[] = "変換が正常に終了しました。";
inline constexpr char kNothingText[] = "変換データがありませんでした。";
inline constexpr char kWaitingText[] = "ほかの変換が終わるのを待っています";

// The lock file in the masters' folder (`OldPatDir`, joined directly): a
// run holds it from before its scan to its end, so that two runs never
// rewrite the masters at once nor convert from one scan what the other has
// converted since.
inline constexpr char kMastersLockName[] = "ver4conv.lock";

// Where a run is: the scan entering a directory, or a data set about to be
// converted.
struct RunProgress {
  enum class Phase { kScanning, kConverting };
  Phase phase = Phase::kScanning;
  std::string dir;   // directory being scanned, or data set being converted
  size_t index = 0;  // 1-based number of the data set being converted
  size_t total = 0;  // data sets found
  // Folders the scan could not look at (kConverting): a front end that
  // must say how the run ended before it returns knows them from here.
  size_t unscanned = 0;
};

// What became of one data set.
struct DataSetResult {
  std::string dir;  // `DataSetDir`: no trailing separator, "" for the POSIX root
  bool converted = false;
  // Not converted, and not failed: another live run is converting it (or
  // converted it since the scan). error says so (Busy).
  bool passed_over = false;
  // Reported converted, then found at the end of the run to hold a code
  // that another program's save of a master took away: its result comes a
  // second time, with this set, and stands in place of the first.
  bool revoked = false;
  Status error;                      // why it failed, when !converted
  std::vector<std::string> written;  // names of the files moved into place
  std::vector<Warning> warnings;
};

// A word a run added to a master (or a dry run would add).
struct AddedWord {
  std::string master;  // the master's path
  std::string code;    // as its line holds it
  std::string word;    // Shift-JIS, as its line holds it
};

struct RunCallbacks {
  std::function<void(const RunProgress&)> progress;
  // Each data set's result as soon as it is known. The report keeps only the
  // failed ones, so a front end that shows or records every data set does
  // it here.
  std::function<void(const DataSetResult&)> result;
  // Another run holds the masters' folder. Called once, with the folder,
  // when this run starts to wait for it; the run then tries again every half
  // second until it has the folder or RequestCancel is called. Without it
  // the run does not wait: it ends at once, its error Busy and naming the
  // folder.
  std::function<void(const std::string& masters_dir)> waiting;
};

struct RunReport {
  // The run could not start: the root cannot be read, (Busy) another run
  // holds the masters' folder and the run was not to wait, or the masters'
  // folder's lock file cannot be taken (masters_lock_unusable).
  Status error;
  // error names the masters' lock file: something stands there that this
  // run cannot take (another account's file, a folder, a link), which is
  // held by someone as far as the run can tell.
  bool masters_lock_unusable = false;
  // The run's own: one per folder the scan could not look at, then what
  // the end of the run found (the masters' check, a masters' folder that
  // could not be locked, the run log). Each data set's own warnings are in
  // its result; the start-up's are the converter's (startup_warnings()),
  // the same for every run.
  std::vector<Warning> warnings;
  size_t found = 0;
  size_t converted = 0;
  size_t passed_over = 0;  // data sets another live run had in hand
  // Of those, the ones it still had at the end of the run (each is tried
  // again then): not converted by either run yet, as far as this one knows.
  size_t busy = 0;
  size_t revoked = 0;              // of the failures, those converted and then revoked
  size_t unscanned = 0;            // folders below the root that could not be listed
  bool cancelled = false;          // stopped before the last data set (RequestCancel)
  bool cancelled_waiting = false;  // stopped while another run held the masters' folder
  // A dry run (Converter::set_dry_run): every count is what a run would
  // have done, and nothing was changed.
  bool dry_run = false;
  // Every warning the user is given: the start-up's, each data set's and
  // the run's own.
  size_t warned = 0;
  std::vector<DataSetResult> failures;  // the failed data sets, in run order
  // The words this run added to the masters, by master and code: the lines
  // that stand at its end.
  std::vector<AddedWord> added_words;
  std::string text;  // the one-line result for the user
  // The id under which the run's record for an undo is kept; empty when
  // none is (a dry run, recording off, no run log, or the record's folder
  // could not be made, when every data set fails instead).
  std::string run_id;

  size_t failed() const { return failures.size(); }
  // Everything under the root was looked at and every data set converted.
  bool complete() const {
    return error.ok() && failures.empty() && unscanned == 0 && busy == 0 && !cancelled;
  }
};

// The result line of a run: every data set converted, none found, some
// failed (with their number), folders that could not be looked at, data
// sets left to another run, or a run stopped by the user; the number of
// warnings, when there were any; a dry run says what a run would do.
std::string ResultText(const RunReport& report);

class Converter {
 public:
  // settings_dir: where Vuzure32.ini and Vuzure.ini are read; empty for the
  // platform's settings directory. `threads` gives the scan's pool and the
  // commits' threads; a run given fewer than it asks for (none at all, even)
  // converts the same, only later. REQUIRES: fs and threads outlive this
  // object.
  explicit Converter(FileSystem* fs, std::string settings_dir = "",
                     ThreadStarter* threads = RealThreadStarter());
  ~Converter();

  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Reads the settings and loads KonnyuTable. False when the current
  // release's setting (Vuzure32.ini) is missing: the program must not run
  // then. What could not be loaded goes into startup_warnings(). An older
  // release's folder that the setting names but that is not there is
  // settings_problem(): no run starts on it (Run gives it as its error).
  bool StartUp();
  const std::vector<Warning>& startup_warnings() const { return startup_warnings_; }
  const Status& settings_problem() const { return settings_problem_; }
  const std::string& settings_dir() const;

  // The data sets under `root` in *dirs, in the order a run converts them.
  // Nothing is changed. The report tells what a run's would before any
  // conversion: the error when the root cannot be listed, `found`, and the
  // folders that could not be looked at (`unscanned`, a warning each).
  // RequestCancel stops the listing early (`cancelled`: *dirs is not the
  // whole list); the next listing or run starts afresh.
  RunReport ListDataSets(const std::string& root, std::vector<std::string>* dirs,
                         const std::function<void(const RunProgress&)>& progress = nullptr);

  // Scans `root` and converts each unconverted data set in turn; a data set
  // that fails is reported and the run goes on. REQUIRES: StartUp() was true.
  RunReport Run(const std::string& root, const RunCallbacks& callbacks = {});

  // Every later run appends its record to the run log at `path` (see
  // RunLog); "" (the default) keeps none. Front ends pass
  // RunLog::DefaultPath.
  void set_run_log(std::string path) { run_log_ = std::move(path); }
  const std::string& run_log() const { return run_log_; }

  // Whether a run that converts keeps, beside its run log, the record
  // that lets an undo put every data set back (on by default; nothing is
  // recorded without a run log). With it on, a data set whose record
  // cannot be written fails: nothing is removed without its way back.
  void set_undo_record(bool on) { undo_record_ = on; }
  // The folder of the kept runs' records; "" without a run log.
  std::string record_dir() const;

  // The older release's folder as the start-up read it (`OldPatDir`).
  const std::string& old_pat_dir() const;
  // The file system the converter was made with.
  FileSystem* file_system() const;

  // Asks a running Run to stop before its next data set: the one in hand
  // finishes first, so none is left half written; a scan still under way
  // stops within one folder's listing. May be called from any thread; the
  // next Run starts afresh.
  void RequestCancel() { cancel_.store(true); }

  // A dry run converts every data set as a run would, with every check and
  // failure, but keeps whatever it writes, moves and removes in memory (a
  // data set's until it is done), so that nothing changes anywhere; only
  // the run log is written. StartUp then leaves no empty settings file
  // either. Its report says what a run would do (RunReport::dry_run).
  void set_dry_run(bool on) { dry_run_ = on; }
  bool dry_run() const { return dry_run_; }

  // Folders the scan lists at the same time (1: one after another; 0, the
  // default: the scan's own choice). The data sets found and their order
  // are the same for any number.
  void set_scan_threads(int n) { scan_threads_ = n; }

  // Whether a data set's commit (its flushes and moves) runs while the next
  // data set is converted (the default), or before it starts. The outputs,
  // the codes and the order of each data set's commit are the same either
  // way: a data set converted on insertions that did not reach the disk is
  // converted again. A commit that gets no thread of its own runs before the
  // next data set, as without overlap.
  void set_overlap_commits(bool on) { overlap_commits_ = on; }

 private:
  // Whether the older release's folder that the setting names is there;
  // an error naming the settings file and saying what to do when not.
  Status CheckOldPatDir();
  // What a run takes from this converter (converter_run.h).
  RunSetup Setup();
  // Starts the run's record (when recording) into *recording, its id into
  // the log.
  void BeginRecord(const std::string& root, RunLog* log, RunRecording* recording);

  const std::unique_ptr<ConvertContext> ctx_;
  ThreadStarter* const threads_;
  std::vector<Warning> startup_warnings_;
  Status settings_problem_;
  // The older release's setting as read: for the messages that name it.
  std::string old_setting_file_;
  std::string old_setting_bytes_;
  std::string run_log_;
  bool undo_record_ = true;
  std::atomic<bool> cancel_{false};
  int scan_threads_ = 0;
  bool overlap_commits_ = true;
  bool dry_run_ = false;
};

}  // namespace ver4
