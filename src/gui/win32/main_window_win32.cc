#include "gui/win32/main_window_win32.h"

#include <commctrl.h>
#include <shobjidl.h>

#include <utility>

#include "platform/wide_text.h"

namespace ver4 {

namespace {

constexpr UINT kMsgTask = WM_APP + 1;
constexpr COLORREF kGrey = RGB(192, 192, 192);
constexpr wchar_t kSurfaceClass[] = L"Ver4ConvSurface";
// Picture1 fills the window: the client area is its size.
constexpr int kClientWidthTwips = 9075;
constexpr int kClientHeightTwips = 6495;
constexpr DWORD kMainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

Win32MainWindow* WindowOf(HWND hwnd) {
  return reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// The caption of a frame, drawn over its etched border as a group box does.
void PaintFrame(HWND hwnd, HFONT font) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  HGDIOBJ old_font = SelectObject(dc, font);
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  RECT edge = r;
  edge.top += tm.tmHeight / 2;
  DrawEdge(dc, &edge, EDGE_ETCHED, BF_RECT);
  wchar_t caption[128];
  int n = GetWindowTextW(hwnd, caption, 128);
  if (n > 0) {
    SetBkColor(dc, kGrey);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SIZE size;
    GetTextExtentPoint32W(dc, caption, n, &size);
    const int x = tm.tmAveCharWidth;
    RECT text = {x, 0, x + size.cx + 4, tm.tmHeight};
    ExtTextOutW(dc, x + 2, 0, ETO_OPAQUE, &text, caption, static_cast<UINT>(n), nullptr);
  }
  SelectObject(dc, old_font);
  EndPaint(hwnd, &ps);
}

}  // namespace

TwipsRect ControlTwips(ControlId id) {
  switch (id) {
    case kIdPicture1: return {0, 0, 9075, 6495};
    case kIdFrame2: return {3000, 1320, 3135, 1635};
    case kIdDrive2: return {240, 630, 2595, 390};  // in Frame2
    case kIdFrame3: return {240, 4740, 8475, 675};
    case kIdLabel3: return {180, 240, 8175, 315};  // in Frame3
    case kIdCommand1: return {2520, 5580, 1935, 555};
    case kIdCommand2: return {5160, 5580, 2055, 555};
    // Beyond the original window: the progress bar in the free space
    // between the two frames, the details button above the message frame.
    case kIdProgress: return {240, 3600, 8475, 300};
    case kIdDetails: return {6915, 4245, 1800, 405};
    default: return {0, 0, 0, 0};
  }
}

int TwipsToPixels(int twips, UINT dpi) { return MulDiv(twips, static_cast<int>(dpi), 1440); }

Win32MainWindow::Win32MainWindow(HINSTANCE instance, Converter* converter, Drives* drives,
                                 UINT dpi)
    : instance_(instance),
      converter_(converter),
      presenter_(this, converter, drives),
      fixed_dpi_(dpi) {
  grey_ = CreateSolidBrush(kGrey);
}

Win32MainWindow::~Win32MainWindow() {
  // The run never outlives the window: closing waits for it.
  if (worker_.joinable()) worker_.join();
  if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  if (font_ != nullptr) DeleteObject(font_);
  DeleteObject(grey_);
}

void Win32MainWindow::RegisterClasses() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));

  wc.lpfnWndProc = MainProc;
  wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  wc.lpszClassName = kMainClass;
  RegisterClassExW(&wc);

  // Painted in WM_ERASEBKGND with this window's brush: a class outlives
  // the window that registered it.
  wc.lpfnWndProc = SurfaceProc;
  wc.hbrBackground = nullptr;
  wc.hIcon = nullptr;
  wc.lpszClassName = kSurfaceClass;
  RegisterClassExW(&wc);

  wc.lpfnWndProc = DetailsProc;
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = kDetailsClass;
  RegisterClassExW(&wc);
}

bool Win32MainWindow::Open(const std::string& folder, int show) {
  RegisterClasses();
  hwnd_ =
      CreateWindowExW(0, kMainClass, WideFromUtf8(kWindowCaption).c_str(), kMainStyle,
                      CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr, nullptr, instance_, this);
  if (hwnd_ == nullptr) return false;
  dpi_ = fixed_dpi_ != 0 ? fixed_dpi_ : GetDpiForWindow(hwnd_);
  CreateControls();
  Layout();
  if (!presenter_.Start(folder)) {
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    return false;
  }
  // Centred on the screen, as the window has always opened.
  RECT window;
  GetWindowRect(hwnd_, &window);
  MONITORINFO mi = {};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &mi);
  const int w = window.right - window.left;
  const int h = window.bottom - window.top;
  SetWindowPos(hwnd_, nullptr, mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - w) / 2,
               mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(hwnd_, show);
  // Enter or the space bar runs the conversion, as the button's caption says.
  SetFocus(control(kIdCommand1));
  UpdateWindow(hwnd_);
  return true;
}

HWND Win32MainWindow::parent_of(ControlId id) const {
  switch (id) {
    case kIdDrive2: return frame2_;
    case kIdLabel3: return frame3_;
    case kIdPicture1: return hwnd_;
    default: return picture_;
  }
}

void Win32MainWindow::CreateControls() {
  auto make = [&](DWORD ex, const wchar_t* cls, const wchar_t* text, DWORD style, HWND parent,
                  ControlId id) {
    HWND h = CreateWindowExW(ex, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return h;
  };
  picture_ = make(WS_EX_CONTROLPARENT, kSurfaceClass, L"", WS_CLIPCHILDREN, hwnd_, kIdPicture1);
  frame2_ = make(WS_EX_CONTROLPARENT, kSurfaceClass, WideFromUtf8("変換元ドライブ選択").c_str(),
                 WS_CLIPCHILDREN, picture_, kIdFrame2);
  make(0, WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, frame2_, kIdDrive2);
  frame3_ = make(WS_EX_CONTROLPARENT, kSurfaceClass, WideFromUtf8("メッセージ").c_str(),
                 WS_CLIPCHILDREN, picture_, kIdFrame3);
  make(0, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, frame3_, kIdLabel3);
  make(0, WC_BUTTONW, WideFromUtf8("実  行").c_str(), BS_DEFPUSHBUTTON | WS_TABSTOP, picture_,
       kIdCommand1);
  make(0, WC_BUTTONW, WideFromUtf8("終  了").c_str(), BS_PUSHBUTTON | WS_TABSTOP, picture_,
       kIdCommand2);
  HWND progress = make(0, PROGRESS_CLASSW, L"", 0, picture_, kIdProgress);
  ShowWindow(progress, SW_HIDE);
  HWND details = make(0, WC_BUTTONW, WideFromUtf8("詳細を表示...").c_str(),
                      BS_PUSHBUTTON | WS_TABSTOP, picture_, kIdDetails);
  ShowWindow(details, SW_HIDE);
}

void Win32MainWindow::Layout() {
  if (font_ != nullptr) DeleteObject(font_);
  // The "System" font of the original at 13.5 points, in a Japanese UI
  // face that every Japanese Windows has.
  font_ = CreateFontW(-MulDiv(135, static_cast<int>(dpi_), 720), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                      FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS UI Gothic");
  const int client_w = TwipsToPixels(kClientWidthTwips, dpi_);
  const int client_h = TwipsToPixels(kClientHeightTwips, dpi_);
  RECT r = {0, 0, client_w, client_h};
  AdjustWindowRectExForDpi(&r, kMainStyle, FALSE, 0, dpi_);
  SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Where the frame drawn is not the one computed (Wine draws it at the
  // system's DPI), the client area still gets exactly its designed size.
  RECT client;
  if (GetClientRect(hwnd_, &client) && (client.right != client_w || client.bottom != client_h)) {
    SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left + client_w - client.right,
                 r.bottom - r.top + client_h - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  for (ControlId id : {kIdPicture1, kIdFrame2, kIdDrive2, kIdFrame3, kIdLabel3, kIdCommand1,
                       kIdCommand2, kIdProgress, kIdDetails}) {
    HWND h = control(id);
    TwipsRect t = ControlTwips(id);
    int height = TwipsToPixels(t.height, dpi_);
    // A drop-down list's height is that of its open list.
    if (id == kIdDrive2) height = TwipsToPixels(t.height, dpi_) * 8;
    MoveWindow(h, TwipsToPixels(t.left, dpi_), TwipsToPixels(t.top, dpi_),
               TwipsToPixels(t.width, dpi_), height, TRUE);
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  InvalidateRect(hwnd_, nullptr, TRUE);
}

bool Win32MainWindow::SetCursorIfBusy() {
  if (!busy_) return false;
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  return true;
}

LRESULT CALLBACK Win32MainWindow::MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<Win32MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = hwnd;
  }
  Win32MainWindow* self = WindowOf(hwnd);
  if (self == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  return self->Handle(msg, wp, lp);
}

LRESULT Win32MainWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      const int code = HIWORD(wp);
      if (id == kIdCommand1 && code == BN_CLICKED) presenter_.OnRunClick();
      if (id == kIdCommand2 && code == BN_CLICKED && presenter_.OnCloseRequest()) {
        DestroyWindow(hwnd_);
      }
      if (id == kIdDetails && code == BN_CLICKED) presenter_.OnFailuresClick();
      if (id == kIdDrive2 && code == CBN_SELCHANGE) {
        LRESULT index = SendMessageW(control(kIdDrive2), CB_GETCURSEL, 0, 0);
        if (index >= 0) presenter_.OnDriveChange(static_cast<size_t>(index));
      }
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wp);
      SetBkColor(dc, kGrey);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(grey_);
    }
    case WM_SETCURSOR:
      if (SetCursorIfBusy()) return TRUE;
      break;
    case kMsgTask: {
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lp));
      (*task)();
      return 0;
    }
    case WM_DPICHANGED:
      if (fixed_dpi_ == 0) {
        dpi_ = HIWORD(wp);
        const RECT* suggested = reinterpret_cast<const RECT*>(lp);
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Layout();
      }
      return 0;
    case WM_CLOSE:
      if (presenter_.OnCloseRequest()) DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

// Picture1 and the two frames: grey surfaces that pass their controls'
// messages on to the window.
LRESULT CALLBACK Win32MainWindow::SurfaceProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Win32MainWindow* self = WindowOf(hwnd);
  if (self == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      return SendMessageW(GetParent(hwnd), msg, wp, lp);
    case WM_MOUSEMOVE:
      // Only Picture1's own surface clears the message: the frames, the
      // label and the buttons get their own mouse messages.
      if (GetDlgCtrlID(hwnd) == kIdPicture1) self->presenter_.OnSurfaceMouseMove();
      return 0;
    case WM_SETCURSOR:
      if (self->SetCursorIfBusy()) return TRUE;
      break;
    case WM_PAINT:
      if (GetDlgCtrlID(hwnd) != kIdPicture1) {
        PaintFrame(hwnd, self->font_);
        return 0;
      }
      break;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wp), &r, self->grey_);
      return TRUE;
    }
    case WM_SETTEXT:
      InvalidateRect(hwnd, nullptr, TRUE);
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK Win32MainWindow::DetailsProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Win32MainWindow* self = WindowOf(hwnd);
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) DestroyWindow(hwnd);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SIZE: {
      const int w = LOWORD(lp);
      const int h = HIWORD(lp);
      const int pad = self != nullptr ? TwipsToPixels(120, self->dpi_) : 8;
      const int button_h = self != nullptr ? TwipsToPixels(405, self->dpi_) : 27;
      const int button_w = self != nullptr ? TwipsToPixels(1500, self->dpi_) : 100;
      MoveWindow(GetDlgItem(hwnd, kIdDetailsText), pad, pad, w - 2 * pad, h - 3 * pad - button_h,
                 TRUE);
      MoveWindow(GetDlgItem(hwnd, IDOK), w - pad - button_w, h - pad - button_h, button_w,
                 button_h, TRUE);
      return 0;
    }
    case WM_DESTROY:
      if (self != nullptr) self->details_ = nullptr;
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

void Win32MainWindow::SetLabel(const std::string& text) {
  SetWindowTextW(control(kIdLabel3), WideFromUtf8(text).c_str());
}

void Win32MainWindow::ShowMessage(const std::string& text, Icon icon) {
  UINT type = MB_OK | (icon == Icon::kExclamation ? MB_ICONEXCLAMATION : 0);
  MessageBoxW(hwnd_, WideFromUtf8(text).c_str(), WideFromUtf8(kWindowCaption).c_str(), type);
}

void Win32MainWindow::SetDriveEntries(const std::vector<std::string>& entries, size_t selected) {
  HWND combo = control(kIdDrive2);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const std::string& e : entries) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(e).c_str()));
  }
  SendMessageW(combo, CB_SETCURSEL, selected, 0);
}

void Win32MainWindow::SetControlsEnabled(bool enabled) {
  for (ControlId id : {kIdCommand1, kIdCommand2, kIdDrive2, kIdDetails}) {
    EnableWindow(control(id), enabled ? TRUE : FALSE);
  }
}

void Win32MainWindow::SetBusyPointer(bool busy) {
  busy_ = busy;
  SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

void Win32MainWindow::ShowProgress(bool scanning, size_t done, size_t total) {
  HWND bar = control(kIdProgress);
  if (scanning != scanning_marquee_) {
    LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
    style = scanning ? (style | PBS_MARQUEE) : (style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
    SetWindowLongPtrW(bar, GWL_STYLE, style);
    SendMessageW(bar, PBM_SETMARQUEE, scanning ? TRUE : FALSE, 30);
    scanning_marquee_ = scanning;
  }
  if (!scanning) {
    SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(done), 0);
  }
  ShowWindow(bar, SW_SHOWNA);
}

void Win32MainWindow::HideProgress() { ShowWindow(control(kIdProgress), SW_HIDE); }

void Win32MainWindow::ShowFailuresButton(bool shown) {
  ShowWindow(control(kIdDetails), shown ? SW_SHOWNA : SW_HIDE);
}

void Win32MainWindow::ShowFailureDetails(const std::string& text) {
  if (details_ != nullptr) return;
  RECT r;
  GetWindowRect(hwnd_, &r);
  const int w = TwipsToPixels(8400, dpi_);
  const int h = TwipsToPixels(6000, dpi_);
  details_ = CreateWindowExW(
      WS_EX_DLGMODALFRAME, kDetailsClass, WideFromUtf8("変換の詳細").c_str(),
      WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, r.left + (r.right - r.left - w) / 2,
      r.top + (r.bottom - r.top - h) / 2, w, h, hwnd_, nullptr, instance_, nullptr);
  if (details_ == nullptr) return;
  SetWindowLongPtrW(details_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, WC_EDITW, WideFromUtf8(text).c_str(),
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP |
                                  ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                              0, 0, 0, 0, details_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdDetailsText)),
                              instance_, nullptr);
  HWND ok = CreateWindowExW(0, WC_BUTTONW, L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                            0, 0, 0, 0, details_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)),
                            instance_, nullptr);
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  SendMessageW(ok, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  RECT client;
  GetClientRect(details_, &client);
  SendMessageW(details_, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
  ShowWindow(details_, SW_SHOW);
  SetFocus(edit);

  // Modal: the main window waits until the details are closed.
  EnableWindow(hwnd_, FALSE);
  MSG msg;
  while (details_ != nullptr && IsWindow(details_)) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (details_ != nullptr && IsDialogMessageW(details_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  EnableWindow(hwnd_, TRUE);
  SetForegroundWindow(hwnd_);
}

bool Win32MainWindow::PickFolder(std::string* folder) {
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&dialog)))) {
    return false;
  }
  bool chosen = false;
  DWORD options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(WideFromUtf8("変換するフォルダを選んでください").c_str());
  if (SUCCEEDED(dialog->Show(hwnd_))) {
    IShellItem* item = nullptr;
    if (SUCCEEDED(dialog->GetResult(&item))) {
      PWSTR path = nullptr;
      if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        *folder = Utf8FromWide(path);
        chosen = true;
        CoTaskMemFree(path);
      }
      item->Release();
    }
  }
  dialog->Release();
  return chosen;
}

void Win32MainWindow::Close() { DestroyWindow(hwnd_); }

void Win32MainWindow::RunInBackground(std::function<void()> work) {
  if (worker_.joinable()) worker_.join();  // the last run has already ended
  worker_ = std::thread(std::move(work));
}

void Win32MainWindow::PostToUi(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  if (!PostMessageW(hwnd_, kMsgTask, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
}

}  // namespace ver4
