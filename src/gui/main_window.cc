#include "gui/main_window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>

#include "platform/path.h"

namespace ver4 {

namespace {

// A drive of thousands of folders must not flood the window with progress
// messages: the scan is shown every so many folders.
constexpr size_t kScanProgressEvery = 32;
// The time left is estimated once this many data sets are done: the first
// ones alone say little about the rest.
constexpr size_t kEstimateAfter = 5;

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One key for every spelling of a drive's root: a letter and a colon, with
// or without separators after it, the letter in either case. Any other
// text is its own key ("/" included).
std::string RootKey(const std::string& root) {
  std::string key(TrimTrailingSeparators(root, IsWindowsPathSeparator));
  if (key.empty()) key = root.substr(0, 1);  // "/" is a root of its own
  if (key.size() == 2 && key[1] == ':' && key[0] >= 'a' && key[0] <= 'z') {
    key[0] = static_cast<char>(key[0] - 'a' + 'A');
  }
  return key;
}

}  // namespace

std::string GroupedCount(size_t n) {
  std::string digits = std::to_string(n);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string RemainingText(double seconds) {
  if (seconds < 60) return "残り 1 分未満";
  const long minutes = static_cast<long>(std::ceil(seconds / 60));
  if (minutes < 90) return "残り約 " + std::to_string(minutes) + " 分";
  return "残り約 " + std::to_string(minutes / 60) + " 時間 " + std::to_string(minutes % 60) + " 分";
}

int DroppedListWidth(int wanted, int box_left, int box_width, int work_right) {
  return std::max(box_width, std::min(wanted, work_right - box_left));
}

MainWindowPresenter::MainWindowPresenter(MainWindowView* view, Converter* converter, Drives* drives,
                                         FileSystem* fs)
    : view_(view), converter_(converter), drives_(drives), fs_(fs), clock_(SteadySeconds) {}

bool MainWindowPresenter::Start(const std::string& folder) {
  if (!converter_->StartUp()) {
    view_->ShowMessage(kNoVuzureMessage, MainWindowView::Icon::kNone);
    return false;
  }
  MessageShown_ = false;
  DriveInvalid_ = false;
  SetLabel("");

  entries_.clear();
  const std::string current = drives_->Current();
  selected_ = 0;
  for (const DriveInfo& d : drives_->List()) {
    if (folder.empty() && d.root == current) selected_ = entries_.size();
    entries_.push_back({d.root, d.label});
  }
  if (!folder.empty()) {
    // A folder given at start is where the user means to work; a drive's
    // root is that drive's own entry, not a second one.
    selected_ = EntryOfRoot(folder);
    if (selected_ == entries_.size()) {
      entries_.insert(entries_.begin(), {folder, folder});
      selected_ = 0;
    }
    DriveInvalid_ = !drives_->MakeCurrent(entries_[selected_].root).ok();
  }
  ShowEntries();
  view_->ShowFailuresButton(false);
  view_->ShowUndoButton(false);
  view_->HideProgress();
  return true;
}

std::string MainWindowPresenter::selected_root() const {
  return selected_ < entries_.size() ? entries_[selected_].root : "";
}

void MainWindowPresenter::SetLabel(const std::string& text) {
  label_ = text;
  view_->SetLabel(text);
}

void MainWindowPresenter::ShowEntries() {
  std::vector<std::string> labels;
  labels.reserve(entries_.size() + 1);
  for (const Entry& e : entries_) labels.push_back(e.label);
  labels.push_back(kPickFolderEntry);
  view_->SetDriveEntries(labels, selected_);
}

size_t MainWindowPresenter::EntryOfRoot(const std::string& folder) const {
  const std::string key = RootKey(folder);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].root == folder || RootKey(entries_[i].root) == key) return i;
  }
  return entries_.size();
}

void MainWindowPresenter::ChooseEntry(size_t index) {
  selected_ = index;
  DriveInvalid_ = false;
  if (!drives_->MakeCurrent(entries_[index].root).ok()) DriveInvalid_ = true;
}

void MainWindowPresenter::OnDriveChange(size_t index) {
  if (running_) return;
  if (index < entries_.size()) {
    ChooseEntry(index);
    return;
  }
  std::string folder;
  if (!view_->PickFolder(&folder) || folder.empty()) {
    ShowEntries();  // back to what was chosen before
    view_->FocusControl(MainWindowView::Control::kDrive);
    return;
  }
  size_t found = EntryOfRoot(folder);
  if (found == entries_.size()) {
    entries_.insert(entries_.begin(), {folder, folder});
    found = 0;
  }
  ChooseEntry(found);
  ShowEntries();
  view_->FocusControl(MainWindowView::Control::kDrive);
}

void MainWindowPresenter::OnRunClick() {
  if (undoing_) return;  // an undo runs to its end
  if (running_) {
    Stop();
    return;
  }
  if (DriveInvalid_) {
    view_->ShowMessage(kDriveInvalidMessage, MainWindowView::Icon::kExclamation);
    // The drive is what the user must change.
    view_->FocusControl(MainWindowView::Control::kDrive);
    return;
  }
  SetLabel(kProgressText);
  view_->SetBusyPointer(true);
  MessageShown_ = true;
  running_ = true;
  scanning_ = true;
  stop_requested_ = false;
  details_ = DetailsList();
  // Disabling the drive list takes the focus from it: the focus goes back
  // to the control that had it when the run ends.
  focus_before_run_ = view_->FocusedControl();
  view_->SetControlsEnabled(false);
  view_->SetRunButton(MainWindowView::RunButton::kStop);
  view_->ShowFailuresButton(false);
  view_->ShowUndoButton(false);
  ProgressState start;
  start.count = "フォルダを調べています";
  start.folder = DisplayPath(selected_root());
  view_->ShowProgress(start);

  const std::string root = selected_root();
  Status started = view_->RunInBackground([this, root] {
    // This thread's own: handed to the window's thread when the run ends.
    auto warnings = std::make_shared<std::vector<DetailRow>>();
    size_t scanned = 0;
    RunCallbacks callbacks;
    callbacks.progress = [&](const RunProgress& p) {
      if (p.phase == RunProgress::Phase::kScanning && scanned++ % kScanProgressEvery != 0) return;
      RunProgress copy = p;
      copy.index = p.phase == RunProgress::Phase::kScanning ? scanned : p.index;
      view_->PostToUi([this, copy] { OnProgress(copy); });
    };
    callbacks.waiting = [this](const std::string&) { view_->PostToUi([this] { OnWaiting(); }); };
    callbacks.result = [&](const DataSetResult& r) {
      for (const Warning& w : r.warnings) {
        warnings->push_back({DetailRow::Kind::kWarning, DisplayPath(r.dir), w.file, w.message});
      }
    };
    auto report = std::make_shared<RunReport>(converter_->Run(root, callbacks));
    view_->PostToUi([this, report, warnings] { OnRunFinished(*report, std::move(*warnings)); });
  });
  if (!started.ok()) {
    // A run on the window's own thread would freeze the window, with no way
    // to close it or to stop a wait for another run: the run ends before it
    // began, and says why.
    RunReport report;
    report.error =
        Status::IoError(started.file(), "変換を始められませんでした（" + started.reason() +
                                            "）。ほかのプログラムを終了してから、"
                                            "もう一度実行してください");
    report.text = ResultText(report);
    OnRunFinished(report, {});
  }
}

void MainWindowPresenter::OnWaiting() {
  if (!running_ || stopping()) return;
  waiting_ = true;
  // Nothing is being looked at while the run waits: a running bar would say
  // otherwise.
  view_->HideProgress();
  // Enter cancels the wait.
  view_->FocusControl(MainWindowView::Control::kRun);
  SetLabel(kWaitingText);
}

void MainWindowPresenter::EndWaiting() { waiting_ = false; }

void MainWindowPresenter::Stop() {
  if (stopping()) return;
  stop_requested_ = true;
  converter_->RequestCancel();
  view_->SetRunButton(MainWindowView::RunButton::kStopping);
  if (waiting_) {
    // Nothing has been touched yet: the run ends at once, converting nothing.
    EndWaiting();
    return;
  }
  // What is waited for: the search of the drive, or the data set in hand.
  SetLabel(scanning_ ? kStoppingScanText : kStoppingText);
}

void MainWindowPresenter::OnProgress(const RunProgress& p) {
  if (!running_) return;
  if (waiting_) {
    // The other run has ended: this one has started by itself.
    EndWaiting();
    SetLabel(kProgressText);
  }
  ProgressState s;
  s.folder = DisplayPath(p.dir);
  if (p.phase == RunProgress::Phase::kScanning) {
    s.done = p.index;
    s.count = "フォルダを調べています（" + GroupedCount(p.index) + " フォルダ）";
    view_->ShowProgress(s);
    return;
  }
  const double now = clock_();
  if (scanning_) {
    scanning_ = false;
    converting_since_ = now;
    // Asked to stop or to close while the search was ending: this data set
    // had begun and is finished first.
    if (close_pending_) {
      SetLabel(kClosingText);
    } else if (stop_requested_) {
      SetLabel(kStoppingText);
    }
  }
  s.scanning = false;
  s.done = p.index - 1;  // the data set now in hand is not done yet
  s.total = p.total;
  s.count = GroupedCount(p.index) + " / " + GroupedCount(p.total) + " 件";
  if (s.done >= kEstimateAfter && now > converting_since_) {
    const double per_data_set = (now - converting_since_) / static_cast<double>(s.done);
    s.count += "　" + RemainingText(per_data_set * static_cast<double>(p.total - s.done));
  }
  view_->ShowProgress(s);
}

void MainWindowPresenter::OnRunFinished(const RunReport& report, std::vector<DetailRow> warnings) {
  running_ = false;
  scanning_ = false;
  stop_requested_ = false;
  EndWaiting();
  view_->HideProgress();
  view_->SetBusyPointer(false);
  SetLabel(report.text);
  // What went wrong, or only differently, is one click away.
  details_ = DetailsList::FromRun(converter_->startup_warnings(), report, std::move(warnings));
  const bool details = !details_.empty();
  view_->ShowFailuresButton(details);
  // A run that converted something can be taken back; one that did not
  // leaves nothing to undo.
  undo_run_id_ = report.converted > 0 ? report.run_id : "";
  undo_count_ = report.converted;
  if (!BackToIdle()) return;
  // The control that had the focus has it again; the details button only
  // when it is still there.
  MainWindowView::Control focus = focus_before_run_;
  if (focus == MainWindowView::Control::kNone ||
      (focus == MainWindowView::Control::kDetails && !details)) {
    focus = MainWindowView::Control::kRun;
  }
  view_->FocusControl(focus);
}

void MainWindowPresenter::OnSurfaceMouseMove() {
  // The user must see why nothing happens while the run waits, and what a
  // stop or a close is waiting for.
  if (!MessageShown_ || waiting_ || stopping()) return;
  SetLabel("");
  MessageShown_ = false;
  // The button belongs to the result it stood beside.
  view_->ShowFailuresButton(false);
}

bool MainWindowPresenter::OnCloseRequest() {
  if (!running_) return true;
  if (!close_pending_) {
    close_pending_ = true;
    EndWaiting();
    converter_->RequestCancel();
    view_->SetRunButton(MainWindowView::RunButton::kStopping);
    // What is waited for: the search of the drive, the data set in hand,
    // or the undo, which ends by itself.
    SetLabel(undoing_ ? kClosingUndoText : scanning_ ? kClosingScanText : kClosingText);
  }
  return false;
}

void MainWindowPresenter::OnUndoClick() {
  if (running_ || undo_run_id_.empty()) return;
  const std::string question =
      "前回の変換（実行 ID " + undo_run_id_ + "）で変換した " + GroupedCount(undo_count_) +
      " 件のデータを、変換する前に戻します。\n"
      "書き出したファイルを削除し、読み込んで削除した表題ファイルなどを元に戻します。"
      "変換した後に変更されたデータは、そのままにします。\n\nよろしいですか？";
  if (!view_->Confirm(question)) {
    view_->FocusControl(MainWindowView::Control::kRun);
    return;
  }
  running_ = true;
  undoing_ = true;
  MessageShown_ = true;
  SetLabel(kUndoingText);
  view_->SetBusyPointer(true);
  focus_before_run_ = view_->FocusedControl();
  view_->SetControlsEnabled(false);
  view_->SetRunButton(MainWindowView::RunButton::kStopping);
  view_->ShowFailuresButton(false);
  view_->ShowUndoButton(false);
  ProgressState start;
  start.scanning = false;
  start.total = undo_count_;
  start.count = "0 / " + GroupedCount(undo_count_) + " 件";
  view_->ShowProgress(start);

  const std::string id = undo_run_id_;
  Status started = view_->RunInBackground([this, id] {
    UndoOptions options;
    options.progress = [this](size_t index, size_t total, const std::string& dir) {
      view_->PostToUi([this, index, total, dir] {
        ProgressState s;
        s.scanning = false;
        s.done = index - 1;
        s.total = total;
        s.count = GroupedCount(index) + " / " + GroupedCount(total) + " 件";
        s.folder = DisplayPath(dir);
        view_->ShowProgress(s);
      });
    };
    auto report =
        std::make_shared<UndoReport>(UndoRun(converter_->file_system(), converter_->record_dir(),
                                             id, converter_->old_pat_dir(), options));
    view_->PostToUi([this, report] { OnUndoFinished(*report); });
  });
  if (!started.ok()) {
    UndoReport report;
    report.error =
        Status::IoError(started.file(), "元に戻し始められませんでした（" + started.reason() +
                                            "）。ほかのプログラムを終了してから、"
                                            "もう一度実行してください");
    report.text = report.error.ToString();
    OnUndoFinished(report);
  }
}

void MainWindowPresenter::OnUndoFinished(const UndoReport& report) {
  running_ = false;
  undoing_ = false;
  view_->HideProgress();
  view_->SetBusyPointer(false);
  SetLabel(report.text);
  // What stayed as it was, and why, is one click away as after a run.
  details_ = DetailsList();
  if (!report.error.ok()) {
    details_.Add({DetailRow::Kind::kFailure, "", report.error.file(), report.error.reason()});
  }
  for (const UndoDataSet& d : report.data_sets) {
    if (!d.put_back && !d.already) {
      details_.Add(
          {DetailRow::Kind::kFailure, DisplayPath(d.dir), d.reason.file(), d.reason.reason()});
    }
    for (const Warning& w : d.warnings) {
      details_.Add({DetailRow::Kind::kWarning, DisplayPath(d.dir), w.file, w.message});
    }
  }
  for (const UndoLine& l : report.lines) {
    if (!l.taken_out)
      details_.Add({DetailRow::Kind::kWarning, "", l.master, l.code + "　" + l.why});
  }
  view_->ShowFailuresButton(!details_.empty());
  // Put back whole, the run is done with; with data sets left, the user
  // may set them right and undo the rest.
  if (report.error.ok() && report.left == 0) undo_run_id_.clear();
  if (BackToIdle()) view_->FocusControl(MainWindowView::Control::kRun);
}

bool MainWindowPresenter::BackToIdle() {
  view_->ShowUndoButton(!undo_run_id_.empty());
  if (close_pending_) {
    view_->Close();
    return false;
  }
  view_->SetRunButton(MainWindowView::RunButton::kRun);
  view_->SetControlsEnabled(true);
  return true;
}

void MainWindowPresenter::OnFailuresClick() {
  if (details_.empty()) return;
  view_->ShowFailureDetails(&details_, converter_->run_log());
  view_->FocusControl(MainWindowView::Control::kDetails);
}

}  // namespace ver4
