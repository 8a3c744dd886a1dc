// The real window, driven as a user would: controls found by their ids,
// clicks sent as button messages, the message loop pumped until the run
// has ended.
#include "gui/win32/main_window_win32.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/wide_text.h"
#include "testing/limited_thread_starter.h"
#include "testing/old_release.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using test::ScratchDir;
using test::Sj;

class OneDrive : public Drives {
 public:
  explicit OneDrive(std::string root) : root_(std::move(root)) {}
  std::vector<DriveInfo> List() override { return {{root_, "t: [テスト]"}}; }
  std::string Current() override { return root_; }
  Status MakeCurrent(const std::string&) override { return Status::Ok(); }

 private:
  std::string root_;
};

struct Desk {
  ScratchDir dir;
  Converter converter{RealFileSystem(), dir.Path("settings")};
  OneDrive drive{dir.Path("drive")};
  Desk() {
    test::WriteOldRelease(dir);
    dir.Write("drive/A/X1.TXT", "1,1.00,0," + Sj("礫混じり砂質粘土") + "\r\n");
    converter.set_run_log(dir.Path("log/ver4conv.log"));
  }
};

std::string Text(HWND h) {
  wchar_t buf[4096];
  int n = GetWindowTextW(h, buf, 4096);
  return Utf8FromWide(std::wstring(buf, static_cast<size_t>(n)));
}

// Runs the window's messages until done() holds; false after 60 s.
bool PumpUntil(const std::function<bool()>& done) {
  const ULONGLONG start = GetTickCount64();
  while (!done()) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (GetTickCount64() - start > 60000) return false;
    Sleep(5);
  }
  return true;
}

// The control's place in its parent, in pixels.
RECT PlaceOf(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST(Win32WindowTest, ControlsCaptionsAndPlacesAtThreeDpis) {
  struct Want {
    ControlId id;
    const char* caption;
  };
  const Want controls[] = {
      {kIdFrame2, "変換元ドライブ選択"}, {kIdDrive2, nullptr},
      {kIdFrame3, "メッセージ"},         {kIdLabel3, ""},
      {kIdCommand1, "実  行"},           {kIdCommand2, "終  了"},
  };
  for (UINT dpi : {96u, 144u, 192u}) {
    SCOPED_TRACE(dpi);
    Desk d;
    Win32MainWindow w(GetModuleHandleW(nullptr), &d.converter, &d.drive, dpi);
    ASSERT_TRUE(w.Open("", SW_SHOWNOACTIVATE));
    EXPECT_EQ(Text(w.hwnd()), "Ｖｅｒ４ -> 旧Ｖｅｒ 変換プログラム");
    RECT client;
    GetClientRect(w.hwnd(), &client);
    EXPECT_EQ(client.right, TwipsToPixels(9075, dpi));
    EXPECT_EQ(client.bottom, TwipsToPixels(6495, dpi));
    for (const Want& c : controls) {
      HWND h = w.control(c.id);
      ASSERT_NE(h, nullptr) << c.id;
      if (c.caption != nullptr) {
        EXPECT_EQ(Text(h), c.caption) << c.id;
      }
      TwipsRect t = ControlTwips(c.id);
      RECT r = PlaceOf(h);
      EXPECT_EQ(r.left, TwipsToPixels(t.left, dpi)) << c.id;
      EXPECT_EQ(r.top, TwipsToPixels(t.top, dpi)) << c.id;
      EXPECT_EQ(r.right - r.left, TwipsToPixels(t.width, dpi)) << c.id;
      if (c.id != kIdDrive2) {  // a drop-down list is as high as its open list
        EXPECT_EQ(r.bottom - r.top, TwipsToPixels(t.height, dpi)) << c.id;
      }
    }
    EXPECT_EQ(GetParent(w.control(kIdDrive2)), w.control(kIdFrame2));
    EXPECT_EQ(GetParent(w.control(kIdLabel3)), w.control(kIdFrame3));
    EXPECT_EQ(Text(w.control(kIdDrive2)), "t: [テスト]");
  }
}

TEST(Win32WindowTest, RunButtonConvertsAndMouseMoveClearsOnlyOverTheSurface) {
  Desk d;
  // The pointer away from the window, which opens in the middle of the
  // screen: the system's own mouse moves over it would clear the label.
  SetCursorPos(0, 0);
  Win32MainWindow w(GetModuleHandleW(nullptr), &d.converter, &d.drive, 96);
  ASSERT_TRUE(w.Open("", SW_SHOWNOACTIVATE));
  SendMessageW(w.control(kIdCommand1), BM_CLICK, 0, 0);
  EXPECT_FALSE(IsWindowEnabled(w.control(kIdCommand1)));
  EXPECT_FALSE(IsWindowEnabled(w.control(kIdCommand2)));
  ASSERT_TRUE(PumpUntil([&] { return !w.presenter().running(); }));
  EXPECT_EQ(Text(w.control(kIdLabel3)), "変換が正常に終了しました。");
  EXPECT_TRUE(IsWindowEnabled(w.control(kIdCommand1)));
  EXPECT_TRUE(d.dir.Exists("drive/A/N1A.txt"));

  SendMessageW(w.control(kIdCommand1), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  SendMessageW(w.control(kIdFrame3), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(Text(w.control(kIdLabel3)), "変換が正常に終了しました。");
  SendMessageW(w.control(kIdPicture1), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(Text(w.control(kIdLabel3)), "");
}

// No thread for the run (a limit on processes): the window says why the run
// did not start and stays usable; nothing is converted.
TEST(Win32WindowTest, RunWithoutAThreadSaysWhyAndLeavesTheWindowUsable) {
  Desk d;
  SetCursorPos(0, 0);
  test::LimitedThreadStarter none(0);
  Win32MainWindow w(GetModuleHandleW(nullptr), &d.converter, &d.drive, 96, &none);
  ASSERT_TRUE(w.Open("", SW_SHOWNOACTIVATE));
  SendMessageW(w.control(kIdCommand1), BM_CLICK, 0, 0);
  EXPECT_EQ(none.refused(), 1);
  EXPECT_FALSE(w.presenter().running());
  EXPECT_EQ(Text(w.control(kIdLabel3)).rfind("変換を始められませんでした（", 0), 0u)
      << Text(w.control(kIdLabel3));
  EXPECT_TRUE(IsWindowEnabled(w.control(kIdCommand1)));
  EXPECT_TRUE(IsWindowEnabled(w.control(kIdCommand2)));
  EXPECT_FALSE(d.dir.Exists("drive/A/N1A.txt"));
}

// Controls of the test's window, as their parent sees them.
LONG_PTR ButtonKind(HWND button) { return GetWindowLongPtrW(button, GWL_STYLE) & 0x0F; }

// Runs the window's messages as its message loop does, until done() holds
// or no message is left after `idle` rounds; false after 60 s.
bool PumpWindow(
    Win32MainWindow& w, const std::function<bool()>& done = [] { return false; }, int idle = 3) {
  const ULONGLONG start = GetTickCount64();
  int quiet = 0;
  while (!done()) {
    MSG msg;
    bool any = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      any = true;
      if (msg.message == WM_QUIT) continue;
      if (w.PreTranslate(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    quiet = any ? 0 : quiet + 1;
    if (quiet >= idle && idle > 0) return done();
    if (GetTickCount64() - start > 60000) return false;
    Sleep(5);
  }
  return true;
}

// A key pressed while `w` is the active window: it goes to the control
// with the focus, as the system sends it.
void Press(Win32MainWindow& w, UINT vk, bool alt = false) {
  HWND to = GetFocus() != nullptr ? GetFocus() : w.hwnd();
  if (alt) {
    PostMessageW(to, WM_SYSKEYDOWN, vk, (1 << 29) | 1);
  } else {
    PostMessageW(to, WM_KEYDOWN, vk, 1);
  }
  PumpWindow(w);
}

// A window of its own, active as when the user has just opened it.
struct ActiveWindow {
  Desk d;
  Win32MainWindow w;
  explicit ActiveWindow(UINT dpi = 96, Drives* drives = nullptr)
      : w(GetModuleHandleW(nullptr), &d.converter, drives != nullptr ? drives : &d.drive, dpi) {
    SetCursorPos(0, 0);
    EXPECT_TRUE(w.Open("", SW_SHOW));
    SetForegroundWindow(w.hwnd());
    SetActiveWindow(w.hwnd());
    PumpWindow(w);
  }
};

TEST(Win32WindowTest, TabMovesThroughTheControlsAndEnterPressesTheButtonItShows) {
  ActiveWindow a;
  Win32MainWindow& w = a.w;
  ASSERT_EQ(GetFocus(), w.control(kIdCommand1)) << "the window opens on 実行";
  EXPECT_EQ(SendMessageW(w.hwnd(), DM_GETDEFID, 0, 0), MAKELRESULT(kIdCommand1, DC_HASDEFID));
  struct Step {
    ControlId focus;
    ControlId default_button;  // the one drawn as the default
  };
  // The details button is hidden: Tab passes it.
  const Step tabs[] = {{kIdCommand2, kIdCommand2},
                       {kIdDrive2, kIdCommand1},
                       {kIdCommand1, kIdCommand1},
                       {kIdCommand2, kIdCommand2}};
  for (const Step& s : tabs) {
    Press(w, VK_TAB);
    EXPECT_EQ(GetFocus(), w.control(s.focus)) << s.focus;
    for (ControlId b : {kIdCommand1, kIdCommand2}) {
      EXPECT_EQ(ButtonKind(w.control(b)), b == s.default_button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON)
          << "focus " << s.focus << ", button " << b;
    }
  }
  // Shift+Tab goes back.
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  Press(w, VK_TAB);
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
  EXPECT_EQ(GetFocus(), w.control(kIdCommand1)) << "Shift+Tab from 終了";
  EXPECT_EQ(ButtonKind(w.control(kIdCommand1)), BS_DEFPUSHBUTTON);
  Press(w, VK_TAB);
  ASSERT_EQ(GetFocus(), w.control(kIdCommand2));
  // From the drive list, Enter runs the conversion; when it has ended the
  // focus is back on the drive list and the keys work on.
  Press(w, VK_TAB);
  ASSERT_EQ(GetFocus(), w.control(kIdDrive2));
  Press(w, VK_RETURN);
  ASSERT_TRUE(PumpWindow(
      w, [&] { return !w.presenter().running(); }, 0));
  PumpWindow(w);
  EXPECT_EQ(Text(w.control(kIdLabel3)), "変換が正常に終了しました。");
  EXPECT_TRUE(a.d.dir.Exists("drive/A/N1A.txt"));
  EXPECT_EQ(GetFocus(), w.control(kIdDrive2));
  Press(w, VK_TAB);
  EXPECT_EQ(GetFocus(), w.control(kIdCommand1));
  // Enter on 実行 itself runs again.
  Press(w, VK_RETURN);
  ASSERT_TRUE(PumpWindow(
      w, [&] { return !w.presenter().running(); }, 0));
  PumpWindow(w);
  EXPECT_EQ(Text(w.control(kIdLabel3)), "変換データがありませんでした。");
  EXPECT_EQ(GetFocus(), w.control(kIdCommand1));
}

TEST(Win32WindowTest, AltF4ClosesTheWindowFromEveryControl) {
  for (ControlId id : {kIdDrive2, kIdCommand1, kIdCommand2, kIdDetails}) {
    SCOPED_TRACE(id);
    ActiveWindow a;
    Win32MainWindow& w = a.w;
    if (id == kIdDetails) w.ShowFailuresButton(true);
    SendMessageW(w.hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(w.control(id)), TRUE);
    ASSERT_EQ(GetFocus(), w.control(id));
    Press(w, VK_F4, /*alt=*/true);
    EXPECT_FALSE(IsWindow(w.hwnd())) << "the window is still open";
  }
}

// A drive that cannot be entered, such as a card reader without a card.
class NotReadyDrive : public Drives {
 public:
  explicit NotReadyDrive(std::string root) : root_(std::move(root)) {}
  std::vector<DriveInfo> List() override { return {{root_, "t: [テスト]"}, {"Q:\\", "q:"}}; }
  std::string Current() override { return root_; }
  Status MakeCurrent(const std::string& root) override {
    return root == root_ ? Status::Ok() : Status::IoError(root, "準備ができていません");
  }

 private:
  std::string root_;
};

// Closes the next message box of the window's thread, and notes that one
// was shown.
bool g_box_seen = false;
void CALLBACK CloseMessageBox(HWND, UINT, UINT_PTR id, DWORD) {
  HWND box = FindWindowW(L"#32770", nullptr);
  if (box == nullptr) return;
  g_box_seen = true;
  KillTimer(nullptr, id);
  SendMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST(Win32WindowTest, AfterTheDriveMessageTheFocusIsOnTheDriveList) {
  ScratchDir root;
  NotReadyDrive drives(root.path());
  ActiveWindow a(96, &drives);
  Win32MainWindow& w = a.w;
  HWND combo = w.control(kIdDrive2);
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  SendMessageW(w.control(kIdFrame2), WM_COMMAND, MAKEWPARAM(kIdDrive2, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
  ASSERT_TRUE(w.presenter().DriveInvalid());
  SendMessageW(w.hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(w.control(kIdCommand1)), TRUE);
  g_box_seen = false;
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, CloseMessageBox);
  Press(w, VK_RETURN);  // returns when the message box is closed
  PumpWindow(
      w, [] { return g_box_seen; }, 0);
  KillTimer(nullptr, timer);
  PumpWindow(w);
  EXPECT_TRUE(g_box_seen);
  EXPECT_EQ(GetFocus(), combo);
}

// Each line of a control's text, as the control shows it.
std::vector<std::wstring> Lines(HWND h) {
  wchar_t buf[2048];
  const int n = GetWindowTextW(h, buf, 2048);
  std::vector<std::wstring> lines;
  std::wstring text(buf, static_cast<size_t>(n));
  for (size_t at = 0;;) {
    const size_t end = text.find(L"\r\n", at);
    lines.push_back(text.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at));
    if (end == std::wstring::npos) break;
    at = end + 2;
  }
  return lines;
}

SIZE Extent(HWND h, const std::wstring& text) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
  SIZE size = {0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return size;
}

// Every line of the control's text inside its client area, with room for
// a button's edges (`margin` on each side).
void ExpectTextFits(HWND h, int margin) {
  RECT client;
  GetClientRect(h, &client);
  const std::vector<std::wstring> lines = Lines(h);
  int height = 0;
  for (const std::wstring& line : lines) {
    SIZE size = Extent(h, line);
    EXPECT_LE(size.cx + 2 * margin, client.right)
        << GetDlgCtrlID(h) << ": \"" << Utf8FromWide(line) << "\" is cut";
    height += size.cy;
  }
  EXPECT_LE(height, client.bottom) << GetDlgCtrlID(h) << ": " << lines.size() << " lines";
}

bool Overlap(HWND a, HWND b) {
  RECT ra, rb, both;
  GetWindowRect(a, &ra);
  GetWindowRect(b, &rb);
  return IntersectRect(&both, &ra, &rb) != FALSE;
}

TEST(Win32WindowTest, NoTextIsCutAtThreeDpis) {
  RunReport worst;  // the longest result: failures and folders not looked at
  worst.failures.resize(12345);
  worst.unscanned = 678;
  worst.found = 99999;
  RunReport stopped;
  stopped.cancelled = true;
  stopped.found = 123456;
  stopped.converted = 12345;
  const std::string messages[] = {kProgressText,      kClosingText, kClosingScanText,
                                  kConvertedText,     kNothingText, ResultText(worst),
                                  ResultText(stopped)};
  for (UINT dpi : {96u, 144u, 192u}) {
    SCOPED_TRACE(dpi);
    Desk d;
    Win32MainWindow w(GetModuleHandleW(nullptr), &d.converter, &d.drive, dpi);
    ASSERT_TRUE(w.Open("", SW_SHOWNOACTIVATE));
    w.ShowFailuresButton(true);
    const int margin = ButtonMargin(dpi) / 2;
    for (ControlId id : {kIdCommand1, kIdCommand2, kIdDetails})
      ExpectTextFits(w.control(id), margin);
    for (ControlId frame : {kIdFrame2, kIdFrame3}) ExpectTextFits(w.control(frame), margin * 2);
    for (const std::string& m : messages) {
      SCOPED_TRACE(m);
      w.SetLabel(m);
      HWND label = w.control(kIdLabel3);
      ExpectTextFits(label, 0);
      // Nothing of the text is lost to the line breaks.
      std::wstring joined;
      for (const std::wstring& line : Lines(label)) joined += line;
      std::wstring given = WideFromUtf8(m);
      given.erase(std::remove(given.begin(), given.end(), L'\u3000'), given.end());
      joined.erase(std::remove(joined.begin(), joined.end(), L'\u3000'), joined.end());
      EXPECT_EQ(Utf8FromWide(joined), Utf8FromWide(given));
      // The frame holds the label, and stands clear of the buttons.
      RECT in_frame;
      GetClientRect(w.control(kIdFrame3), &in_frame);
      RECT place = PlaceOf(label);
      EXPECT_LE(place.bottom, in_frame.bottom);
      for (ControlId other : {kIdCommand1, kIdCommand2, kIdDetails, kIdFrame2}) {
        EXPECT_FALSE(Overlap(w.control(kIdFrame3), w.control(other))) << other;
      }
    }
    ProgressState p;
    p.scanning = false;
    p.count = "123,456 / 123,456 件　残り約 10 時間 59 分";
    p.folder = "D:\\現場A\\B-2";
    w.ShowProgress(p);
    ExpectTextFits(w.control(kIdProgressCount), 0);
    w.SetLabel(kClosingText);
    for (ControlId id : {kIdProgress, kIdProgressCount, kIdProgressFolder}) {
      EXPECT_FALSE(Overlap(w.control(id), w.control(kIdFrame3))) << id;
      EXPECT_FALSE(Overlap(w.control(id), w.control(kIdFrame2))) << id;
    }
    // The folder line keeps the end of a long folder.
    EXPECT_NE(GetWindowLongPtrW(w.control(kIdProgressFolder), GWL_STYLE) & SS_PATHELLIPSIS, 0);
  }
}

TEST(Win32WindowTest, TheDriveListOpensAsWideAsItsLongestEntryAndKeepsEndsInView) {
  const std::string longest = "D:\\現場A\\B-2\\追加ボーリング\\調査地点の名前がとても長いフォルダ";
  for (UINT dpi : {96u, 144u, 192u}) {
    SCOPED_TRACE(dpi);
    Desk d;
    Win32MainWindow w(GetModuleHandleW(nullptr), &d.converter, &d.drive, dpi);
    ASSERT_TRUE(w.Open("", SW_SHOWNOACTIVATE));
    w.SetDriveEntries({longest, "c: [Windows]", kPickFolderEntry}, 0);
    HWND combo = w.control(kIdDrive2);
    const LONG entry = Extent(combo, WideFromUtf8(longest)).cx;
    EXPECT_GE(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0), entry + ButtonMargin(dpi));

    RECT box;
    GetClientRect(combo, &box);
    HDC dc = GetDC(combo);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(combo, WM_GETFONT, 0, 0)));
    const std::wstring shown = FitKeepingEnd(dc, WideFromUtf8(longest), box.right);
    SIZE size;
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(combo, dc);
    EXPECT_LE(size.cx, box.right);
    const std::string text = Utf8FromWide(shown);
    EXPECT_EQ(text.substr(0, 3), "D:\\") << text;
    EXPECT_NE(text.find("…"), std::string::npos) << text;
    const std::string tail = "フォルダ";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  }
}

TEST(Win32WindowTest, WrapBreaksAfterPunctuationAndKeepsEveryCharacter) {
  HDC dc = GetDC(nullptr);
  const std::wstring text = WideFromUtf8(
      "変換できなかったデータがあります。（12 件）　調べられなかったフォルダがあります。（3 件）");
  SIZE whole;
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &whole);
  EXPECT_EQ(WrapToWidth(dc, text, whole.cx).size(), 1u);
  const std::vector<std::wstring> two = WrapToWidth(dc, text, whole.cx * 2 / 3);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(Utf8FromWide(two[0]), "変換できなかったデータがあります。（12 件）");
  EXPECT_EQ(Utf8FromWide(two[1]), "調べられなかったフォルダがあります。（3 件）");
  // Narrower than any break: cut between characters, nothing lost.
  std::wstring joined;
  for (const std::wstring& line : WrapToWidth(dc, text, whole.cx / 7)) {
    SIZE size;
    GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
    EXPECT_LE(size.cx, whole.cx / 7);
    joined += line;
  }
  std::wstring given = text;
  given.erase(std::remove(given.begin(), given.end(), L'\u3000'), given.end());
  EXPECT_EQ(Utf8FromWide(joined), Utf8FromWide(given));
  ReleaseDC(nullptr, dc);
}

// The details dialog is modal: a timer works it from inside its own
// message loop, one step a tick, as a user would.
struct DetailsVisit {
  HWND owner = nullptr;
  const DetailsList* list = nullptr;
  int step = 0;
  std::string log;  // what was found, for the test to check
  std::string copied_all, copied_one;
  int rows = -1;
  int focus_after_tab = 0;  // the control's id
  UINT dpi = 96;
};
DetailsVisit* g_visit = nullptr;  // only for DetailsTimer

std::string Clipboard() {
  std::string text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
      text = Utf8FromWide(p);
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return text;
}

void CALLBACK DetailsTimer(HWND, UINT, UINT_PTR id, DWORD) {
  DetailsVisit& v = *g_visit;
  HWND dlg = FindWindowW(L"#32770", WideFromUtf8(kDetailsTitle).c_str());
  if (dlg == nullptr || GetWindow(dlg, GW_OWNER) != v.owner) return;
  HWND list = GetDlgItem(dlg, kIdDetailsList);
  switch (v.step++) {
    case 0: {
      v.rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
      HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
      for (int c = 0; c < DetailsList::kColumns; ++c) {
        wchar_t title[64] = L"";
        HDITEMW item = {};
        item.mask = HDI_TEXT | HDI_WIDTH;
        item.pszText = title;
        item.cchTextMax = 64;
        SendMessageW(header, HDM_GETITEMW, c, reinterpret_cast<LPARAM>(&item));
        v.log += Utf8FromWide(title) + (Extent(header, title).cx < item.cxy ? " fits;" : " cut;");
      }
      for (int b : {static_cast<int>(kIdDetailsCopy), static_cast<int>(kIdDetailsSave), IDOK}) {
        HWND button = GetDlgItem(dlg, b);
        RECT r;
        GetClientRect(button, &r);
        wchar_t caption[64];
        const int n = GetWindowTextW(button, caption, 64);
        const bool fits = Extent(button, std::wstring(caption, static_cast<size_t>(n))).cx +
                              ButtonMargin(v.dpi) <=
                          r.right;
        v.log += Utf8FromWide(std::wstring(caption, static_cast<size_t>(n))) +
                 (fits ? " fits;" : " cut;");
      }
      v.log += GetFocus() == list ? " list has the focus;" : " focus elsewhere;";
      PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 1);
      break;
    }
    case 1: {
      v.focus_after_tab = GetFocus() != nullptr ? GetDlgCtrlID(GetFocus()) : -1;
      SendMessageW(GetDlgItem(dlg, kIdDetailsCopy), BM_CLICK, 0, 0);  // nothing selected: all
      v.copied_all = Clipboard();
      break;
    }
    case 2: {
      LVITEMW item = {};
      item.stateMask = LVIS_SELECTED;
      item.state = LVIS_SELECTED;
      SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));
      SendMessageW(GetDlgItem(dlg, kIdDetailsCopy), BM_CLICK, 0, 0);
      v.copied_one = Clipboard();
      // A click on the folder column's title sorts by it.
      NMLISTVIEW nm = {};
      nm.hdr.hwndFrom = list;
      nm.hdr.idFrom = kIdDetailsList;
      nm.hdr.code = LVN_COLUMNCLICK;
      nm.iItem = -1;
      nm.iSubItem = DetailsList::kFolder;
      SendMessageW(dlg, WM_NOTIFY, kIdDetailsList, reinterpret_cast<LPARAM>(&nm));
      v.log += SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) == 0 ? " sorted, none selected;"
                                                                   : " still selected;";
      PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);  // Esc closes
      break;
    }
    default:
      KillTimer(nullptr, id);
      SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);  // in case Esc did not
      v.log += " still open;";
      break;
  }
}

TEST(Win32WindowTest, TheDetailsAreAListToCopySortAndCloseByKeyboard) {
  for (UINT dpi : {96u, 144u, 192u}) {
    SCOPED_TRACE(dpi);
    Desk d;
    DeleteFileW(test::FsPath(d.dir.Path("old/MAJIRI.TXT")).c_str());
    d.dir.Write("drive/B/X1.TXT", "1,1.00,0," + Sj("砂") + "\r\n");
    Win32MainWindow w(GetModuleHandleW(nullptr), &d.converter, &d.drive, dpi);
    ASSERT_TRUE(w.Open("", SW_SHOW));
    SetForegroundWindow(w.hwnd());
    SendMessageW(w.control(kIdCommand1), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpWindow(
        w, [&] { return !w.presenter().running(); }, 0));
    // Without MAJIRI.TXT the start-up could not load KONNYU.TXT: a warning.
    EXPECT_EQ(Text(w.control(kIdLabel3)), "変換できなかったデータがあります。（2 件、警告 1 件）");
    ASSERT_TRUE(IsWindowVisible(w.control(kIdDetails)));

    DetailsVisit v;
    v.owner = w.hwnd();
    v.dpi = dpi;
    g_visit = &v;
    const DetailsList& list = w.presenter().details();
    const std::string all = list.CopyText({});
    const std::string second = list.CopyText({1});
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, DetailsTimer);
    SendMessageW(w.control(kIdDetails), BM_CLICK, 0, 0);  // returns when the dialog is closed
    KillTimer(nullptr, timer);
    g_visit = nullptr;
    EXPECT_EQ(w.details(), nullptr);
    EXPECT_EQ(v.rows, static_cast<int>(list.size()));
    EXPECT_EQ(
        v.log,
        "フォルダ fits;ファイル fits;理由 fits;コピー fits;保存... fits;閉じる fits; list has "
        "the focus; sorted, none selected;");
    EXPECT_EQ(v.focus_after_tab, kIdDetailsCopy) << "Tab goes from the list on";
    EXPECT_EQ(v.copied_all, all);
    EXPECT_EQ(v.copied_one, second);
    EXPECT_EQ(list.sort_column(), DetailsList::kFolder);
    EXPECT_TRUE(IsWindowEnabled(w.hwnd()));
    PumpWindow(w);
  }
}

// Presses one key in the details dialog, from the control with the focus.
struct KeyVisit {
  HWND owner = nullptr;
  UINT vk = 0;
  bool alt = false;
  int pressed = 0;  // how often the dialog was still there to get it
};
KeyVisit* g_key = nullptr;  // only for KeyTimer

void CALLBACK KeyTimer(HWND, UINT, UINT_PTR, DWORD) {
  HWND dlg = FindWindowW(L"#32770", WideFromUtf8(kDetailsTitle).c_str());
  if (dlg == nullptr || GetWindow(dlg, GW_OWNER) != g_key->owner) return;
  if (++g_key->pressed > 3) {
    SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);  // the key did not close it
    return;
  }
  HWND to = GetFocus() != nullptr ? GetFocus() : dlg;
  PostMessageW(to, g_key->alt ? WM_SYSKEYDOWN : WM_KEYDOWN, g_key->vk,
               g_key->alt ? (1 << 29) | 1 : 1);
}

TEST(Win32WindowTest, EnterAndAltF4CloseTheDetailsFromTheList) {
  Desk d;
  DeleteFileW(test::FsPath(d.dir.Path("old/MAJIRI.TXT")).c_str());
  Win32MainWindow w(GetModuleHandleW(nullptr), &d.converter, &d.drive, 96);
  ASSERT_TRUE(w.Open("", SW_SHOW));
  SetForegroundWindow(w.hwnd());
  SendMessageW(w.control(kIdCommand1), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpWindow(
      w, [&] { return !w.presenter().running(); }, 0));
  for (bool alt : {false, true}) {
    SCOPED_TRACE(alt ? "Alt+F4" : "Enter");
    KeyVisit v;
    v.owner = w.hwnd();
    v.vk = alt ? VK_F4 : VK_RETURN;
    v.alt = alt;
    g_key = &v;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, KeyTimer);
    SendMessageW(w.control(kIdDetails), BM_CLICK, 0, 0);  // returns when the dialog is closed
    KillTimer(nullptr, timer);
    g_key = nullptr;
    EXPECT_EQ(v.pressed, 1) << "one press closes the dialog";
    EXPECT_EQ(w.details(), nullptr);
    PumpWindow(w);
    EXPECT_TRUE(IsWindow(w.hwnd())) << "only the dialog closes";
  }
}

}  // namespace
}  // namespace ver4
