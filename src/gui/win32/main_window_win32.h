// The main window on Windows: the Win32 view of MainWindowPresenter. Every
// control stands where its twips place it, scaled to the window's DPI
// (pixels = twips x DPI / 1440), and follows the DPI when the window moves
// to another monitor.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/main_window.h"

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
  kIdDetailsText,
};

// Where a control stands, in twips, relative to its parent.
struct TwipsRect {
  int left, top, width, height;
};
TwipsRect ControlTwips(ControlId id);
// Twips to pixels at `dpi`, rounded to the nearest pixel.
int TwipsToPixels(int twips, UINT dpi);

// The class names of the window's own window classes.
inline constexpr wchar_t kMainClass[] = L"Ver4ConvMain";
inline constexpr wchar_t kDetailsClass[] = L"Ver4ConvDetails";

class Win32MainWindow : public MainWindowView {
 public:
  // dpi: 0 for the DPI of the monitor the window is on; a value for tests.
  Win32MainWindow(HINSTANCE instance, Converter* converter, Drives* drives, UINT dpi = 0);
  ~Win32MainWindow() override;

  // Start-up, then the window is shown centred. False when the program must
  // end (the start-up refused).
  bool Open(const std::string& folder, int show);

  HWND hwnd() const { return hwnd_; }
  HWND control(ControlId id) const { return GetDlgItem(parent_of(id), id); }
  MainWindowPresenter& presenter() { return presenter_; }
  UINT dpi() const { return dpi_; }
  // The failure details window while it is open, else nullptr.
  HWND details() const { return details_; }

  // MainWindowView
  void SetLabel(const std::string& text) override;
  void ShowMessage(const std::string& text, Icon icon) override;
  void SetDriveEntries(const std::vector<std::string>& entries, size_t selected) override;
  void SetControlsEnabled(bool enabled) override;
  void SetBusyPointer(bool busy) override;
  void ShowProgress(bool scanning, size_t done, size_t total) override;
  void HideProgress() override;
  void ShowFailuresButton(bool shown) override;
  void ShowFailureDetails(const std::string& text) override;
  bool PickFolder(std::string* folder) override;
  void Close() override;
  void RunInBackground(std::function<void()> work) override;
  void PostToUi(std::function<void()> task) override;

 private:
  static LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK SurfaceProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK DetailsProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void RegisterClasses();
  void CreateControls();
  void Layout();
  HWND parent_of(ControlId id) const;
  bool SetCursorIfBusy();

  HINSTANCE instance_;
  Converter* converter_;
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
  std::thread worker_;
};

}  // namespace ver4
