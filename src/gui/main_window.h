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
#include "platform/drives.h"

namespace ver4 {

inline constexpr char kWindowCaption[] = "Ｖｅｒ４ -> 旧Ｖｅｒ 変換プログラム";
inline constexpr char kDriveInvalidMessage[] = "指定されたドライブは正しくありません。";
inline constexpr char kPickFolderEntry[] = "フォルダを選択...";
inline constexpr char kClosingText[] =
    "終了します。処理中のデータの変換が終わるまでお待ちください。";

class MainWindowView {
 public:
  enum class Icon { kNone, kExclamation };

  virtual ~MainWindowView() = default;
  // The caption of Label3.
  virtual void SetLabel(const std::string& text) = 0;
  // A modal message box with an OK button.
  virtual void ShowMessage(const std::string& text, Icon icon) = 0;
  // The entries of Drive2 and the one shown as chosen.
  virtual void SetDriveEntries(const std::vector<std::string>& entries, size_t selected) = 0;
  // Command1, Command2 and Drive2 together.
  virtual void SetControlsEnabled(bool enabled) = 0;
  virtual void SetBusyPointer(bool busy) = 0;
  // The progress bar: while scanning the total is unknown (done counts the
  // folders looked at); then data sets done of total.
  virtual void ShowProgress(bool scanning, size_t done, size_t total) = 0;
  virtual void HideProgress() = 0;
  // The button beside the message frame that opens the failure details.
  virtual void ShowFailuresButton(bool shown) = 0;
  // A dialog whose read-only, copyable text lists what went wrong.
  virtual void ShowFailureDetails(const std::string& text) = 0;
  // The system's folder picker; false when the user cancels.
  virtual bool PickFolder(std::string* folder) = 0;
  // Ends the window, and so the program.
  virtual void Close() = 0;
  virtual void RunInBackground(std::function<void()> work) = 0;
  virtual void PostToUi(std::function<void()> task) = 0;
};

class MainWindowPresenter {
 public:
  // REQUIRES: view, converter and drives outlive this object.
  MainWindowPresenter(MainWindowView* view, Converter* converter, Drives* drives);

  // Start-up (Form_Load). `folder` (may be empty) is a folder given on the
  // command line or dropped on the program: listed first and chosen. False
  // when the current release's setting is missing: the message has been
  // shown and the program must end without showing the window.
  bool Start(const std::string& folder);

  // Drive2's change: entry `index` chosen ("フォルダを選択..." opens the
  // picker).
  void OnDriveChange(size_t index);
  // Command1's Click.
  void OnRunClick();
  // The mouse moved over the free surface of Picture1 (not over the frames,
  // the label or the buttons).
  void OnSurfaceMouseMove();
  // Command2, or the window's close box: true when the window may close at
  // once. During a run the data set in hand finishes first, then the window
  // closes by itself.
  bool OnCloseRequest();
  // The failure details button.
  void OnFailuresClick();

  bool DriveInvalid() const { return DriveInvalid_; }
  bool MessageShown() const { return MessageShown_; }
  const std::string& label() const { return label_; }
  bool running() const { return running_; }
  // The drive or folder a run scans.
  std::string selected_root() const;
  // What the failure details dialog shows after the last run.
  const std::string& failure_details() const { return failure_details_; }

 private:
  struct Entry {
    std::string root;
    std::string label;
  };

  void SetLabel(const std::string& text);
  void ShowEntries();
  void ChooseEntry(size_t index);
  void OnProgress(const RunProgress& p);
  void OnRunFinished(const RunReport& report, const std::vector<std::string>& warnings);

  MainWindowView* view_;
  Converter* converter_;
  Drives* drives_;
  std::vector<Entry> entries_;  // Drive2 without its last entry, the picker
  size_t selected_ = 0;
  bool DriveInvalid_ = false;
  bool MessageShown_ = false;
  std::string label_;
  bool running_ = false;
  bool close_pending_ = false;
  std::string failure_details_;
};

// The text of the failure details: each failed data set (folder, file,
// reason), the warnings (of the start-up, of the run, then the data sets'
// `warnings`), and where the run log is.
std::string FailureDetailsText(const std::vector<Warning>& startup_warnings,
                               const RunReport& report, const std::vector<std::string>& warnings,
                               const std::string& run_log);

}  // namespace ver4
