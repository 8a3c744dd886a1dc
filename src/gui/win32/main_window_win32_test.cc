// The real window, driven as a user would: controls found by their ids,
// clicks sent as button messages, the message loop pumped until the run
// has ended.
#include "gui/win32/main_window_win32.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/path.h"
#include "platform/wide_text.h"
#include "testing/faulty_file_system.h"
#include "testing/limited_thread_starter.h"
#include "testing/old_release.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using test::ScratchDir;
using test::Sj;

// A drive list with one entry whose root is a folder of the test's own. Current() returns that
// same root, so the entry is also the current drive, and MakeCurrent() accepts every root without
// changing anything.
class OneDrive : public Drives {
 public:
  explicit OneDrive(std::string root) : root_(std::move(root)) {}
  std::vector<DriveInfo> List() override { return {{root_, "t: [テスト]"}}; }
  std::string Current() override { return root_; }
  Status MakeCurrent(const std::string&) override { return Status::Ok(); }

 private:
  std::string root_;
};

// The order of the members matters: converter and drive take their paths from dir while they are
// constructed, so dir has to be declared first. It is then also destroyed last, after both of its
// users.
struct Desk {
  ScratchDir dir;
  Converter converter{RealFileSystem(), dir.Path("settings")};
  OneDrive drive{dir.Path("drive")};
  Desk() {
    test::WriteOldRelease(dir);
    // The one record a run finds to convert. The tests take drive/A/N1A.txt as the sign that it
    // was converted; a second run on the same Desk reports that there was no data.
    dir.Write("drive/A/X1.TXT", "1,1.00,0," + Sj("礫混じり砂質粘土") + "\r\n");
    converter.set_run_log(dir.Path("log/ver4conv.log"));
  }
};

// GetWindowTextW returns the number of characters copied without the terminator, so an empty
// caption gives n = 0 and an empty string. A text longer than 4095 characters would be cut to fit
// the buffer.
std::string Text(HWND h) {
  wchar_t buf[4096];
  int n = GetWindowTextW(h, buf, 4096);
  return Utf8FromWide(std::wstring(buf, static_cast<size_t>(n)));
}

// Runs the window's messages until done() holds; false after 60 s.
bool PumpUntil(const std::function<bool()>& done) {
  // done() is asked before the queue is looked at, so a condition that already holds handles no
  // message. The queue is then emptied completely between two checks. Keys do not pass through
  // PreTranslate here; PumpWindow does that.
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
  // A RECT has the layout of two POINTs, so both corners are moved from screen to parent
  // coordinates in one call. The result can be compared with ControlTwips for the controls inside
  // a frame too.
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
      if (c.id == kIdLabel3) {
        // Below the frame's caption, wherever its font puts the caption's
        // bottom (TheMessageCaptionHasRoomBelowIt).
        EXPECT_GE(r.top, TwipsToPixels(t.top, dpi));
      } else {
        EXPECT_EQ(r.top, TwipsToPixels(t.top, dpi)) << c.id;
      }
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
  // During the run 実行 is 中止, 終了 works, the drive stays as it is.
  EXPECT_EQ(Text(w.control(kIdCommand1)), "中  止");
  EXPECT_TRUE(IsWindowEnabled(w.control(kIdCommand1)));
  EXPECT_TRUE(IsWindowEnabled(w.control(kIdCommand2)));
  EXPECT_FALSE(IsWindowEnabled(w.control(kIdDrive2)));
  ASSERT_TRUE(PumpUntil([&] { return !w.presenter().running(); }));
  EXPECT_EQ(Text(w.control(kIdLabel3)), "変換が正常に終了しました。");
  EXPECT_EQ(Text(w.control(kIdCommand1)), "実  行");
  EXPECT_TRUE(IsWindowEnabled(w.control(kIdCommand1)));
  EXPECT_TRUE(IsWindowEnabled(w.control(kIdDrive2)));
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
  // Counts the rounds in a row that found the queue empty; any message sets it back to 0. With
  // idle = 3 the third empty round ends the wait. With idle = 0 only done() or the time limit ends
  // it, which a run with quiet spells needs.
  int quiet = 0;
  while (!done()) {
    MSG msg;
    bool any = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      any = true;
      // A quit message is taken out of the queue and dropped. Closing a window thus neither stops
      // the pumping nor leaves a quit behind for the next test on this thread.
      if (msg.message == WM_QUIT) continue;
      // A message that PreTranslate has taken is finished; dispatching it as well would handle the
      // same key twice.
      if (w.PreTranslate(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    quiet = any ? 0 : quiet + 1;
    // Going quiet is no failure in itself: the result is whatever done() says now. With the
    // default condition that is false, so callers who only want the queue emptied ignore the
    // result.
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
    // Bit 29 of lParam says that Alt is held down, and the low bits hold a repeat count of 1. The
    // key is posted, not sent, because only a message from the queue goes through PreTranslate.
    PostMessageW(to, WM_SYSKEYDOWN, vk, (1 << 29) | 1);
  } else {
    PostMessageW(to, WM_KEYDOWN, vk, 1);
  }
  PumpWindow(w);
}

// A window of its own, active as when the user has just opened it.
struct ActiveWindow {
  // The window keeps working with the converter and drive given to it, so d stands before w and
  // outlives it. A Drives passed in by the test must likewise be declared before the ActiveWindow.
  Desk d;
  Win32MainWindow w;
  explicit ActiveWindow(UINT dpi = 96, Drives* drives = nullptr)
      : w(GetModuleHandleW(nullptr), &d.converter, drives != nullptr ? drives : &d.drive, dpi) {
    SetCursorPos(0, 0);
    // EXPECT and not ASSERT, because a fatal assertion returns from the function, which gtest does
    // not allow in a constructor.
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
  // The reply carries the id of the default button in its low word and DC_HASDEFID in its high
  // word, so both are compared at once.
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
  // The steps go once round the three controls and one further, ending on 終了, where the Shift+Tab
  // check starts. On the drive list the default returns to 実行, which is why Enter there starts a
  // run.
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
  // Posted key messages do not change the thread's key state, so Shift is set by hand; 0x80 is the
  // bit for a key that is down. It has to be cleared again afterwards, or the later Tabs would go
  // backwards too.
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
  // Idle is 0 because a quiet moment in the middle of a run must not end the wait. The PumpWindow
  // after it handles what is still queued when running() turns false, before label and focus are
  // checked.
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
  // The first run has left nothing to convert, so the text differs from the earlier success
  // message. That shows Enter started a new run and the label is not merely left over.
  EXPECT_EQ(Text(w.control(kIdLabel3)), "変換データがありませんでした。");
  EXPECT_EQ(GetFocus(), w.control(kIdCommand1));
}

TEST(Win32WindowTest, AltF4ClosesTheWindowFromEveryControl) {
  // Each control gets a window of its own, since a passing round destroys it. The details button
  // has to be shown first, because a hidden control cannot take the focus.
  for (ControlId id : {kIdDrive2, kIdCommand1, kIdCommand2, kIdDetails}) {
    SCOPED_TRACE(id);
    ActiveWindow a;
    Win32MainWindow& w = a.w;
    if (id == kIdDetails) w.ShowFailuresButton(true);
    // With TRUE as lParam, wParam is the handle of the control to go to. With FALSE it would be
    // read as a direction, next or previous.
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
  // The first entry is the current drive and can be entered. The second, at index 1, is the one
  // the test selects, and MakeCurrent refuses it because its root differs from root_.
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
// The timer belongs to no window, so the message loop of the box itself calls this while the test
// is blocked inside the key press. Until a box exists the callback returns early and the next tick
// tries again. The timer is stopped before the box is closed, so one box is answered once.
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
  // CB_SETCURSEL changes the selection without notifying the parent. The test therefore sends
  // CBN_SELCHANGE itself, to the frame that is the parent of the list.
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  SendMessageW(w.control(kIdFrame2), WM_COMMAND, MAKEWPARAM(kIdDrive2, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
  ASSERT_TRUE(w.presenter().DriveInvalid());
  // The focus is moved away from the drive list first. Otherwise the last check would pass even if
  // nothing put it back after the message.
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
  // "a\r\nb" gives "a", then goes on at index 3 and gives "b". An empty text gives one empty line,
  // and a line break at the very end gives an empty last line, so the result always has at least
  // one element.
  for (size_t at = 0;;) {
    const size_t end = text.find(L"\r\n", at);
    lines.push_back(text.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at));
    if (end == std::wstring::npos) break;
    at = end + 2;
  }
  return lines;
}

// A fresh device context does not have the control's font, so that is selected before measuring;
// otherwise the widths would be those of another font. The old font goes back in before the
// context is released.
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
  // The width is checked for each line and the height for the sum of all lines. With a client
  // width of 100 and a margin of 4, a line may be at most 92 pixels wide.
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

// Screen coordinates let controls with different parents be compared. Rectangles that only touch
// at an edge do not count as overlapping.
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
  RunReport stopped_waiting;
  stopped_waiting.cancelled_waiting = true;
  const std::string messages[] = {kProgressText,
                                  kClosingText,
                                  kClosingScanText,
                                  kStoppingText,
                                  kStoppingScanText,
                                  kWaitingText,
                                  kConvertedText,
                                  kNothingText,
                                  ResultText(worst),
                                  ResultText(stopped),
                                  ResultText(stopped_waiting)};
  for (UINT dpi : {96u, 144u, 192u}) {
    SCOPED_TRACE(dpi);
    Desk d;
    Win32MainWindow w(GetModuleHandleW(nullptr), &d.converter, &d.drive, dpi);
    ASSERT_TRUE(w.Open("", SW_SHOWNOACTIVATE));
    // The undo button is not part of the window as it starts.
    EXPECT_FALSE(IsWindowVisible(w.control(kIdUndo)));
    w.ShowFailuresButton(true);
    w.ShowUndoButton(true);
    const int margin = ButtonMargin(dpi) / 2;
    for (ControlId id : {kIdCommand1, kIdCommand2, kIdDetails, kIdUndo})
      ExpectTextFits(w.control(id), margin);
    EXPECT_FALSE(Overlap(w.control(kIdUndo), w.control(kIdDetails)));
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
      for (ControlId other : {kIdCommand1, kIdCommand2, kIdDetails, kIdUndo, kIdFrame2}) {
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

RECT WorkArea(HWND h) {
  MONITORINFO mi = {};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
  return mi.rcWork;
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
    // As wide as the entry, where the screen has room for it.
    RECT place;
    GetWindowRect(combo, &place);
    const RECT work = WorkArea(combo);
    const LRESULT dropped = SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0);
    EXPECT_GE(dropped, std::min(entry + ButtonMargin(dpi), work.right - place.left));
    EXPECT_LE(place.left + dropped, work.right);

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
  // The screen's context with its default font will do, since every width below is a fraction of
  // the measured whole and no pixel count is fixed.
  HDC dc = GetDC(nullptr);
  const std::wstring text = WideFromUtf8(
      "変換できなかったデータがあります。（12 件）　調べられなかったフォルダがあります。（3 件）");
  SIZE whole;
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &whole);
  EXPECT_EQ(WrapToWidth(dc, text, whole.cx).size(), 1u);
  // Two thirds of the width holds either sentence but not both. The break falls at the wide space
  // between them, which then belongs to neither line.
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
// A timer callback gets no pointer from its caller, so the visit is reached through this global.
// It is set before the timer starts and cleared only after the timer is stopped.
DetailsVisit* g_visit = nullptr;  // only for DetailsTimer

std::string Clipboard() {
  std::string text;
  if (!OpenClipboard(nullptr)) return text;
  // The handle stays the property of the clipboard: it is locked and unlocked but not freed, and
  // the text is copied out before CloseClipboard. Every failure gives an empty string.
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
  // The owner is compared as well as class and title, so another dialog cannot use up a step. A
  // tick without the right dialog leaves step as it is.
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
      // The Tab is posted, so the dialog's loop handles it after this callback has returned. Its
      // effect can be read only on the next tick, in step 1.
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
      // Index 1 is the second row, matching CopyText({1}) in the test. The copy has to come before
      // the sort below, which clears the selection.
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
    // Reached only when the dialog is still there a tick after Esc. It is closed here so that the
    // blocked test can go on, and the added text makes the comparison of the log fail.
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
  // Three ticks may press the key. A fourth closes the dialog by command, so a key without effect
  // makes the test fail with pressed = 4 and does not leave it hanging.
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
  // Both keys use the same window and the result of the same run, so the second round also shows
  // that the details can be opened again after closing.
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

// Holds the first file written under `held` (a data set's conversion:
// the scan writes nothing) until Open(), so that a test can act while that
// data set is in hand.
class GateFileSystem : public FileSystemWrapper {
 public:
  explicit GateFileSystem(std::string held)
      : FileSystemWrapper(RealFileSystem()), held_(std::move(held)) {}

  Status CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    Hold(path);
    return FileSystemWrapper::CreateWritable(path, file);
  }
  Status CreateNewWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    Hold(path);
    return FileSystemWrapper::CreateNewWritable(path, file);
  }
  bool holding() {
    std::lock_guard<std::mutex> lock(mu_);
    return holding_;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  void Hold(const std::string& path) {
    if (path.compare(0, held_.size(), held_) != 0) return;
    std::unique_lock<std::mutex> lock(mu_);
    holding_ = true;
    opened_.wait(lock, [&] { return open_; });
  }

  const std::string held_;
  std::mutex mu_;
  std::condition_variable opened_;
  bool holding_ = false;
  bool open_ = false;
};

// Label3's text as given, without the line breaks the window put in.
std::string LabelText(Win32MainWindow& w) {
  std::wstring joined;
  for (const std::wstring& line : Lines(w.control(kIdLabel3))) joined += line;
  return Utf8FromWide(joined);
}

// The pointer the window shows over `h`.
HCURSOR PointerOver(HWND h) {
  SendMessageW(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  return GetCursor();
}

// 中止 during a run: the data set in hand is finished, no other is begun,
// and the result says how many were converted. 終了 works all along; the
// press that started the run, held down, does not stop it.
TEST(Win32WindowTest, StopDuringARunFinishesTheDataSetInHandAndExitStaysUsable) {
  ScratchDir dir;
  test::WriteOldRelease(dir);
  for (const char* ds : {"drive/A", "drive/B"}) {
    dir.Write(std::string(ds) + "/X1.TXT", "1,1.00,0," + Sj("礫混じり砂質粘土") + "\r\n");
  }
  GateFileSystem gate(dir.Path("drive") + kPathSeparator);
  Converter converter(&gate, dir.Path("settings"));
  OneDrive drive(dir.Path("drive"));
  SetCursorPos(0, 0);
  Win32MainWindow w(GetModuleHandleW(nullptr), &converter, &drive, 96);
  struct OpenAtEnd {  // before the window's end, which waits for the run
    GateFileSystem* gate;
    ~OpenAtEnd() { gate->Open(); }
  } open_at_end{&gate};
  ASSERT_TRUE(w.Open("", SW_SHOW));
  SetForegroundWindow(w.hwnd());
  SetActiveWindow(w.hwnd());
  PumpWindow(w);
  HWND run = w.control(kIdCommand1);
  HWND exit = w.control(kIdCommand2);

  SendMessageW(run, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpWindow(
      w, [&] { return gate.holding() && Text(w.control(kIdProgressCount)).rfind("1 / 2", 0) == 0; },
      0));
  EXPECT_EQ(Text(run), "中  止");
  EXPECT_TRUE(IsWindowEnabled(run));
  EXPECT_TRUE(IsWindowEnabled(exit));
  EXPECT_FALSE(IsWindowEnabled(w.control(kIdDrive2)));
  // The pointer is busy but over the buttons that work.
  EXPECT_EQ(PointerOver(w.control(kIdPicture1)), LoadCursorW(nullptr, IDC_WAIT));
  EXPECT_EQ(PointerOver(exit), LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(PointerOver(run), LoadCursorW(nullptr, IDC_ARROW));

  // Enter held down from the press that started the run. (A double click
  // is one press too, but Wine's buttons take no second click from it.)
  ASSERT_EQ(GetFocus(), run);
  PostMessageW(run, WM_KEYDOWN, VK_RETURN, (1 << 30) | 1);
  PumpWindow(w);
  EXPECT_FALSE(w.presenter().stopping()) << "a held Enter stopped the run";

  SendMessageW(run, BM_CLICK, 0, 0);
  EXPECT_TRUE(w.presenter().stopping());
  EXPECT_EQ(LabelText(w), kStoppingText);
  EXPECT_EQ(Text(run), "中  止");
  EXPECT_FALSE(IsWindowEnabled(run)) << "one press is enough";
  EXPECT_TRUE(IsWindowEnabled(exit));
  EXPECT_NE(GetFocus(), nullptr) << "the keys still reach the window";

  gate.Open();
  ASSERT_TRUE(PumpWindow(
      w, [&] { return !w.presenter().running(); }, 0));
  EXPECT_EQ(LabelText(w), "変換を中止しました。（1 / 2 件を変換済み）");
  EXPECT_EQ(Text(run), "実  行");
  EXPECT_TRUE(IsWindowEnabled(run));
  EXPECT_TRUE(IsWindowEnabled(w.control(kIdDrive2)));
  EXPECT_NE(dir.Exists("drive/A/N1A.txt"), dir.Exists("drive/B/N1A.txt"))
      << "the data set in hand is converted, the other is not begun";
}

// Another run holds the masters' folder: the window says so, and nothing
// else; no running bar says that the drive is being looked through.
TEST(Win32WindowTest, TheWaitShowsOnlyTheWaitingText) {
  Desk d;
  std::unique_ptr<FileLock> other;
  ASSERT_TRUE(RealFileSystem()
                  ->TryLock(d.dir.Path("old/") + kMastersLockName, LockFileKind::kShared, &other)
                  .ok());
  SetCursorPos(0, 0);
  Win32MainWindow w(GetModuleHandleW(nullptr), &d.converter, &d.drive, 96);
  struct LetGoAtEnd {  // before the window's end, which waits for the run
    std::unique_ptr<FileLock>* lock;
    ~LetGoAtEnd() { lock->reset(); }
  } let_go_at_end{&other};
  ASSERT_TRUE(w.Open("", SW_SHOWNOACTIVATE));
  SendMessageW(w.control(kIdCommand1), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpWindow(
      w, [&] { return w.presenter().waiting(); }, 0));
  PumpWindow(w);
  EXPECT_EQ(LabelText(w), kWaitingText);
  for (ControlId id : {kIdProgress, kIdProgressCount, kIdProgressFolder}) {
    EXPECT_FALSE(IsWindowVisible(w.control(id))) << id;
  }
  EXPECT_EQ(Text(w.control(kIdCommand1)), "中  止");
  SendMessageW(w.control(kIdCommand1), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpWindow(
      w, [&] { return !w.presenter().running(); }, 0));
  EXPECT_NE(LabelText(w).find("待っている間に中止しました"), std::string::npos) << LabelText(w);
  EXPECT_FALSE(d.dir.Exists("drive/A/N1A.txt"));
}

// The pixels of `h`'s client area as the screen shows them, children
// included.
std::vector<uint32_t> Pixels(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = r.right;
  bi.bmiHeader.biHeight = -r.bottom;  // top down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC dc = GetDC(h);
  HDC mem = CreateCompatibleDC(dc);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bitmap);
  BitBlt(mem, 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
  GdiFlush();
  const auto* p = static_cast<const uint32_t*>(bits);
  std::vector<uint32_t> pixels(p, p + static_cast<size_t>(r.right) * static_cast<size_t>(r.bottom));
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
  ReleaseDC(h, dc);
  return pixels;
}

// Where two pictures of `h` differ, as "n pixels in (l,t)-(r,b)"; "" when
// they are alike.
std::string Difference(HWND h, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  RECT r;
  GetClientRect(h, &r);
  if (a.size() != b.size()) return "pictures of different sizes";
  size_t n = 0;
  LONG left = r.right, top = r.bottom, right = -1, bottom = -1;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    ++n;
    const LONG x = static_cast<LONG>(i % static_cast<size_t>(r.right));
    const LONG y = static_cast<LONG>(i / static_cast<size_t>(r.right));
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  if (n == 0) return "";
  return std::to_string(n) + " pixels in (" + std::to_string(left) + "," + std::to_string(top) +
         ")-(" + std::to_string(right) + "," + std::to_string(bottom) + ")";
}

// What the window shows by itself after a change is what it paints from
// scratch: no piece of the frame's old border is left when the message
// grows to more lines or shrinks back, nor after the window moves.
TEST(Win32WindowTest, TheMessageFrameIsPaintedWholeWhenItGrowsOrShrinks) {
  RunReport worst;
  worst.failures.resize(12345);
  worst.unscanned = 678;
  worst.found = 99999;
  const std::string texts[] = {ResultText(worst), kConvertedText, "", ResultText(worst)};
  for (UINT dpi : {96u, 144u, 192u}) {
    SCOPED_TRACE(dpi);
    Desk d;
    SetCursorPos(0, 0);
    Win32MainWindow w(GetModuleHandleW(nullptr), &d.converter, &d.drive, dpi);
    ASSERT_TRUE(w.Open("", SW_SHOWNOACTIVATE));
    PumpWindow(w);
    HWND surface = w.control(kIdPicture1);
    auto expect_painted_whole = [&](const std::string& when) {
      PumpWindow(w);
      const std::vector<uint32_t> shown = Pixels(surface);
      // The window's grey, not a screen that shows nothing yet.
      const auto grey = std::count(shown.begin(), shown.end(), 0xC0C0C0u);
      ASSERT_GT(static_cast<size_t>(grey), shown.size() / 2) << when;
      RedrawWindow(w.hwnd(), nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      PumpWindow(w);
      EXPECT_EQ(Difference(surface, shown, Pixels(surface)), "") << when;
    };
    for (const std::string& text : texts) {
      w.SetLabel(text);
      expect_painted_whole("after \"" + text + "\"");
    }
    w.SetLabel(kConvertedText);
    PumpWindow(w);
    w.SetLabel(ResultText(worst));
    PumpWindow(w);
    RECT place;
    GetWindowRect(w.hwnd(), &place);
    SetWindowPos(w.hwnd(), nullptr, place.left + 37, place.top + 23, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    expect_painted_whole("after the window moved");
  }
}

// The message frame's caption and the text below it do not touch, whatever
// the lines of the text.
TEST(Win32WindowTest, TheMessageCaptionHasRoomBelowIt) {
  RunReport worst;
  worst.failures.resize(12345);
  worst.unscanned = 678;
  for (UINT dpi : {96u, 144u, 192u}) {
    SCOPED_TRACE(dpi);
    Desk d;
    Win32MainWindow w(GetModuleHandleW(nullptr), &d.converter, &d.drive, dpi);
    ASSERT_TRUE(w.Open("", SW_SHOWNOACTIVATE));
    HWND label = w.control(kIdLabel3);
    HWND frame = w.control(kIdFrame3);
    HDC dc = GetDC(frame);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(frame, dc);
    for (const std::string& text : {std::string(kConvertedText), ResultText(worst)}) {
      SCOPED_TRACE(text);
      w.SetLabel(text);
      const RECT place = PlaceOf(label);
      // The caption is one line of the font from the frame's top.
      EXPECT_GT(place.top, tm.tmHeight) << "the caption's line ends at " << tm.tmHeight;
      RECT in_frame;
      GetClientRect(frame, &in_frame);
      EXPECT_LE(place.bottom, in_frame.bottom - GetSystemMetricsForDpi(SM_CYEDGE, dpi))
          << "the text stands on the frame's edge";
    }
    w.SetLabel(kConvertedText);
    EXPECT_EQ(PlaceOf(frame).top, TwipsToPixels(ControlTwips(kIdFrame3).top, dpi))
        << "one line keeps the frame's designed place";
  }
}

TEST(Win32WindowTest, TheDetailsButtonGoesWithTheResultText) {
  Desk d;
  DeleteFileW(test::FsPath(d.dir.Path("old/MAJIRI.TXT")).c_str());
  SetCursorPos(0, 0);
  Win32MainWindow w(GetModuleHandleW(nullptr), &d.converter, &d.drive, 96);
  ASSERT_TRUE(w.Open("", SW_SHOWNOACTIVATE));
  SendMessageW(w.control(kIdCommand1), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpWindow(
      w, [&] { return !w.presenter().running(); }, 0));
  ASSERT_TRUE(IsWindowVisible(w.control(kIdDetails)));
  SendMessageW(w.control(kIdPicture1), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(Text(w.control(kIdLabel3)), "");
  EXPECT_FALSE(IsWindowVisible(w.control(kIdDetails)));
}

// A long folder entry opens no wider than the screen leaves right of the
// box, wherever the window has been moved since the entries were set.
TEST(Win32WindowTest, TheOpenDriveListStaysOnTheScreen) {
  const std::string longest = "D:\\現場A\\B-2\\追加ボーリング\\調査地点の名前がとても長いフォルダ";
  for (UINT dpi : {96u, 144u, 192u}) {
    SCOPED_TRACE(dpi);
    Desk d;
    Win32MainWindow w(GetModuleHandleW(nullptr), &d.converter, &d.drive, dpi);
    ASSERT_TRUE(w.Open("", SW_SHOW));
    w.SetDriveEntries({longest, "c: [Windows]", kPickFolderEntry}, 0);
    HWND combo = w.control(kIdDrive2);
    const RECT work = WorkArea(combo);
    RECT window;
    GetWindowRect(w.hwnd(), &window);
    SetWindowPos(w.hwnd(), nullptr, work.right - (window.right - window.left), window.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    PumpWindow(w);
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    PumpWindow(w);
    COMBOBOXINFO info = {};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    RECT list;
    GetWindowRect(info.hwndList, &list);
    RECT box;
    GetWindowRect(combo, &box);
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_LE(list.right, work.right);
    EXPECT_GE(list.right - list.left, box.right - box.left);
  }
}

// The details dialog as a user meets it: the files by their names, the
// reason as wide as the rest of the list, a tip with a cut text whole,
// numbers sorted as numbers, and a dialog that can be made larger.
struct ColumnsVisit {
  HWND owner = nullptr;
  UINT dpi = 96;
  int step = 0;
  std::string file_cell;
  int widths[DetailsList::kColumns] = {};
  int room = 0;  // the width the columns share
  bool file_fits = false;
  // What the folder and the file columns need at most: their widest cell or
  // their title, and the room around it.
  int folder_needs = 0, file_needs = 0;
  std::string tip_cut, tip_whole;
  std::vector<std::string> sorted;
  LRESULT corner = 0;  // what the bottom right corner of the frame is
  int list_grew = 0, reason_grew = 0, folder_grew = 0;  // as the dialog shrinks
  bool done = false;
};
ColumnsVisit* g_columns = nullptr;  // only for ColumnsTimer

std::string ItemText(HWND list, int row, int column) {
  wchar_t text[1024] = L"";
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 1024;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return Utf8FromWide(text);
}

int ColumnWidth(HWND list, int c) {
  return static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, c, 0));
}

int SharedRoom(HWND list, UINT dpi) {
  RECT r;
  GetClientRect(list, &r);
  return static_cast<int>(r.right) - GetSystemMetricsForDpi(SM_CXVSCROLL, dpi);
}

std::string InfoTip(HWND dlg, HWND list, int row) {
  wchar_t text[1024] = L"(the first cell)";
  NMLVGETINFOTIPW tip = {};
  tip.hdr.hwndFrom = list;
  tip.hdr.idFrom = kIdDetailsList;
  tip.hdr.code = LVN_GETINFOTIPW;
  tip.pszText = text;
  tip.cchTextMax = 1024;
  tip.iItem = row;
  SendMessageW(dlg, WM_NOTIFY, kIdDetailsList, reinterpret_cast<LPARAM>(&tip));
  return Utf8FromWide(text);
}

void CALLBACK ColumnsTimer(HWND, UINT, UINT_PTR, DWORD) {
  ColumnsVisit& v = *g_columns;
  HWND dlg = FindWindowW(L"#32770", WideFromUtf8(kDetailsTitle).c_str());
  if (dlg == nullptr || GetWindow(dlg, GW_OWNER) != v.owner) return;
  HWND list = GetDlgItem(dlg, kIdDetailsList);
  switch (v.step++) {
    case 0: {
      v.file_cell = ItemText(list, 0, DetailsList::kFile);
      for (int c = 0; c < DetailsList::kColumns; ++c) v.widths[c] = ColumnWidth(list, c);
      v.room = SharedRoom(list, v.dpi);
      v.file_fits = Extent(list, WideFromUtf8(v.file_cell)).cx < v.widths[DetailsList::kFile];
      HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
      const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
      for (int c : {DetailsList::kFolder, DetailsList::kFile}) {
        int needs = Extent(header, WideFromUtf8(DetailsList::ColumnTitle(c))).cx;
        for (int i = 0; i < rows; ++i) {
          needs = std::max<int>(needs, Extent(list, WideFromUtf8(ItemText(list, i, c))).cx);
        }
        (c == DetailsList::kFolder ? v.folder_needs : v.file_needs) =
            needs + 4 * ButtonMargin(v.dpi);
      }
      v.tip_cut = InfoTip(dlg, list, 0);
      v.tip_whole = InfoTip(dlg, list, 1);
      NMLISTVIEW nm = {};
      nm.hdr.hwndFrom = list;
      nm.hdr.idFrom = kIdDetailsList;
      nm.hdr.code = LVN_COLUMNCLICK;
      nm.iItem = -1;
      nm.iSubItem = DetailsList::kFolder;
      SendMessageW(dlg, WM_NOTIFY, kIdDetailsList, reinterpret_cast<LPARAM>(&nm));
      for (int i = 0; i < rows; ++i) v.sorted.push_back(ItemText(list, i, DetailsList::kFolder));
      break;
    }
    case 1: {
      RECT r;
      GetWindowRect(dlg, &r);
      v.corner = SendMessageW(dlg, WM_NCHITTEST, 0, MAKELPARAM(r.right - 2, r.bottom - 2));
      RECT before;
      GetClientRect(list, &before);
      const int reason = ColumnWidth(list, DetailsList::kReason);
      const int folder = ColumnWidth(list, DetailsList::kFolder);
      // Smaller: at 192 DPI the dialog is already as wide as the screen.
      SetWindowPos(dlg, nullptr, 0, 0, r.right - r.left - 150, r.bottom - r.top - 80,
                   SWP_NOMOVE | SWP_NOZORDER);
      RECT after;
      GetClientRect(list, &after);
      v.list_grew = after.right - before.right;
      v.reason_grew = ColumnWidth(list, DetailsList::kReason) - reason;
      v.folder_grew = ColumnWidth(list, DetailsList::kFolder) - folder;
      break;
    }
    default:
      v.done = true;
      SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
      break;
  }
}

TEST(Win32WindowTest, TheDetailsShowNamesGiveTheReasonTheRestAndResize) {
  const std::string reason =
      "データの行が壊れているため読み込めませんでした。元のプログラムで開いて保存し直してから、"
      "もう一度変換してください（行 12 の 3 番目の項目）";
  for (UINT dpi : {96u, 144u, 192u}) {
    SCOPED_TRACE(dpi);
    Desk d;
    Win32MainWindow w(GetModuleHandleW(nullptr), &d.converter, &d.drive, dpi);
    ASSERT_TRUE(w.Open("", SW_SHOW));
    SetForegroundWindow(w.hwnd());
    PumpWindow(w);
    DetailsList list;
    const std::string site = "D:\\現場A";
    list.Add({DetailRow::Kind::kFailure, site + "\\B-263", site + "\\B-263\\N1.txt", reason});
    list.Add({DetailRow::Kind::kFailure, site + "\\B-55", site + "\\B-55\\N1.txt", "短い"});
    list.Add({DetailRow::Kind::kFailure, site + "\\B-9", site + "\\B-9\\X1.TXT", "短い"});
    ColumnsVisit v;
    v.owner = w.hwnd();
    v.dpi = dpi;
    g_columns = &v;
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, ColumnsTimer);
    w.ShowFailureDetails(&list, "");  // returns when the dialog is closed
    KillTimer(nullptr, timer);
    g_columns = nullptr;
    ASSERT_TRUE(v.done);
    EXPECT_EQ(v.file_cell, "N1.txt");
    EXPECT_TRUE(v.file_fits) << "the file's name is shown whole";
    EXPECT_LE(v.widths[DetailsList::kFolder], v.folder_needs);
    EXPECT_LE(v.widths[DetailsList::kFile], v.file_needs)
        << "the file column takes the reason's room";
    EXPECT_EQ(v.widths[DetailsList::kReason],
              v.room - v.widths[DetailsList::kFolder] - v.widths[DetailsList::kFile])
        << "the reason gets the rest of the list's width";
    EXPECT_EQ(v.tip_cut, "理由: " + reason);
    EXPECT_EQ(v.tip_whole, "") << "nothing of that row is cut";
    EXPECT_EQ(v.sorted,
              (std::vector<std::string>{site + "\\B-9", site + "\\B-55", site + "\\B-263"}));
    EXPECT_EQ(v.corner, HTBOTTOMRIGHT) << "the dialog's corner resizes it";
    EXPECT_EQ(v.list_grew, -150);
    EXPECT_EQ(v.reason_grew, -150) << "the reason column follows the dialog";
    EXPECT_EQ(v.folder_grew, 0);
  }
}

// The resources of a program, by language.
struct ResourceLanguages {
  int japanese = 0;
  std::vector<std::string> other;  // "type/language" of each not in Japanese
  bool version = false;
};

BOOL CALLBACK EachLanguage(HMODULE, LPCWSTR type, LPCWSTR, WORD language, LONG_PTR param) {
  auto* found = reinterpret_cast<ResourceLanguages*>(param);
  if (type == RT_VERSION) found->version = true;
  if (language == MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN)) {
    ++found->japanese;
  } else {
    found->other.push_back(std::to_string(reinterpret_cast<uintptr_t>(type)) + "/" +
                           std::to_string(language));
  }
  return TRUE;
}

BOOL CALLBACK EachName(HMODULE program, LPCWSTR type, LPWSTR name, LONG_PTR param) {
  EnumResourceLanguagesW(program, type, name, EachLanguage, param);
  return TRUE;
}

BOOL CALLBACK EachType(HMODULE program, LPWSTR type, LONG_PTR param) {
  EnumResourceNamesW(program, type, EachName, param);
  return TRUE;
}

std::string VersionText(const std::wstring& path, const wchar_t* name) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return "(no version resource)";
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return "(unreadable)";
  void* value = nullptr;
  UINT chars = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\041104b0\\") + name;
  if (!VerQueryValueW(data.data(), key.c_str(), &value, &chars) || chars == 0) return "";
  return Utf8FromWide(static_cast<const wchar_t*>(value));
}

// Every resource of both programs is marked Japanese, as their text is, and
// the version block names the maker and the copyright.
TEST(Win32ProgramTest, ResourcesAreJapaneseWithTheMakerAndCopyright) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self, n);
  folder.erase(folder.find_last_of(L"\\/") + 1);
  for (const wchar_t* name : {L"ver4conv-gui.exe", L"ver4conv.exe"}) {
    SCOPED_TRACE(Utf8FromWide(name));
    const std::wstring path = folder + name;
    HMODULE program = LoadLibraryExW(path.c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr) << "built beside the tests";
    ResourceLanguages found;
    EnumResourceTypesW(program, EachType, reinterpret_cast<LONG_PTR>(&found));
    FreeLibrary(program);
    EXPECT_TRUE(found.version);
    EXPECT_GT(found.japanese, 0);
    EXPECT_EQ(found.other, std::vector<std::string>{}) << "resources in another language";
    EXPECT_EQ(VersionText(path, L"CompanyName"), "the ver4conv authors");
    EXPECT_NE(VersionText(path, L"LegalCopyright").find("Copyright (c) 2026 the ver4conv authors"),
              std::string::npos)
        << VersionText(path, L"LegalCopyright");
  }
}

}  // namespace
}  // namespace ver4
