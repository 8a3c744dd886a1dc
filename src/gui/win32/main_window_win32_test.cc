// The real window, driven as a user would: controls found by their ids,
// clicks sent as button messages, the message loop pumped until the run
// has ended.
#include "gui/win32/main_window_win32.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/wide_text.h"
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

TEST(Win32WindowTest, ControlsCaptionsAndPlacesAtTwoDpis) {
  struct Want {
    ControlId id;
    const char* caption;
  };
  const Want controls[] = {
      {kIdFrame2, "変換元ドライブ選択"}, {kIdDrive2, nullptr},         {kIdFrame3, "メッセージ"},
      {kIdLabel3, ""},                  {kIdCommand1, "実  行"},       {kIdCommand2, "終  了"},
  };
  for (UINT dpi : {96u, 144u}) {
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

// The details dialog is modal; a timer reads and closes it from inside its
// own message loop.
HWND g_details_owner = nullptr;  // only for DetailsTimer
std::string g_details_text;

void CALLBACK DetailsTimer(HWND, UINT, UINT_PTR id, DWORD) {
  HWND details = FindWindowW(kDetailsClass, nullptr);
  if (details == nullptr || GetWindow(details, GW_OWNER) != g_details_owner) return;
  g_details_text = Text(GetDlgItem(details, kIdDetailsText));
  KillTimer(nullptr, id);
  SendMessageW(details, WM_COMMAND, IDOK, 0);
}

TEST(Win32WindowTest, FailureDetailsAreOneClickAway) {
  Desk d;
  DeleteFileW(test::FsPath(d.dir.Path("old/MAJIRI.TXT")).c_str());
  Win32MainWindow w(GetModuleHandleW(nullptr), &d.converter, &d.drive, 96);
  ASSERT_TRUE(w.Open("", SW_SHOWNOACTIVATE));
  SendMessageW(w.control(kIdCommand1), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !w.presenter().running(); }));
  EXPECT_EQ(Text(w.control(kIdLabel3)), "変換できなかったデータがあります。（1 件）");
  ASSERT_TRUE(IsWindowVisible(w.control(kIdDetails)));

  g_details_owner = w.hwnd();
  g_details_text.clear();
  SetTimer(nullptr, 0, 20, DetailsTimer);
  SendMessageW(w.control(kIdDetails), BM_CLICK, 0, 0);  // returns when the dialog is closed
  EXPECT_EQ(w.details(), nullptr);
  EXPECT_EQ(g_details_text, w.presenter().failure_details());
  EXPECT_NE(g_details_text.find("MAJIRI.TXT"), std::string::npos) << g_details_text;
  EXPECT_TRUE(IsWindowEnabled(w.hwnd()));
}

}  // namespace
}  // namespace ver4
