// The main window's behaviour, apart from the calls that draw it: the
// presenter holds the state of the window (DriveInvalid, MessageShown, the
// text of Label3, the run in progress) and drives a view through the narrow
// MainWindowView interface. The Win32 view (win32/) renders it; tests use a
// fake view.
//
// Threads: every On* call and every task posted to the view runs on the
// window's thread. The conversion runs on a thread of its own (the view's
// RunInBackground) and reports back only through PostToUi.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/converter.h"
#include "app/undo.h"
#include "gui/details_list.h"
#include "platform/drives.h"
#include "platform/file_system.h"

namespace ver4 {

inline constexpr char kWindowCaption[] = "Ｖｅｒ４ -> 旧Ｖｅｒ 変換プログラム";
inline constexpr char kDriveInvalidMessage[] = "指定されたドライブは正しくありません。";
inline constexpr char kPickFolderEntry[] = "フォルダを選択...";
inline constexpr char kClosingText[] =
    "終了します。処理中のデータの変換が終わるまでお待ちください。";
// Closing while the drive is being looked through: no data set is in hand,
// the search is what stops.
inline constexpr char kClosingScanText[] =
    "終了します。フォルダの検索を止めています。しばらくお待ちください。";
// 中止 pressed during a run: as when closing, the data set in hand (or the
// search) ends first, so that nothing is left half written.
inline constexpr char kStoppingText[] =
    "中止します。処理中のデータの変換が終わるまでお待ちください。";
inline constexpr char kStoppingScanText[] =
    "中止します。フォルダの検索を止めています。しばらくお待ちください。";
inline constexpr char kUndoingText[] = "元に戻しています。しばらくお待ちください。";
inline constexpr char kClosingUndoText[] = "終了します。元に戻し終わるまでお待ちください。";

// What the progress bar shows, and the two lines under it.
struct ProgressState {
  bool scanning = true;  // while the total is unknown
  size_t done = 0;       // folders looked at, or data sets done
  size_t total = 0;      // data sets found (0 while scanning)
  std::string count;     // "123 / 2,000 件　残り約 3 分"
  std::string folder;    // the folder or data set in hand
};

// "2,000": a count with a comma between thousands.
std::string GroupedCount(size_t n);
// The estimate of the time left, as shown after the count ("残り約 3 分").
std::string RemainingText(double seconds);

// How wide the open drive list is, in pixels: as wide as its longest entry
// needs (`wanted`), never narrower than its box, and never past the right
// edge of the screen's work area (a list opens from the box's left edge,
// and a long folder entry would otherwise run off the screen; the entries
// that do not fit then lose their middle).
int DroppedListWidth(int wanted, int box_left, int box_width, int work_right);

class MainWindowView {
 public:
  enum class Icon { kNone, kExclamation };
  // What Command1 is: the run button "実  行" (kRun), or during a run the
  // button that stops it, "中  止" (kStop; a press comes as OnRunClick),
  // disabled once the stop has been asked for (kStopping).
  enum class RunButton { kRun, kStop, kStopping };
  // The controls that can hold the keyboard focus.
  enum class Control { kNone, kDrive, kRun, kExit, kDetails };

  virtual ~MainWindowView() = default;
  // The caption of Label3.
  virtual void SetLabel(const std::string& text) = 0;
  // A modal message box with an OK button.
  virtual void ShowMessage(const std::string& text, Icon icon) = 0;
  // The entries of Drive2 and the one shown as chosen.
  virtual void SetDriveEntries(const std::vector<std::string>& entries, size_t selected) = 0;
  // Drive2 and the details button: what must not change during a run.
  // Command2 is never disabled: the window can always be closed.
  virtual void SetControlsEnabled(bool enabled) = 0;
  virtual void SetRunButton(RunButton state) = 0;
  virtual void SetBusyPointer(bool busy) = 0;
  // The progress bar and its two lines of text.
  virtual void ShowProgress(const ProgressState& progress) = 0;
  virtual void HideProgress() = 0;
  // The button beside the message frame that opens the failure details.
  virtual void ShowFailuresButton(bool shown) = 0;
  // The button beside it that puts back the last run ("元に戻す...").
  virtual void ShowUndoButton(bool shown) = 0;
  // A modal question answered はい (true) or いいえ.
  virtual bool Confirm(const std::string& text) = 0;
  // The modal dialog that lists what went wrong; the presenter keeps the
  // list (and sorts it) while the dialog is open.
  virtual void ShowFailureDetails(DetailsList* list, const std::string& run_log) = 0;
  // The control that has the keyboard focus (kNone for none of them), and
  // the one to give it.
  virtual Control FocusedControl() = 0;
  virtual void FocusControl(Control control) = 0;
  // The system's folder picker; false when the user cancels.
  virtual bool PickFolder(std::string* folder) = 0;
  // Ends the window, and so the program.
  virtual void Close() = 0;
  // Runs `work` on a thread of its own. An error when the system gives no
  // thread: the work has not run.
  virtual Status RunInBackground(std::function<void()> work) = 0;
  virtual void PostToUi(std::function<void()> task) = 0;
};

class MainWindowPresenter {
 public:
  // Seconds on a clock that never goes back; the estimate of the time left
  // is measured with it.
  using Clock = std::function<double()>;

  // REQUIRES: view, converter, drives and fs outlive this object.
  MainWindowPresenter(MainWindowView* view, Converter* converter, Drives* drives, FileSystem* fs);
  // For tests: a clock of their own instead of the steady clock.
  void set_clock(Clock clock) { clock_ = std::move(clock); }

  // Start-up (Form_Load). `folder` (may be empty) is a folder given on the
  // command line or dropped on the program: listed first and chosen. False
  // when the current release's setting is missing: the message has been
  // shown and the program must end without showing the window.
  bool Start(const std::string& folder);

  // Drive2's change: entry `index` chosen ("フォルダを選択..." opens the
  // picker).
  void OnDriveChange(size_t index);
  // Command1's Click: starts a run, or during a run (as "中  止") stops it
  // after the data set in hand; a run that waits for another run on the
  // masters' folder ends at once.
  void OnRunClick();
  // The mouse moved over the free surface of Picture1 (not over the frames,
  // the label or the buttons): the result text goes, and the details
  // button with it.
  void OnSurfaceMouseMove();
  // Command2, or the window's close box: true when the window may close at
  // once. During a run the data set in hand finishes first, then the window
  // closes by itself.
  bool OnCloseRequest();
  // The failure details button.
  void OnFailuresClick();
  // The undo button: asks, naming the data sets, then puts back the last
  // run that converted something, on a thread of its own with the
  // progress line, and shows the result as a run's.
  void OnUndoClick();
  // The run the undo button puts back; empty when it is not shown.
  const std::string& undo_run_id() const { return undo_run_id_; }

  bool DriveInvalid() const { return DriveInvalid_; }
  bool MessageShown() const { return MessageShown_; }
  const std::string& label() const { return label_; }
  bool running() const { return running_; }
  // 中止 has been pressed, or the window closed, during the run in hand.
  bool stopping() const { return stop_requested_ || close_pending_; }
  // The run waits for another run on the masters' folder; it starts by
  // itself once that run ends.
  bool waiting() const { return waiting_; }
  // The drive or folder a run scans.
  std::string selected_root() const;
  // What the failure details dialog lists after the last run.
  const DetailsList& details() const { return details_; }
  // The details as a CSV file at `path` (the dialog's "保存...").
  Status SaveDetails(const std::string& path) const { return details_.SaveCsv(fs_, path); }

 private:
  struct Entry {
    std::string root;
    std::string label;
  };

  void SetLabel(const std::string& text);
  // After a run or an undo: shows the undo button as it now stands, then
  // closes the window when a close waited for the work (false), or gives
  // the controls back (true).
  bool BackToIdle();
  void ShowEntries();
  void ChooseEntry(size_t index);
  // The entry whose root is `folder`, a drive's root in any spelling, or
  // entries_.size().
  size_t EntryOfRoot(const std::string& folder) const;
  void OnProgress(const RunProgress& p);
  void OnRunFinished(const RunReport& report, std::vector<DetailRow> warnings);
  void OnWaiting();
  // The wait (if any) is over: the run goes on, or has ended.
  void EndWaiting();
  // 中止 during a run.
  void Stop();
  void OnUndoFinished(const UndoReport& report);

  MainWindowView* view_;
  Converter* converter_;
  Drives* drives_;
  FileSystem* fs_;
  Clock clock_;
  std::vector<Entry> entries_;  // Drive2 without its last entry, the picker
  size_t selected_ = 0;
  bool DriveInvalid_ = false;
  bool MessageShown_ = false;
  std::string label_;
  bool running_ = false;
  bool waiting_ = false;
  bool close_pending_ = false;
  bool stop_requested_ = false;
  bool undoing_ = false;  // the background work is an undo, which cannot stop
  std::string undo_run_id_;
  size_t undo_count_ = 0;        // data sets that run converted
  bool scanning_ = false;        // the run is still looking for data sets
  double converting_since_ = 0;  // clock_ when the first data set began
  MainWindowView::Control focus_before_run_ = MainWindowView::Control::kNone;
  DetailsList details_;
};

}  // namespace ver4
