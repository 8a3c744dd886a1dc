#include "gui/main_window.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/old_release.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using test::ScratchDir;
using test::Sj;
using Icon = MainWindowView::Icon;

// Records what the presenter shows. Background work and posted tasks wait
// until the test runs them, so a test can act in between as a user would.
class FakeView : public MainWindowView {
 public:
  void SetLabel(const std::string& text) override { label = text; }
  void ShowMessage(const std::string& text, Icon icon) override {
    messages.push_back({text, icon});
  }
  void SetDriveEntries(const std::vector<std::string>& e, size_t s) override {
    entries = e;
    selected = s;
  }
  void SetControlsEnabled(bool enabled) override { controls_enabled = enabled; }
  void SetBusyPointer(bool b) override { busy = b; }
  void ShowProgress(bool scanning, size_t done, size_t total) override {
    progress.push_back((scanning ? "scan " : "convert ") + std::to_string(done) + "/" +
                       std::to_string(total));
    if (on_progress) on_progress(scanning, done, total);
  }
  void HideProgress() override { progress.push_back("hidden"); }
  void ShowFailuresButton(bool shown) override { failures_button = shown; }
  void ShowFailureDetails(const std::string& text) override { details = text; }
  bool PickFolder(std::string* folder) override {
    if (picked.empty()) return false;
    *folder = picked;
    return true;
  }
  void Close() override { closed = true; }
  void RunInBackground(std::function<void()> work) override { background.push_back(std::move(work)); }
  void PostToUi(std::function<void()> task) override {
    if (post_at_once) {
      task();
    } else {
      posted.push_back(std::move(task));
    }
  }

  // Runs the background work, then everything it posted.
  void FinishRun() {
    while (!background.empty()) {
      auto work = std::move(background.front());
      background.pop_front();
      work();
    }
    while (!posted.empty()) {
      auto task = std::move(posted.front());
      posted.pop_front();
      task();
    }
  }

  struct Message {
    std::string text;
    Icon icon;
  };
  std::string label = "<unset>";
  std::vector<Message> messages;
  std::vector<std::string> entries;
  size_t selected = 99;
  bool controls_enabled = true;
  bool busy = false;
  std::vector<std::string> progress;
  std::function<void(bool, size_t, size_t)> on_progress;
  bool failures_button = false;
  std::string details;
  std::string picked;
  bool closed = false;
  bool post_at_once = false;
  std::deque<std::function<void()>> background;
  std::deque<std::function<void()>> posted;
};

// Drives by name; a drive listed in `not_ready` cannot be entered.
class FakeDrives : public Drives {
 public:
  std::vector<DriveInfo> List() override { return drives; }
  std::string Current() override { return current; }
  Status MakeCurrent(const std::string& root) override {
    made_current.push_back(root);
    if (not_ready.count(root)) return Status::IoError(root, "準備ができていません");
    current = root;
    return Status::Ok();
  }
  std::vector<DriveInfo> drives;
  std::string current;
  std::map<std::string, bool> not_ready;
  std::vector<std::string> made_current;
};

// Settings, masters and two drives: "c" with two data sets, "e" a card
// reader without a card.
struct Desk {
  ScratchDir dir;
  FakeView view;
  FakeDrives drives;
  Converter converter{RealFileSystem(), dir.Path("settings")};
  MainWindowPresenter presenter{&view, &converter, &drives};

  Desk() {
    test::WriteOldRelease(dir);
    for (const char* ds : {"c/A", "c/B"}) {
      dir.Write(std::string(ds) + "/X1.TXT", "1,1.00,0," + Sj("礫混じり砂質粘土") + "\r\n");
    }
    dir.Write("e/.keep", "");
    drives.drives = {{dir.Path("c"), "c: [Windows]"}, {dir.Path("e"), "e:"}};
    drives.current = dir.Path("c");
    drives.not_ready[dir.Path("e")] = true;
    converter.set_run_log(dir.Path("log/ver4conv.log"));
  }
};

TEST(MainWindowTest, StartUpRefusesWithoutTheCurrentSetting) {
  Desk d;
  std::filesystem::remove(test::FsPath(d.dir.Path("settings/Vuzure32.ini")));
  EXPECT_FALSE(d.presenter.Start(""));
  ASSERT_EQ(d.view.messages.size(), 1u);
  EXPECT_EQ(d.view.messages[0].text, " VUZURE の設定がありません.");
  EXPECT_EQ(d.view.messages[0].icon, Icon::kNone);
  EXPECT_TRUE(d.view.entries.empty()) << "the window is never filled";
}

TEST(MainWindowTest, StartUpListsTheDrivesWithTheCurrentOneChosen) {
  Desk d;
  d.drives.current = d.dir.Path("e");
  ASSERT_TRUE(d.presenter.Start(""));
  EXPECT_EQ(d.view.label, "");
  EXPECT_EQ(d.view.entries, (std::vector<std::string>{"c: [Windows]", "e:", "フォルダを選択..."}));
  EXPECT_EQ(d.view.selected, 1u);
  EXPECT_FALSE(d.presenter.DriveInvalid());
  EXPECT_FALSE(d.presenter.MessageShown());

  // A folder given to the program comes first and is the one chosen.
  Desk f;
  ASSERT_TRUE(f.presenter.Start(f.dir.Path("c/A")));
  EXPECT_EQ(f.view.entries.front(), f.dir.Path("c/A"));
  EXPECT_EQ(f.view.selected, 0u);
  EXPECT_EQ(f.presenter.selected_root(), f.dir.Path("c/A"));
}

TEST(MainWindowTest, DriveThatIsNotReadyStopsTheRunUntilAnotherIsChosen) {
  Desk d;
  ASSERT_TRUE(d.presenter.Start(""));
  d.view.label = "earlier result";
  d.presenter.OnDriveChange(1);  // e: without a card
  EXPECT_TRUE(d.presenter.DriveInvalid());
  EXPECT_TRUE(d.view.messages.empty()) << "nothing is said until the run button";

  d.presenter.OnRunClick();
  ASSERT_EQ(d.view.messages.size(), 1u);
  EXPECT_EQ(d.view.messages[0].text, "指定されたドライブは正しくありません。");
  EXPECT_EQ(d.view.messages[0].icon, Icon::kExclamation);
  EXPECT_EQ(d.view.label, "earlier result");
  EXPECT_TRUE(d.view.background.empty());
  EXPECT_FALSE(d.presenter.MessageShown());

  d.presenter.OnDriveChange(0);
  EXPECT_FALSE(d.presenter.DriveInvalid());
  d.presenter.OnRunClick();
  EXPECT_EQ(d.view.background.size(), 1u);
}

TEST(MainWindowTest, RunShowsProgressThenEachResultText) {
  Desk d;
  ASSERT_TRUE(d.presenter.Start(""));
  d.presenter.OnRunClick();
  EXPECT_EQ(d.view.label, "只今変換中！　しばらくお待ちください。");
  EXPECT_TRUE(d.view.busy);
  EXPECT_FALSE(d.view.controls_enabled);
  EXPECT_TRUE(d.presenter.running());
  EXPECT_TRUE(d.presenter.MessageShown());
  d.presenter.OnRunClick();  // a second press while running starts nothing
  EXPECT_EQ(d.view.background.size(), 1u);

  d.view.FinishRun();
  EXPECT_EQ(d.view.label, "変換が正常に終了しました。");
  EXPECT_FALSE(d.view.busy);
  EXPECT_TRUE(d.view.controls_enabled);
  EXPECT_FALSE(d.presenter.running());
  EXPECT_FALSE(d.view.failures_button);
  EXPECT_TRUE(d.dir.Exists("c/A/N1A.txt"));
  EXPECT_TRUE(d.dir.Exists("c/B/N1A.txt"));
  EXPECT_EQ(d.view.progress, (std::vector<std::string>{"hidden", "scan 0/0", "scan 1/0",
                                                       "convert 0/2", "convert 1/2", "hidden"}));

  d.presenter.OnRunClick();
  d.view.FinishRun();
  EXPECT_EQ(d.view.label, "変換データがありませんでした。");
}

TEST(MainWindowTest, FailedDataSetsAreCountedAndTheirDetailsAreOneClickAway) {
  Desk d;
  std::filesystem::remove(test::FsPath(d.dir.Path("old/MAJIRI.TXT")));
  ASSERT_TRUE(d.presenter.Start(""));
  d.presenter.OnRunClick();
  d.view.FinishRun();
  EXPECT_EQ(d.view.label, "変換できなかったデータがあります。（2 件）");
  EXPECT_TRUE(d.view.failures_button);
  d.presenter.OnFailuresClick();
  const std::string& text = d.view.details;
  EXPECT_NE(text.find("フォルダ: " + d.dir.Path("c/A") + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ファイル: " + d.dir.Path("old/") + "MAJIRI.TXT"), std::string::npos) << text;
  EXPECT_NE(text.find("理由: "), std::string::npos) << text;
  EXPECT_NE(text.find("実行記録: " + d.dir.Path("log/ver4conv.log")), std::string::npos) << text;
  EXPECT_TRUE(d.dir.Exists("log/ver4conv.log"));
  // The next run hides the details of the last one until it has its own.
  d.presenter.OnRunClick();
  EXPECT_FALSE(d.view.failures_button);
}

TEST(MainWindowTest, MouseMoveClearsTheLabelOnlyWhileMessageShown) {
  Desk d;
  ASSERT_TRUE(d.presenter.Start(""));
  d.view.label = "kept";
  d.presenter.OnSurfaceMouseMove();
  EXPECT_EQ(d.view.label, "kept") << "MessageShown is 0 before any run";

  d.presenter.OnRunClick();
  d.view.FinishRun();
  EXPECT_EQ(d.view.label, "変換が正常に終了しました。");
  d.presenter.OnSurfaceMouseMove();
  EXPECT_EQ(d.view.label, "");
  EXPECT_FALSE(d.presenter.MessageShown());

  // Cleared during a run, the result text that follows stays.
  d.presenter.OnRunClick();
  d.presenter.OnSurfaceMouseMove();
  EXPECT_EQ(d.view.label, "");
  d.view.FinishRun();
  EXPECT_EQ(d.view.label, "変換データがありませんでした。");
  d.presenter.OnSurfaceMouseMove();
  EXPECT_EQ(d.view.label, "変換データがありませんでした。");
}

TEST(MainWindowTest, ClosingDuringARunFinishesTheDataSetInHandThenCloses) {
  Desk d;
  ASSERT_TRUE(d.presenter.Start(""));
  EXPECT_TRUE(d.presenter.OnCloseRequest()) << "no run: the window closes at once";

  d.view.post_at_once = true;
  bool asked = false;
  d.view.on_progress = [&](bool scanning, size_t, size_t) {
    if (scanning || asked) return;
    asked = true;  // the user closes the window while A is being converted
    EXPECT_FALSE(d.presenter.OnCloseRequest());
    EXPECT_FALSE(d.view.closed);
  };
  d.presenter.OnRunClick();
  d.view.FinishRun();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(d.view.closed);
  EXPECT_FALSE(d.view.controls_enabled);
  EXPECT_TRUE(d.dir.Exists("c/A/N1A.txt")) << "the data set in hand is finished";
  EXPECT_FALSE(d.dir.Exists("c/B/N1A.txt")) << "none is started after the close";
}

TEST(MainWindowTest, FolderPickerAddsTheFolderFirst) {
  Desk d;
  ASSERT_TRUE(d.presenter.Start(""));
  d.presenter.OnDriveChange(2);  // "フォルダを選択...", then cancelled
  EXPECT_EQ(d.view.selected, 0u);
  EXPECT_EQ(d.view.entries.size(), 3u);

  d.view.picked = d.dir.Path("c/B");
  d.presenter.OnDriveChange(2);
  EXPECT_EQ(d.view.entries, (std::vector<std::string>{d.dir.Path("c/B"), "c: [Windows]", "e:",
                                                      "フォルダを選択..."}));
  EXPECT_EQ(d.view.selected, 0u);
  EXPECT_EQ(d.presenter.selected_root(), d.dir.Path("c/B"));
  d.presenter.OnRunClick();
  d.view.FinishRun();
  EXPECT_TRUE(d.dir.Exists("c/B/N1A.txt"));
  EXPECT_FALSE(d.dir.Exists("c/A/N1A.txt")) << "only the chosen folder is converted";
}

}  // namespace
}  // namespace ver4
