#include "gui/win32/main_window_win32.h"

#include <commctrl.h>
#include <shobjidl.h>

#include <algorithm>
#include <utility>

#include "platform/wide_text.h"

namespace ver4 {

namespace {

// Carries a heap-allocated task in its lParam; whoever handles the message owns the task.
constexpr UINT kMsgTask = WM_APP + 1;
// One colour for surfaces, captions and labels, so that the background of a text does not stand
// out.
constexpr COLORREF kGrey = RGB(192, 192, 192);
constexpr wchar_t kSurfaceClass[] = L"Ver4ConvSurface";
// Picture1 fills the window: the client area is its size.
constexpr int kClientWidthTwips = 9075;
// A twip is 1/1440 inch: at 96 DPI the client area is 605 by 433 pixels.
constexpr int kClientHeightTwips = 6495;
// Without a sizing border or a maximize box the user cannot change the size, so no handler has to
// lay the window out again for that.
constexpr DWORD kMainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// Null until the pointer has been stored. Messages do arrive before that, and both window
// procedures then leave them to DefWindowProcW.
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
  // The border starts half a text line down, so its top edge runs through the middle of the
  // caption.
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
    // Two pixels wider than the text on either side; filled opaquely, it interrupts the border
    // behind the caption.
    RECT text = {x, 0, x + size.cx + 4, tm.tmHeight};
    ExtTextOutW(dc, x + 2, 0, ETO_OPAQUE, &text, caption, static_cast<UINT>(n), nullptr);
  }
  // The font has to leave the device context again, because Layout deletes and replaces it.
  SelectObject(dc, old_font);
  EndPaint(hwnd, &ps);
}

// Where a line of Japanese text may end: after a full stop, a comma, a
// closing bracket or an ideographic space.
bool BreaksAfter(wchar_t c) {
  // A plain blank and the full-width exclamation mark count too, so "只今変換中！" can end a line.
  return c == L'\u3002' || c == L'\u3001' || c == L'\uff09' || c == L'\u3000' || c == L' ' ||
         c == L'\uff01';
}

}  // namespace

// Fills each line as far as it goes, measured with the font selected in dc. There is always at
// least one line, and every pass removes at least one character, so the loop ends even at width 0.
std::vector<std::wstring> WrapToWidth(HDC dc, const std::wstring& text, int width) {
  std::vector<std::wstring> lines;
  std::wstring rest = text;
  while (!rest.empty()) {
    int fit = 0;
    SIZE size;
    GetTextExtentExPointW(dc, rest.c_str(), static_cast<int>(rest.size()), width, &fit, nullptr,
                          &size);
    if (fit >= static_cast<int>(rest.size())) {
      lines.push_back(rest);
      break;
    }
    size_t cut = 0;
    // Looks back from the last character that fits. With ten fitting and a comma as the seventh,
    // cut is 7 and the comma stays at the end of the line.
    for (size_t i = static_cast<size_t>(fit); i > 0; --i) {
      if (BreaksAfter(rest[i - 1])) {
        cut = i;
        break;
      }
    }
    // Without a place to break, the line is cut at the width; if not even one character fits, one
    // is taken all the same.
    if (cut == 0) cut = fit > 0 ? static_cast<size_t>(fit) : 1;
    std::wstring line = rest.substr(0, cut);
    // A blank at the break is not shown at either end of a line.
    while (!line.empty() && (line.back() == L'\u3000' || line.back() == L' ')) line.pop_back();
    lines.push_back(line);
    // Erases by cut and not by the length of the line, so blanks trimmed from the line do not come
    // back on the next.
    rest.erase(0, cut);
    while (!rest.empty() && (rest.front() == L'\u3000' || rest.front() == L' ')) rest.erase(0, 1);
  }
  // An empty text still gives one empty line, which LayoutMessage lays out like any single line.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// Shortens from the left or the middle, never at the end, because the last folders tell two paths
// apart.
std::wstring FitKeepingEnd(HDC dc, const std::wstring& text, int width) {
  auto width_of = [&](const std::wstring& t) {
    SIZE size = {0, 0};
    GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &size);
    return static_cast<int>(size.cx);
  };
  if (width_of(text) <= width) return text;
  // The drive (D:\ and so on) stays in front, as long as the end still has room.
  size_t head = text.find(L'\\');
  // The backslash of "D:\data" is at 2, so three characters are kept. One found later than index 3
  // does not follow a drive, and nothing is kept in front.
  head = head == std::wstring::npos || head > 3 ? 0 : head + 1;
  const std::wstring ellipsis = L"\u2026";
  // At most two passes: first with the drive in front, then, if nothing fits, without it.
  for (size_t keep = head;; keep = 0) {
    // Tries the longest ending first, so the first one that fits shows as much as possible.
    // Starting at keep + 1 makes the ellipsis replace at least one character.
    for (size_t from = keep + 1; from < text.size(); ++from) {
      std::wstring shown = text.substr(0, keep) + ellipsis + text.substr(from);
      if (width_of(shown) <= width) return shown;
    }
    if (keep == 0) break;
  }
  // Not even the last character fits beside the ellipsis.
  return ellipsis;
}

// 8 pixels at 96 DPI, 12 at 144.
int ButtonMargin(UINT dpi) { return MulDiv(8, static_cast<int>(dpi), 96); }

TwipsRect ControlTwips(ControlId id) {
  switch (id) {
    case kIdPicture1:
      return {0, 0, 9075, 6495};
    case kIdFrame2:
      return {3000, 1320, 3135, 1635};
    case kIdDrive2:
      return {240, 630, 2595, 390};  // in Frame2
    case kIdFrame3:
      return {240, 4740, 8475, 675};
    case kIdLabel3:
      return {180, 240, 8175, 315};  // in Frame3
    case kIdCommand1:
      return {2520, 5580, 1935, 555};
    case kIdCommand2:
      return {5160, 5580, 2055, 555};
    // Beyond the original window: the progress bar and its two lines in the
    // free space between the two frames, the details button above the
    // message frame (higher, as the frame grows).
    case kIdProgress:
      return {240, 3060, 8475, 270};
    case kIdProgressCount:
      return {240, 3390, 8475, 315};
    case kIdProgressFolder:
      return {240, 3705, 8475, 315};
    case kIdDetails:
    case kIdUndo:  // placed beside the details button by LayoutMessage
      return {6915, 4245, 1800, 405};
    default:
      return {0, 0, 0, 0};
  }
}

// A height of 390 twips gives 26 pixels at 96 DPI and 39 at 144.
int TwipsToPixels(int twips, UINT dpi) { return MulDiv(twips, static_cast<int>(dpi), 1440); }

Win32MainWindow::Win32MainWindow(HINSTANCE instance, Converter* converter, Drives* drives, UINT dpi,
                                 ThreadStarter* threads)
    : instance_(instance),
      converter_(converter),
      threads_(threads),
      presenter_(this, converter, drives, RealFileSystem()),
      fixed_dpi_(dpi) {
  grey_ = CreateSolidBrush(kGrey);
}

Win32MainWindow::~Win32MainWindow() {
  // The run never outlives the window: closing waits for it.
  if (worker_.joinable()) worker_.join();
  // The window goes before the font and the brush its controls draw with. After an ordinary close
  // hwnd_ names a window that no longer exists, hence the test.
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
  // the window that registered it. A frame that grows or shrinks with its
  // message is painted whole: the system would keep the bits it had, with
  // the old bottom edge inside the new frame.
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = SurfaceProc;
  wc.hbrBackground = nullptr;
  wc.hIcon = nullptr;
  wc.lpszClassName = kSurfaceClass;
  RegisterClassExW(&wc);
}

// The window is first made at a token size, since its DPI can be asked for only once it exists.
// The controls must be in place before Start, because the presenter fills them from there. Returns
// false if the window cannot be made or the presenter refuses to start.
bool Win32MainWindow::Open(const std::string& folder, int show) {
  RegisterClasses();
  // `this` travels as the creation parameter, where MainProc picks it up.
  hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, kMainClass, WideFromUtf8(kWindowCaption).c_str(),
                          kMainStyle, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr, nullptr,
                          instance_, this);
  if (hwnd_ == nullptr) return false;
  dpi_ = fixed_dpi_ != 0 ? fixed_dpi_ : GetDpiForWindow(hwnd_);
  CreateControls();
  Layout();
  if (!presenter_.Start(folder)) {
    DestroyWindow(hwnd_);
    // Keeps the destructor and PreTranslate from using the window that was just destroyed.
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
  // The work area leaves out the taskbar. 1920 pixels of it and a window 611 wide put the left
  // edge at 654.
  SetWindowPos(hwnd_, nullptr, mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - w) / 2,
               mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);
  // Shown before the focus is set, because MoveFocus skips a control that is not visible.
  ShowWindow(hwnd_, show);
  // Enter or the space bar runs the conversion, as the button's caption says.
  MoveFocus(control(kIdCommand1));
  UpdateWindow(hwnd_);
  return true;
}

// Has to agree with the parents given in CreateControls: the drive list and the label lie one
// level deeper than the buttons.
HWND Win32MainWindow::parent_of(ControlId id) const {
  switch (id) {
    case kIdDrive2:
      return frame2_;
    case kIdLabel3:
      return frame3_;
    case kIdPicture1:
      return hwnd_;
    default:
      return picture_;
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
  // The tab order is the order of creation: the drive, 実行, 終了, then
  // the details button when it is shown.
  picture_ = make(WS_EX_CONTROLPARENT, kSurfaceClass, L"", WS_CLIPCHILDREN, hwnd_, kIdPicture1);
  frame2_ = make(WS_EX_CONTROLPARENT, kSurfaceClass, WideFromUtf8("変換元ドライブ選択").c_str(),
                 WS_CLIPCHILDREN, picture_, kIdFrame2);
  // Drawn by the window, so that a long folder keeps its end in view.
  make(0, WC_COMBOBOXW, L"",
       CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP | WS_GROUP,
       frame2_, kIdDrive2);
  frame3_ = make(WS_EX_CONTROLPARENT, kSurfaceClass, WideFromUtf8("メッセージ").c_str(),
                 WS_CLIPCHILDREN, picture_, kIdFrame3);
  make(0, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, frame3_, kIdLabel3);
  make(0, WC_BUTTONW, WideFromUtf8("実  行").c_str(), BS_DEFPUSHBUTTON | BS_NOTIFY | WS_TABSTOP,
       picture_, kIdCommand1);
  make(0, WC_BUTTONW, WideFromUtf8("終  了").c_str(), BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP,
       picture_, kIdCommand2);
  HWND details = make(0, WC_BUTTONW, WideFromUtf8("詳細を表示...").c_str(),
                      BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP, picture_, kIdDetails);
  ShowWindow(details, SW_HIDE);
  // Shown only after a run that converted something: the window starts as
  // it always has.
  HWND undo = make(0, WC_BUTTONW, WideFromUtf8("元に戻す...").c_str(),
                   BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP, picture_, kIdUndo);
  ShowWindow(undo, SW_HIDE);
  for (ControlId id : {kIdProgress, kIdProgressCount, kIdProgressFolder}) {
    const DWORD style = id == kIdProgress        ? 0
                        : id == kIdProgressCount ? SS_LEFT | SS_NOPREFIX
                                                 : SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS;
    HWND h = make(0, id == kIdProgress ? PROGRESS_CLASSW : WC_STATICW, L"", style, picture_, id);
    ShowWindow(h, SW_HIDE);
  }
}

void Win32MainWindow::PlaceTwips(ControlId id, TwipsRect t) {
  MoveWindow(control(id), TwipsToPixels(t.left, dpi_), TwipsToPixels(t.top, dpi_),
             TwipsToPixels(t.width, dpi_), TwipsToPixels(t.height, dpi_), TRUE);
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
  for (ControlId id :
       {kIdPicture1, kIdFrame2, kIdDrive2, kIdFrame3, kIdLabel3, kIdCommand1, kIdCommand2,
        kIdProgress, kIdProgressCount, kIdProgressFolder, kIdDetails, kIdUndo}) {
    SendMessageW(control(id), WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    PlaceTwips(id, ControlTwips(id));
  }
  // The drop-down list: its box as high as its place, its open list eight
  // entries high, each entry one line of the font.
  HWND combo = control(kIdDrive2);
  HDC dc = GetDC(combo);
  HGDIOBJ old = SelectObject(dc, font_);
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(combo, dc);
  const TwipsRect drive = ControlTwips(kIdDrive2);
  const int box = TwipsToPixels(drive.height, dpi_) - 2 * GetSystemMetricsForDpi(SM_CYEDGE, dpi_);
  const int item = tm.tmHeight + MulDiv(2, static_cast<int>(dpi_), 96);
  SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), std::max(box, item));
  SendMessageW(combo, CB_SETITEMHEIGHT, 0, item);
  MoveWindow(combo, TwipsToPixels(drive.left, dpi_), TwipsToPixels(drive.top, dpi_),
             TwipsToPixels(drive.width, dpi_), TwipsToPixels(drive.height, dpi_) + 8 * item, TRUE);
  FitDriveList();
  LayoutMessage();
  InvalidateRect(hwnd_, nullptr, TRUE);
}

int Win32MainWindow::TextWidth(HWND control, const std::wstring& text) const {
  // A fresh device context has the system's font, so ours is selected for measuring and taken out
  // before the release.
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font_);
  SIZE size = {0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

void Win32MainWindow::LayoutMessage() {
  HWND label = control(kIdLabel3);
  const TwipsRect frame = ControlTwips(kIdFrame3);
  const TwipsRect inner = ControlTwips(kIdLabel3);
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, font_);
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  const std::vector<std::wstring> lines =
      WrapToWidth(dc, label_text_, TwipsToPixels(inner.width, dpi_));
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  std::wstring shown;
  for (size_t i = 0; i < lines.size(); ++i) shown += (i ? L"\r\n" : L"") + lines[i];

  // The text starts below the frame's caption (drawn in the same font),
  // with a gap between them. One line keeps the frame's designed place;
  // each further line makes the frame taller upwards, into the free space
  // above it, and the details button goes up with it.
  const int gap = MulDiv(2, static_cast<int>(dpi_), 96);
  const int label_top =
      std::max(TwipsToPixels(inner.top, dpi_), static_cast<int>(tm.tmHeight) + gap);
  const int one_line = TwipsToPixels(inner.height, dpi_);
  const int line_h = tm.tmHeight + tm.tmExternalLeading;
  const int label_h = std::max(one_line, static_cast<int>(lines.size()) * line_h);
  const int designed_h = TwipsToPixels(frame.height, dpi_);
  // Below a single line, the frame's edge; below more, the designed room.
  const int below = lines.size() == 1 ? GetSystemMetricsForDpi(SM_CYEDGE, dpi_)
                                      : designed_h - TwipsToPixels(inner.top, dpi_) - one_line;
  const int frame_h = std::max(designed_h, label_top + label_h + below);
  const int frame_top = TwipsToPixels(frame.top, dpi_) - (frame_h - designed_h);
  MoveWindow(frame3_, TwipsToPixels(frame.left, dpi_), frame_top, TwipsToPixels(frame.width, dpi_),
             frame_h, TRUE);
  // A single line stands centred in the designed place of the label; more
  // lines from its top down.
  LONG_PTR style = GetWindowLongPtrW(label, GWL_STYLE) & ~static_cast<LONG_PTR>(SS_CENTERIMAGE);
  if (lines.size() == 1) style |= SS_CENTERIMAGE;
  SetWindowLongPtrW(label, GWL_STYLE, style);
  MoveWindow(label, TwipsToPixels(inner.left, dpi_), label_top, TwipsToPixels(inner.width, dpi_),
             label_h, TRUE);
  SetWindowTextW(label, shown.c_str());

  // The details button: as wide as its caption needs, its right edge on
  // the frame's, just above the frame.
  HWND details = control(kIdDetails);
  const TwipsRect button = ControlTwips(kIdDetails);
  wchar_t caption[64];
  const int n = GetWindowTextW(details, caption, 64);
  const int needed =
      TextWidth(details, std::wstring(caption, static_cast<size_t>(n))) + 2 * ButtonMargin(dpi_);
  const int width = std::max(TwipsToPixels(button.width, dpi_), needed);
  const int right = TwipsToPixels(button.left + button.width, dpi_);
  const int above = TwipsToPixels(frame.top - button.top - button.height, dpi_);
  const int height = TwipsToPixels(button.height, dpi_);
  MoveWindow(details, right - width, frame_top - above - height, width, height, TRUE);
  // The undo button, as wide as its caption needs, left of the details
  // button with a margin between.
  HWND undo = control(kIdUndo);
  const int m = GetWindowTextW(undo, caption, 64);
  const int undo_width = std::max(
      TwipsToPixels(1500, dpi_),
      TextWidth(undo, std::wstring(caption, static_cast<size_t>(m))) + 2 * ButtonMargin(dpi_));
  MoveWindow(undo, right - width - ButtonMargin(dpi_) - undo_width, frame_top - above - height,
             undo_width, height, TRUE);
}

void Win32MainWindow::FitDriveList() {
  HWND combo = control(kIdDrive2);
  int widest = 0;
  for (const std::wstring& e : drive_entries_) widest = std::max(widest, TextWidth(combo, e));
  const int padding = 2 * ButtonMargin(dpi_) + GetSystemMetricsForDpi(SM_CXVSCROLL, dpi_);
  RECT box;
  GetWindowRect(combo, &box);
  MONITORINFO mi = {};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(combo, MONITOR_DEFAULTTONEAREST), &mi);
  const int width =
      DroppedListWidth(widest + padding, box.left, box.right - box.left, mi.rcWork.right);
  SendMessageW(combo, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width), 0);
}

void Win32MainWindow::DrawDriveItem(const DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  FillRect(dc, &item->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // An itemID of -1 means that there is no entry to draw, only background and focus. Otherwise it
  // indexes drive_entries_, which SetDriveEntries keeps in step with the list.
  if (item->itemID != static_cast<UINT>(-1) && item->itemID < drive_entries_.size()) {
    HGDIOBJ old = SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(disabled   ? COLOR_GRAYTEXT
                                 : selected ? COLOR_HIGHLIGHTTEXT
                                            : COLOR_WINDOWTEXT));
    RECT r = item->rcItem;
    r.left += ButtonMargin(dpi_) / 2;
    r.right -= ButtonMargin(dpi_) / 2;
    // The full text stays in drive_entries_; it is shortened afresh for the width at hand, which
    // differs between the box and the open list.
    const std::wstring shown = FitKeepingEnd(dc, drive_entries_[item->itemID], r.right - r.left);
    DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &r,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
    SelectObject(dc, old);
  }
  // Drawn after the text and the background, because the focus rectangle inverts what is already
  // there.
  if ((item->itemState & ODS_FOCUS) != 0 && (item->itemState & ODS_NOFOCUSRECT) == 0) {
    DrawFocusRect(dc, &item->rcItem);
  }
}

// On true the caller must answer the message itself; the default handling would put the normal
// pointer back.
bool Win32MainWindow::SetCursorIfBusy() {
  if (!busy_) return false;
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  return true;
}

bool Win32MainWindow::PreTranslate(MSG* msg) {
  if (hwnd_ == nullptr || !IsWindow(hwnd_)) return false;
  if (msg->hwnd != hwnd_ && !IsChild(hwnd_, msg->hwnd)) return false;
  // Alt+F4 closes the window whichever control has the focus: a drop-down
  // list keeps its Alt keys to itself.
  if (msg->message == WM_SYSKEYDOWN && msg->wParam == VK_F4) {
    PostMessageW(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  }
  // A key held down repeats, and a double click is two clicks: either
  // would stop the run that its first press started.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && (msg->lParam & (1 << 30)) != 0) {
    return true;
  }
  if (msg->message == WM_LBUTTONDBLCLK && msg->hwnd == control(kIdCommand1)) return true;
  // Tab and Shift+Tab through the controls, the default button following
  // the focus.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB && GetKeyState(VK_CONTROL) >= 0) {
    SendMessageW(hwnd_, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0 ? 1 : 0, FALSE);
    return true;
  }
  return IsDialogMessageW(hwnd_, msg) != FALSE;
}

void Win32MainWindow::ShowDefaultButton(HWND focus) {
  // Enter presses the focused button; from any other control, 実行.
  HWND chosen = control(kIdCommand1);
  for (ControlId id : {kIdCommand1, kIdCommand2, kIdDetails, kIdUndo}) {
    if (control(id) == focus) chosen = focus;
  }
  for (ControlId id : {kIdCommand1, kIdCommand2, kIdDetails, kIdUndo}) {
    HWND b = control(id);
    const LONG_PTR style = GetWindowLongPtrW(b, GWL_STYLE) & 0x0F;
    const LONG_PTR want = b == chosen ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if (style != want) SendMessageW(b, BM_SETSTYLE, static_cast<WPARAM>(want), TRUE);
  }
}

void Win32MainWindow::MoveFocus(HWND to) {
  // Callers may pass any control: a missing, disabled or hidden one leaves the focus where it is.
  if (to == nullptr || !IsWindowEnabled(to) || !IsWindowVisible(to)) return;
  SetFocus(to);
  ShowDefaultButton(to);
}

LRESULT CALLBACK Win32MainWindow::MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The creation parameter comes with this message. hwnd_ is set here because Handle uses it for
  // messages that arrive before CreateWindowExW has returned.
  if (msg == WM_NCCREATE) {
    auto* self =
        static_cast<Win32MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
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
      if (code == BN_SETFOCUS || code == CBN_SETFOCUS) {
        ShowDefaultButton(GetFocus());
        return 0;
      }
      // Enter from the dialog keys comes as a click of the default button;
      // a disabled button is not pressed.
      HWND from = reinterpret_cast<HWND>(lp);
      if (code == BN_CLICKED && from != nullptr && !IsWindowEnabled(from)) return 0;
      if (id == kIdCommand1 && code == BN_CLICKED) presenter_.OnRunClick();
      if (id == kIdCommand2 && code == BN_CLICKED && presenter_.OnCloseRequest()) {
        DestroyWindow(hwnd_);
      }
      if (id == kIdDetails && code == BN_CLICKED) presenter_.OnFailuresClick();
      if (id == kIdUndo && code == BN_CLICKED) presenter_.OnUndoClick();
      // The window may have moved since the entries were set: the list
      // is fitted to the screen where it opens.
      if (id == kIdDrive2 && code == CBN_DROPDOWN) FitDriveList();
      if (id == kIdDrive2 && code == CBN_SELCHANGE) {
        LRESULT index = SendMessageW(control(kIdDrive2), CB_GETCURSEL, 0, 0);
        if (index >= 0) presenter_.OnDriveChange(static_cast<size_t>(index));
      }
      return 0;
    }
    case DM_GETDEFID:
      return MAKELRESULT(kIdCommand1, DC_HASDEFID);
    case DM_SETDEFID:
      return TRUE;  // 実行 is the default; the look follows the focus
    case WM_NEXTDLGCTL: {
      HWND to;
      if (LOWORD(lp) != 0) {
        to = reinterpret_cast<HWND>(wp);
      } else {
        HWND focus = GetFocus();
        to = GetNextDlgTabItem(hwnd_, focus == hwnd_ || !IsChild(hwnd_, focus) ? nullptr : focus,
                               wp != 0);
      }
      MoveFocus(to);
      return 0;
    }
    case WM_ACTIVATE:
      // The focus stays with its control while another window (a message
      // box, another program) is active.
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(hwnd_, focus)) saved_focus_ = focus;
      } else {
        HWND to =
            saved_focus_ != nullptr && IsWindow(saved_focus_) ? saved_focus_ : control(kIdCommand1);
        if (IsWindowEnabled(to)) {
          MoveFocus(to);
        } else {
          SetFocus(hwnd_);  // during a run: Alt+F4 still reaches the window
        }
      }
      return 0;
    case WM_MEASUREITEM: {
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      if (m->CtlID == kIdDrive2) {
        m->itemHeight = static_cast<UINT>(TwipsToPixels(ControlTwips(kIdDrive2).height, dpi_) / 2);
        return TRUE;
      }
      break;
    }
    case WM_DRAWITEM: {
      auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (d->CtlID == kIdDrive2) {
        DrawDriveItem(d);
        return TRUE;
      }
      break;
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
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
      return SendMessageW(GetParent(hwnd), msg, wp, lp);
    case WM_MOUSEMOVE:
      // Only Picture1's own surface clears the message: the frames, the
      // label and the buttons get their own mouse messages.
      if (GetDlgCtrlID(hwnd) == kIdPicture1) self->presenter_.OnSurfaceMouseMove();
      return 0;
    case WM_SETCURSOR: {
      // 中止 and 終了 work during a run: over them, the pointer says so.
      HWND over = reinterpret_cast<HWND>(wp);
      const bool working =
          (over == self->control(kIdCommand1) || over == self->control(kIdCommand2)) &&
          IsWindowEnabled(over);
      if (working) return FALSE;  // the button's own pointer
      if (self->SetCursorIfBusy()) return TRUE;
      break;
    }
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

void Win32MainWindow::SetLabel(const std::string& text) {
  // Kept without line breaks, so that Layout can wrap it again for another font size.
  label_text_ = WideFromUtf8(text);
  LayoutMessage();
  // A shorter message makes the frame smaller and uncovers part of the surface, which has to be
  // repainted.
  InvalidateRect(picture_, nullptr, TRUE);
}

void Win32MainWindow::ShowMessage(const std::string& text, Icon icon) {
  UINT type = MB_OK | (icon == Icon::kExclamation ? MB_ICONEXCLAMATION : 0);
  // Returns when the user has closed the box. Meanwhile the box runs its own message loop, so
  // posted tasks can still be handled.
  MessageBoxW(hwnd_, WideFromUtf8(text).c_str(), WideFromUtf8(kWindowCaption).c_str(), type);
}

void Win32MainWindow::SetDriveEntries(const std::vector<std::string>& entries, size_t selected) {
  HWND combo = control(kIdDrive2);
  // Emptied and refilled together with the list, so an index means the same entry in both.
  drive_entries_.clear();
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const std::string& e : entries) {
    drive_entries_.push_back(WideFromUtf8(e));
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(drive_entries_.back().c_str()));
  }
  // Selecting by message sends no CBN_SELCHANGE, so this does not call the presenter back.
  SendMessageW(combo, CB_SETCURSEL, selected, 0);
  FitDriveList();
}

void Win32MainWindow::KeepFocusFrom(HWND control) {
  HWND focus = GetFocus();
  if (focus != nullptr && (focus == control || IsChild(control, focus))) SetFocus(hwnd_);
}

void Win32MainWindow::SetControlsEnabled(bool enabled) {
  for (ControlId id : {kIdDrive2, kIdDetails, kIdUndo}) {
    if (!enabled) KeepFocusFrom(control(id));
    EnableWindow(control(id), enabled ? TRUE : FALSE);
  }
}

void Win32MainWindow::SetRunButton(RunButton state) {
  HWND run = control(kIdCommand1);
  SetWindowTextW(run, WideFromUtf8(state == RunButton::kRun ? "実  行" : "中  止").c_str());
  const bool enabled = state != RunButton::kStopping;
  if (!enabled) KeepFocusFrom(run);
  EnableWindow(run, enabled ? TRUE : FALSE);
}

void Win32MainWindow::SetBusyPointer(bool busy) {
  busy_ = busy;
  // Changes the pointer at once; busy_ keeps it that way when the mouse moves and WM_SETCURSOR
  // arrives.
  SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

void Win32MainWindow::ShowProgress(const ProgressState& p) {
  HWND bar = control(kIdProgress);
  // Switched only when the kind of progress changes, not for every state that is reported.
  if (p.scanning != scanning_marquee_) {
    LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
    style = p.scanning ? (style | PBS_MARQUEE) : (style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
    SetWindowLongPtrW(bar, GWL_STYLE, style);
    SendMessageW(bar, PBM_SETMARQUEE, p.scanning ? TRUE : FALSE, 30);
    scanning_marquee_ = p.scanning;
  }
  // During the search the total is not known yet, so the bar only shows movement.
  if (!p.scanning) {
    // The 32-bit range is used because the older message holds no more than 65535.
    SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(p.total));
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(p.done), 0);
  }
  SetWindowTextW(control(kIdProgressCount), WideFromUtf8(p.count).c_str());
  SetWindowTextW(control(kIdProgressFolder), WideFromUtf8(p.folder).c_str());
  for (ControlId id : {kIdProgress, kIdProgressCount, kIdProgressFolder}) {
    ShowWindow(control(id), SW_SHOWNA);
  }
  InvalidateRect(picture_, nullptr, TRUE);
}

void Win32MainWindow::HideProgress() {
  // The bar keeps its style while hidden, so scanning_marquee_ stays as it is and remains true for
  // the next run.
  for (ControlId id : {kIdProgress, kIdProgressCount, kIdProgressFolder}) {
    ShowWindow(control(id), SW_HIDE);
  }
  InvalidateRect(picture_, nullptr, TRUE);
}

void Win32MainWindow::ShowFailuresButton(bool shown) {
  HWND button = control(kIdDetails);
  // Moved before hiding, since a hidden button would otherwise keep the keyboard.
  if (!shown && GetFocus() == button) MoveFocus(control(kIdCommand1));
  ShowWindow(button, shown ? SW_SHOWNA : SW_HIDE);
}

void Win32MainWindow::ShowUndoButton(bool shown) {
  HWND button = control(kIdUndo);
  if (!shown && GetFocus() == button) MoveFocus(control(kIdCommand1));
  ShowWindow(button, shown ? SW_SHOWNA : SW_HIDE);
}

bool Win32MainWindow::Confirm(const std::string& text) {
  // いいえ is the default: Enter alone never puts a drive back.
  return MessageBoxW(hwnd_, WideFromUtf8(text).c_str(), WideFromUtf8(kWindowCaption).c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

MainWindowView::Control Win32MainWindow::FocusedControl() {
  HWND focus = GetFocus();
  // Without a focused window in this thread, the control remembered when the window lost
  // activation counts.
  if (focus == nullptr) focus = saved_focus_;
  if (focus == nullptr) return Control::kNone;
  // The box of a drop-down list, or its open list.
  HWND combo = control(kIdDrive2);
  if (focus == combo || IsChild(combo, focus)) return Control::kDrive;
  if (focus == control(kIdCommand1)) return Control::kRun;
  if (focus == control(kIdCommand2)) return Control::kExit;
  if (focus == control(kIdDetails)) return Control::kDetails;
  return Control::kNone;
}

void Win32MainWindow::FocusControl(Control c) {
  // kRun and kNone both end up here, as neither has a case below.
  ControlId id = kIdCommand1;
  switch (c) {
    case Control::kDrive:
      id = kIdDrive2;
      break;
    case Control::kExit:
      id = kIdCommand2;
      break;
    case Control::kDetails:
      id = kIdDetails;
      break;
    default:
      break;
  }
  HWND to = control(id);
  // Remembered in any case, so that WM_ACTIVATE finds it if the window is inactive now.
  saved_focus_ = to;
  // While another window is active, the focus goes there on activation.
  if (GetActiveWindow() == hwnd_) MoveFocus(to);
}

void Win32MainWindow::ShowFailureDetails(DetailsList* list, const std::string& run_log) {
  if (details_ != nullptr) return;
  ShowDetailsDialog(
      instance_, hwnd_, font_, dpi_, list, run_log,
      [this](const std::string& path) { return presenter_.SaveDetails(path); }, &details_);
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
  // Restricts the choice to items of the file system, so that a path can be asked for below.
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(WideFromUtf8("変換するフォルダを選んでください").c_str());
  // Fails on a cancel too; *folder is then left unchanged and the result is false.
  if (SUCCEEDED(dialog->Show(hwnd_))) {
    IShellItem* item = nullptr;
    if (SUCCEEDED(dialog->GetResult(&item))) {
      PWSTR path = nullptr;
      if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        *folder = Utf8FromWide(path);
        chosen = true;
        // The path is allocated by COM and has to be freed with its own function, after it has
        // been converted.
        CoTaskMemFree(path);
      }
      item->Release();
    }
  }
  dialog->Release();
  return chosen;
}

// hwnd_ keeps its old value, so later users check it with IsWindow.
void Win32MainWindow::Close() { DestroyWindow(hwnd_); }

Status Win32MainWindow::RunInBackground(std::function<void()> work) {
  if (worker_.joinable()) worker_.join();  // the last run has already ended
  return threads_->Start(std::move(work), &worker_);
}

void Win32MainWindow::PostToUi(std::function<void()> task) {
  // PostMessageW returns before the task has run, so the task must live on the heap. If the
  // message cannot be posted, nobody will take it over, and it is deleted here without being run.
  auto* heap = new std::function<void()>(std::move(task));
  if (!PostMessageW(hwnd_, kMsgTask, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
}

}  // namespace ver4
