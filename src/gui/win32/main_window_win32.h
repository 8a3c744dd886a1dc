// The main window on Windows: the Win32 view of MainWindowPresenter. Every
// control stands where its twips place it, scaled to the window's DPI
// (pixels = twips x DPI / 1440), and follows the DPI when the window moves
// to another monitor. Where a text does not fit its control at the DPI in
// use, the control grows (the message gets another line, a button gets
// wider): no text is ever cut.
//
// The keyboard works as in a dialog: Tab and Shift+Tab move through the
// controls, Enter presses the focused button or else 実行, Alt+F4 closes
// from any control, and the focus is kept across a run and a message box.
// 実行 is 中止 during a run: an Enter held down, or a double click, presses
// it once, so that a run is not stopped by the press that started it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/main_window.h"
#include "gui/win32/details_dialog_win32.h"
#include "platform/thread_starter.h"

namespace ver4 {

// Control identifiers, so that tests (and accessibility tools) find them.
enum ControlId : int {
  kIdPicture1 = 100,
  kIdFrame2,
  kIdDrive2,
  kIdFrame3,
  kIdLabel3,
  kIdCommand1,
  kIdCommand2,
  kIdProgress,
  kIdDetails,
  kIdProgressCount,   // "123 / 2,000 件" under the progress bar
  kIdProgressFolder,  // the folder in hand, under the count
  kIdUndo,            // "元に戻す...", left of the details button
};

// Where a control stands, in twips, relative to its parent.
struct TwipsRect {
  int left, top, width, height;
};
TwipsRect ControlTwips(ControlId id);
// Twips to pixels at `dpi`, rounded to the nearest pixel.
int TwipsToPixels(int twips, UINT dpi);

// The class name of the main window.
inline constexpr wchar_t kMainClass[] = L"Ver4ConvMain";

// `text` in lines that each fit `width` pixels in the font selected into
// `dc`: a line breaks after a Japanese full stop, closing bracket or
// ideographic space where it can, else between any two characters. One
// line when the whole text fits.
std::vector<std::wstring> WrapToWidth(HDC dc, const std::wstring& text, int width);
// `text` as it fits `width` pixels in the font of `dc`, its end kept: the
// middle is cut out for an ellipsis ("D:\…\追加ボーリング").
std::wstring FitKeepingEnd(HDC dc, const std::wstring& text, int width);
// The room a push button leaves on each side of its caption, in pixels.
int ButtonMargin(UINT dpi);

class Win32MainWindow : public MainWindowView {
 public:
  // dpi: 0 for the DPI of the monitor the window is on; a value for tests.
  // The run's thread comes from `threads`. REQUIRES: converter, drives and
  // threads outlive this object.
  Win32MainWindow(HINSTANCE instance, Converter* converter, Drives* drives, UINT dpi = 0,
                  ThreadStarter* threads = RealThreadStarter());
  ~Win32MainWindow() override;

  // Start-up, then the window is shown centred. False when the program must
  // end (the start-up refused).
  bool Open(const std::string& folder, int show);

  HWND hwnd() const { return hwnd_; }
  HWND control(ControlId id) const { return GetDlgItem(parent_of(id), id); }
  MainWindowPresenter& presenter() { return presenter_; }
  UINT dpi() const { return dpi_; }
  // The failure details dialog while it is open, else nullptr.
  HWND details() const { return details_; }
  // What the message loop does before dispatching `msg`: the dialog keys.
  // True when the message has been handled.
  bool PreTranslate(MSG* msg);

  // MainWindowView
  void SetLabel(const std::string& text) override;
  void ShowMessage(const std::string& text, Icon icon) override;
  void SetDriveEntries(const std::vector<std::string>& entries, size_t selected) override;
  void SetControlsEnabled(bool enabled) override;
  void SetRunButton(RunButton state) override;
  void SetBusyPointer(bool busy) override;
  void ShowProgress(const ProgressState& progress) override;
  void HideProgress() override;
  void ShowFailuresButton(bool shown) override;
  void ShowUndoButton(bool shown) override;
  bool Confirm(const std::string& text) override;
  void ShowFailureDetails(DetailsList* list, const std::string& run_log) override;
  Control FocusedControl() override;
  void FocusControl(Control control) override;
  bool PickFolder(std::string* folder) override;
  void Close() override;
  Status RunInBackground(std::function<void()> work) override;
  void PostToUi(std::function<void()> task) override;

 private:
  static LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK SurfaceProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void RegisterClasses();
  void CreateControls();
  // Places every control for the DPI and the texts they hold now.
  void Layout();
  // Label3 and the frames and button around it, for the lines of its text.
  void LayoutMessage();
  void PlaceTwips(ControlId id, TwipsRect t);
  HWND parent_of(ControlId id) const;
  bool SetCursorIfBusy();
  // Moves the focus to `to` (or the next or previous control) and gives
  // the default button's look to the button that Enter now presses.
  void MoveFocus(HWND to);
  // Before `control` is disabled: a focus on it goes to the window itself,
  // so that the keys (Alt+F4, Tab) still work.
  void KeepFocusFrom(HWND control);
  void ShowDefaultButton(HWND focus);
  void DrawDriveItem(const DRAWITEMSTRUCT* item);
  void FitDriveList();
  int TextWidth(HWND control, const std::wstring& text) const;

  HINSTANCE instance_;
  Converter* converter_;
  ThreadStarter* threads_;
  MainWindowPresenter presenter_;
  UINT fixed_dpi_;
  UINT dpi_ = 96;
  HWND hwnd_ = nullptr;
  HWND picture_ = nullptr;
  HWND frame2_ = nullptr;
  HWND frame3_ = nullptr;
  HWND details_ = nullptr;
  HFONT font_ = nullptr;
  HBRUSH grey_ = nullptr;
  bool busy_ = false;
  bool scanning_marquee_ = false;
  std::wstring label_text_;     // Label3's text as given, before its line breaks
  HWND saved_focus_ = nullptr;  // while the window is not the active one
  std::vector<std::wstring> drive_entries_;
  std::thread worker_;
};

}  // namespace ver4
