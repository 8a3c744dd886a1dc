#include "gui/main_window.h"

#include <memory>
#include <utility>

namespace ver4 {

namespace {

// A drive of thousands of folders must not flood the window with progress
// messages: the scan is shown every so many folders.
constexpr size_t kScanProgressEvery = 32;
// The details list at most this many warnings; the run log has them all.
constexpr size_t kMaxWarningsShown = 500;

}  // namespace

MainWindowPresenter::MainWindowPresenter(MainWindowView* view, Converter* converter,
                                         Drives* drives)
    : view_(view), converter_(converter), drives_(drives) {}

bool MainWindowPresenter::Start(const std::string& folder) {
  if (!converter_->StartUp()) {
    view_->ShowMessage(kNoVuzureMessage, MainWindowView::Icon::kNone);
    return false;
  }
  MessageShown_ = false;
  DriveInvalid_ = false;
  SetLabel("");

  entries_.clear();
  if (!folder.empty()) entries_.push_back({folder, folder});
  const std::string current = drives_->Current();
  selected_ = 0;
  for (const DriveInfo& d : drives_->List()) {
    if (folder.empty() && d.root == current) selected_ = entries_.size();
    entries_.push_back({d.root, d.label});
  }
  // A folder given at start is where the user means to work.
  if (!folder.empty()) DriveInvalid_ = !drives_->MakeCurrent(folder).ok();
  ShowEntries();
  view_->ShowFailuresButton(false);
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
    return;
  }
  size_t found = entries_.size();
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].root == folder) found = i;
  }
  if (found == entries_.size()) {
    entries_.insert(entries_.begin(), {folder, folder});
    found = 0;
  }
  ChooseEntry(found);
  ShowEntries();
}

void MainWindowPresenter::OnRunClick() {
  if (running_) return;
  if (DriveInvalid_) {
    view_->ShowMessage(kDriveInvalidMessage, MainWindowView::Icon::kExclamation);
    return;
  }
  SetLabel(kProgressText);
  view_->SetBusyPointer(true);
  MessageShown_ = true;
  running_ = true;
  failure_details_.clear();
  view_->SetControlsEnabled(false);
  view_->ShowFailuresButton(false);
  view_->ShowProgress(true, 0, 0);

  const std::string root = selected_root();
  view_->RunInBackground([this, root] {
    // This thread's own: handed to the window's thread when the run ends.
    auto warnings = std::make_shared<std::vector<std::string>>();
    size_t scanned = 0;
    RunCallbacks callbacks;
    callbacks.progress = [&](const RunProgress& p) {
      if (p.phase == RunProgress::Phase::kScanning && scanned++ % kScanProgressEvery != 0) return;
      RunProgress copy = p;
      copy.index = p.phase == RunProgress::Phase::kScanning ? scanned : p.index;
      view_->PostToUi([this, copy] { OnProgress(copy); });
    };
    callbacks.result = [&](const DataSetResult& r) {
      for (const Warning& w : r.warnings) {
        warnings->push_back(DisplayPath(r.dir) + ": " + w.ToString());
      }
    };
    auto report = std::make_shared<RunReport>(converter_->Run(root, callbacks));
    view_->PostToUi([this, report, warnings] { OnRunFinished(*report, *warnings); });
  });
}

void MainWindowPresenter::OnProgress(const RunProgress& p) {
  if (!running_) return;
  if (p.phase == RunProgress::Phase::kScanning) {
    view_->ShowProgress(true, p.index, 0);
  } else {
    // The data set now in hand is not done yet.
    view_->ShowProgress(false, p.index - 1, p.total);
  }
}

void MainWindowPresenter::OnRunFinished(const RunReport& report,
                                        const std::vector<std::string>& warnings) {
  running_ = false;
  view_->HideProgress();
  view_->SetBusyPointer(false);
  SetLabel(report.text);
  // What went wrong, or only differently, is one click away.
  const std::vector<Warning>& startup = converter_->startup_warnings();
  if (!report.complete() || !startup.empty() || !report.warnings.empty() || !warnings.empty()) {
    failure_details_ = FailureDetailsText(startup, report, warnings, converter_->run_log());
    view_->ShowFailuresButton(true);
  }
  if (close_pending_) {
    view_->Close();
    return;
  }
  view_->SetControlsEnabled(true);
}

void MainWindowPresenter::OnSurfaceMouseMove() {
  if (!MessageShown_) return;
  SetLabel("");
  MessageShown_ = false;
}

bool MainWindowPresenter::OnCloseRequest() {
  if (!running_) return true;
  if (!close_pending_) {
    close_pending_ = true;
    converter_->RequestCancel();
    SetLabel(kClosingText);
  }
  return false;
}

void MainWindowPresenter::OnFailuresClick() {
  if (!failure_details_.empty()) view_->ShowFailureDetails(failure_details_);
}

std::string FailureDetailsText(const std::vector<Warning>& startup_warnings,
                               const RunReport& report, const std::vector<std::string>& warnings,
                               const std::string& run_log) {
  std::string text;
  if (!report.error.ok()) {
    text += "変換を始められませんでした:\r\n  " + report.error.ToString() + "\r\n\r\n";
  }
  if (!report.failures.empty()) {
    text += "変換できなかったデータ（" + std::to_string(report.failures.size()) + " 件）:\r\n";
    for (const DataSetResult& d : report.failures) {
      text += "  フォルダ: " + DisplayPath(d.dir) + "\r\n";
      text += "  ファイル: " + d.error.file() + "\r\n";
      text += "  理由: " + d.error.reason() + "\r\n\r\n";
    }
  }
  std::vector<std::string> all;
  for (const Warning& w : startup_warnings) all.push_back(w.ToString());
  for (const Warning& w : report.warnings) all.push_back(w.ToString());
  all.insert(all.end(), warnings.begin(), warnings.end());
  if (!all.empty()) {
    text += "警告（" + std::to_string(all.size()) + " 件）:\r\n";
    for (size_t i = 0; i < all.size() && i < kMaxWarningsShown; ++i) text += "  " + all[i] + "\r\n";
    if (all.size() > kMaxWarningsShown) {
      text += "  ほか " + std::to_string(all.size() - kMaxWarningsShown) + " 件\r\n";
    }
    text += "\r\n";
  }
  if (!run_log.empty()) text += "実行記録: " + run_log + "\r\n";
  return text;
}

}  // namespace ver4
