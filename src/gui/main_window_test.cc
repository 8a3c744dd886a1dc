#include "gui/main_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "testing/old_release.h"
#include "testing/scratch.h"

namespace ver4 {
namespace {

using test::ScratchDir;
using test::Sj;
using Icon = MainWindowView::Icon;
using Control = MainWindowView::Control;
using RunButton = MainWindowView::RunButton;

// Records what the presenter shows. Background work and posted tasks wait
// until the test runs them, so a test can act in between as a user would.
class FakeView : public MainWindowView {
 public:
  void SetLabel(const std::string& text) override {
    label = text;
    if (on_label) on_label(text);
  }
  void ShowMessage(const std::string& text, Icon icon) override {
    messages.push_back({text, icon});
  }
  void SetDriveEntries(const std::vector<std::string>& e, size_t s) override {
    entries = e;
    selected = s;
  }
  void SetControlsEnabled(bool enabled) override { controls_enabled = enabled; }
  void SetRunButton(RunButton b) override {
    run_button = b;
    run_buttons.push_back(b);
  }
  void SetBusyPointer(bool b) override { busy = b; }
  void ShowProgress(const ProgressState& p) override {
    progress.push_back((p.scanning ? "scan " : "convert ") + std::to_string(p.done) + "/" +
                       std::to_string(p.total));
    progress_texts.push_back(p.count + " | " + p.folder);
    if (on_progress) on_progress(p.scanning, p.done, p.total);
  }
  void HideProgress() override { progress.push_back("hidden"); }
  void ShowFailuresButton(bool shown) override { failures_button = shown; }
  void ShowUndoButton(bool shown) override { undo_button = shown; }
  bool Confirm(const std::string& text) override {
    questions.push_back(text);
    return answer;
  }
  void ShowFailureDetails(DetailsList* list, const std::string& log) override {
    details = list;
    run_log = log;
    focus = Control::kNone;  // a dialog of its own has the focus
  }
  // A disabled control loses the focus.
  Control FocusedControl() override {
    const bool disabled =
        ((focus == Control::kDrive || focus == Control::kDetails) && !controls_enabled) ||
        (focus == Control::kRun && run_button == RunButton::kStopping);
    return disabled ? Control::kNone : focus;
  }
  void FocusControl(Control c) override {
    focus = c;
    focus_calls.push_back(c);
  }
  bool PickFolder(std::string* folder) override {
    if (picked.empty()) return false;
    *folder = picked;
    return true;
  }
  void Close() override { closed = true; }
  Status RunInBackground(std::function<void()> work) override {
    if (!thread_status.ok()) return thread_status;
    background.push_back(std::move(work));
    return Status::Ok();
  }
  void PostToUi(std::function<void()> task) override {
    if (post_at_once) {
      task();
    } else {
      posted.push_back(std::move(task));
    }
  }

  // Runs the background work, then everything it posted.
  void FinishRun() {
    // Each item is moved out and popped before it is called, so it may add to its own queue while
    // it runs. Background work started by one of the posted tasks stays queued for the next call.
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
  std::function<void(const std::string&)> on_label;
  std::vector<Message> messages;
  std::vector<std::string> entries;
  size_t selected = 99;
  bool controls_enabled = true;
  RunButton run_button = RunButton::kRun;
  std::vector<RunButton> run_buttons;
  bool busy = false;
  std::vector<std::string> progress;
  std::vector<std::string> progress_texts;
  std::function<void(bool, size_t, size_t)> on_progress;
  bool failures_button = false;
  bool undo_button = false;
  bool answer = true;  // what Confirm answers
  std::vector<std::string> questions;
  DetailsList* details = nullptr;
  std::string run_log;
  Control focus = Control::kRun;
  std::vector<Control> focus_calls;
  std::string picked;
  bool closed = false;
  bool post_at_once = false;
  Status thread_status;  // what RunInBackground returns
  std::deque<std::function<void()>> background;
  std::deque<std::function<void()>> posted;
};

// Drives by name; a drive listed in `not_ready` cannot be entered.
class FakeDrives : public Drives {
 public:
  std::vector<DriveInfo> List() override { return drives; }
  std::string Current() override { return current; }
  Status MakeCurrent(const std::string& root) override {
    // Noted before the check, so made_current holds the refused attempts too. A refusal leaves
    // `current` as it was.
    made_current.push_back(root);
    if (not_ready.count(root)) return Status::IoError(root, "準備ができていません");
    current = root;
    return Status::Ok();
  }
  std::vector<DriveInfo> drives;
  std::string current;
  // Only the presence of a key counts: a root entered with the value false would be refused as
  // well.
  std::map<std::string, bool> not_ready;
  std::vector<std::string> made_current;
};

// Settings, masters and two drives: "c" with two data sets, "e" a card
// reader without a card.
struct Desk {
  // The order of the members matters: the converter takes a path inside dir, and the presenter
  // takes pointers to the three members before it. They are destroyed in reverse, the scratch
  // folder last.
  ScratchDir dir;
  FakeView view;
  FakeDrives drives;
  Converter converter{RealFileSystem(), dir.Path("settings")};
  MainWindowPresenter presenter{&view, &converter, &drives, RealFileSystem()};

  Desk() {
    // Supplies the settings and the masters, among them settings/Vuzure32.ini and old/MAJIRI.TXT,
    // which single tests remove to provoke a failure.
    test::WriteOldRelease(dir);
    // One valid input file for each data set, so an undisturbed run converts exactly two, A before
    // B.
    for (const char* ds : {"c/A", "c/B"}) {
      dir.Write(std::string(ds) + "/X1.TXT", "1,1.00,0," + Sj("礫混じり砂質粘土") + "\r\n");
    }
    // Puts something into the folder of the second drive, so that its refusal comes from not_ready
    // and not from a missing path.
    dir.Write("e/.keep", "");
    drives.drives = {{dir.Path("c"), "c: [Windows]"}, {dir.Path("e"), "e:"}};
    drives.current = dir.Path("c");
    drives.not_ready[dir.Path("e")] = true;
    converter.set_run_log(dir.Path("log/ver4conv.log"));
  }
};

TEST(MainWindowTest, StartUpRefusesWithoutTheCurrentSetting) {
  Desk d;
  // Removed before Start, which reads the setting and has to give up with a single message.
  std::filesystem::remove(test::FsPath(d.dir.Path("settings/Vuzure32.ini")));
  EXPECT_FALSE(d.presenter.Start(""));
  ASSERT_EQ(d.view.messages.size(), 1u);
  EXPECT_EQ(d.view.messages[0].text, " VUZURE の設定がありません.");
  EXPECT_EQ(d.view.messages[0].icon, Icon::kNone);
  EXPECT_TRUE(d.view.entries.empty()) << "the window is never filled";
}

TEST(MainWindowTest, StartUpListsTheDrivesWithTheCurrentOneChosen) {
  Desk d;
  // The current drive is the one without a card, yet it is chosen and not marked invalid: a drive
  // is found unusable when the user changes to it.
  d.drives.current = d.dir.Path("e");
  ASSERT_TRUE(d.presenter.Start(""));
  EXPECT_EQ(d.view.label, "");
  // The drives keep the order of List, and the entry that opens the folder picker follows as the
  // last one.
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
  // Set behind the presenter's back to show that a refused run leaves the label untouched.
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

  // Changing to a drive that can be entered lifts the mark, and the next press queues a run.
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
  EXPECT_EQ(d.view.run_button, RunButton::kStop) << "実行 is 中止 during the run";
  EXPECT_EQ(d.view.background.size(), 1u);

  d.view.FinishRun();
  EXPECT_EQ(d.view.label, "変換が正常に終了しました。");
  EXPECT_FALSE(d.view.busy);
  EXPECT_TRUE(d.view.controls_enabled);
  EXPECT_EQ(d.view.run_buttons, (std::vector<RunButton>{RunButton::kStop, RunButton::kRun}));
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

// Another run holds the masters' folder: the window says so and offers to
// cancel; when the other run ends the run starts by itself.
TEST(MainWindowTest, RunWaitsForAnotherRunOnTheMastersFolder) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "the other run ends");
    Desk d;
    std::unique_ptr<FileLock> other;
    ASSERT_TRUE(RealFileSystem()
                    ->TryLock(d.dir.Path("old/") + kMastersLockName, LockFileKind::kShared, &other)
                    .ok());
    ASSERT_TRUE(d.presenter.Start(""));
    d.view.post_at_once = true;
    std::string label_while_waiting;
    std::string progress_while_waiting;
    d.view.on_label = [&](const std::string& text) {
      if (text != kWaitingText) return;
      EXPECT_TRUE(d.presenter.waiting());
      d.presenter.OnSurfaceMouseMove();  // must not hide why nothing happens
      label_while_waiting = d.view.label;
      // No search is under way while the run waits.
      progress_while_waiting = d.view.progress.back();
      if (cancel) {
        d.presenter.OnRunClick();
        EXPECT_FALSE(d.presenter.waiting());
      } else {
        other.reset();
      }
    };
    d.view.focus = MainWindowView::Control::kDrive;  // the drive was chosen last
    d.presenter.OnRunClick();
    d.view.FinishRun();

    EXPECT_EQ(label_while_waiting, "ほかの変換が終わるのを待っています");
    EXPECT_EQ(progress_while_waiting, "hidden");
    ASSERT_FALSE(d.view.focus_calls.empty());
    EXPECT_EQ(d.view.focus_calls.front(), MainWindowView::Control::kRun)
        << "the cancel button has the keyboard while the run waits";
    EXPECT_EQ(
        d.view.run_buttons,
        cancel ? (std::vector<RunButton>{RunButton::kStop, RunButton::kStopping, RunButton::kRun})
               : (std::vector<RunButton>{RunButton::kStop, RunButton::kRun}));
    EXPECT_FALSE(d.presenter.waiting());
    EXPECT_FALSE(d.presenter.running());
    EXPECT_TRUE(d.view.controls_enabled);
    if (cancel) {
      EXPECT_NE(d.view.label.find("中止"), std::string::npos) << d.view.label;
      EXPECT_FALSE(d.dir.Exists("c/A/N1A.txt"));
    } else {
      EXPECT_EQ(d.view.label, "変換が正常に終了しました。");
      EXPECT_TRUE(d.dir.Exists("c/A/N1A.txt"));
      EXPECT_TRUE(d.dir.Exists("c/B/N1A.txt"));
    }
  }
}

// The window keeps its converter for as long as it is open: a second run,
// after the user deleted the master line the first one wrote, must end as
// the command line's run would (a fresh converter for each run), with the
// same codes, masters and details, not with the line "put back" as this
// program's own and the next code given out.
TEST(MainWindowTest, SecondRunOfTheWindowEndsAsARunOfAFreshConverter) {
  const std::string base = test::MasterLine("5000", Sj("粘土"));
  auto run = [](MainWindowPresenter& presenter, FakeView& view, const ScratchDir& dir) {
    presenter.OnRunClick();
    view.FinishRun();
    std::string out = view.label + "\n";
    for (size_t i = 0; i < presenter.details().size(); ++i) {
      const DetailRow& r = presenter.details().row(i);
      out += r.folder.substr(dir.path().size()) + " " + r.file.substr(dir.path().size()) + " " +
             r.reason + "\n";
    }
    return out + dir.Read("old/KISHITU.TXT");
  };
  std::string outcome[2];
  for (bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "a fresh converter" : "the window's converter");
    Desk d;
    d.dir.Write("c/A/X1.TXT", "1,1.00,0," + Sj("礫混じり泥岩") + "\r\n");
    std::filesystem::remove_all(test::FsPath(d.dir.Path("c/B")));
    ASSERT_TRUE(d.presenter.Start(""));
    outcome[fresh] = run(d.presenter, d.view, d.dir);
    EXPECT_EQ(d.dir.Read("old/KISHITU.TXT"), test::MasterLine("2000", Sj("泥岩")) + base);

    d.dir.Write("old/KISHITU.TXT", base);  // the user takes the new word out
    d.dir.Write("c/B/X1.TXT", "1,1.00,0," + Sj("礫混じり砂岩") + "\r\n");
    Converter other(RealFileSystem(), d.dir.Path("settings"));
    FakeView other_view;
    MainWindowPresenter other_window(&other_view, &other, &d.drives, RealFileSystem());
    if (fresh) {
      ASSERT_TRUE(other_window.Start(""));
    }
    outcome[fresh] +=
        fresh ? run(other_window, other_view, d.dir) : run(d.presenter, d.view, d.dir);
    EXPECT_EQ(d.dir.Read("c/B/N1A.txt"), "  1,   1.00,001,000,2000,000,000,0000\r\n");
  }
  EXPECT_EQ(outcome[false], outcome[true]);
  EXPECT_EQ(outcome[true], "変換が正常に終了しました。\n" + test::MasterLine("2000", Sj("泥岩")) +
                               base + "変換が正常に終了しました。\n" +
                               test::MasterLine("2000", Sj("砂岩")) + base);
}

// The system gives no thread for the run (a limit on processes): the run
// ends before it began, saying why, and the window stays usable for the
// next try.
TEST(MainWindowTest, RunWithoutAThreadSaysSoAndChangesNothing) {
  Desk d;
  ASSERT_TRUE(d.presenter.Start(""));
  d.view.focus = Control::kDrive;
  d.view.thread_status = SystemErrorStatus("", SystemError::kNoMoreThreads);
  d.presenter.OnRunClick();
  EXPECT_FALSE(d.presenter.running());
  EXPECT_EQ(d.view.label, std::string("変換を始められませんでした（") +
                              SystemErrorReason(SystemError::kNoMoreThreads) +
                              "）。ほかのプログラムを終了してから、もう一度実行してください");
  EXPECT_FALSE(d.view.busy);
  EXPECT_TRUE(d.view.controls_enabled);
  EXPECT_EQ(d.view.progress.back(), "hidden");
  EXPECT_EQ(d.view.focus, Control::kDrive);
  EXPECT_TRUE(d.view.failures_button) << "the reason is among the details too";
  EXPECT_TRUE(d.view.background.empty());
  EXPECT_FALSE(d.dir.Exists("c/A/N1A.txt"));

  d.view.thread_status = Status::Ok();
  d.presenter.OnRunClick();
  d.view.FinishRun();
  EXPECT_EQ(d.view.label, "変換が正常に終了しました。");
  EXPECT_TRUE(d.dir.Exists("c/A/N1A.txt"));
}

TEST(MainWindowTest, FailedDataSetsAreCountedAndTheirDetailsAreOneClickAway) {
  Desk d;
  std::filesystem::remove(test::FsPath(d.dir.Path("old/MAJIRI.TXT")));
  ASSERT_TRUE(d.presenter.Start(""));
  d.presenter.OnRunClick();
  d.view.FinishRun();
  // The start-up's warning (KONNYU.TXT not loaded without MAJIRI.TXT) counts.
  EXPECT_EQ(d.view.label, "変換できなかったデータがあります。（2 件、警告 1 件）");
  EXPECT_TRUE(d.view.failures_button);
  d.presenter.OnFailuresClick();
  ASSERT_EQ(d.view.details, &d.presenter.details());
  const DetailsList& list = *d.view.details;
  ASSERT_EQ(list.failures(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list.row(i).kind, DetailRow::Kind::kFailure);
    EXPECT_EQ(list.row(i).folder, d.dir.Path(i == 0 ? "c/A" : "c/B"));
    EXPECT_EQ(list.row(i).file, d.dir.Path("old/") + "MAJIRI.TXT");
    EXPECT_FALSE(list.row(i).reason.empty());
  }
  EXPECT_EQ(d.view.run_log, d.dir.Path("log/ver4conv.log"));
  EXPECT_EQ(d.view.focus, Control::kDetails) << "back on the button the dialog was opened by";
  EXPECT_TRUE(d.dir.Exists("log/ver4conv.log"));
  // The next run hides the details of the last one until it has its own.
  d.presenter.OnRunClick();
  EXPECT_FALSE(d.view.failures_button);
}

TEST(MainWindowTest, MouseMoveClearsTheLabelOnlyWhileMessageShown) {
  Desk d;
  ASSERT_TRUE(d.presenter.Start(""));
  // Written straight into the view, so the presenter has no message of its own to clear.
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
  // Clears the text that the press of the button put up, and lowers MessageShown while the work is
  // still queued.
  d.presenter.OnSurfaceMouseMove();
  EXPECT_EQ(d.view.label, "");
  d.view.FinishRun();
  EXPECT_EQ(d.view.label, "変換データがありませんでした。");
  // The result text did not raise MessageShown again, so this move clears nothing.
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
    // The first state that is not a scan is convert 0/2, with A in hand. Later states are ignored,
    // so the close is asked for once.
    if (scanning || asked) return;
    asked = true;  // the user closes the window while A is being converted
    // False keeps the window open for now; the presenter closes it through the view when the run
    // has stopped.
    EXPECT_FALSE(d.presenter.OnCloseRequest());
    EXPECT_FALSE(d.view.closed);
  };
  d.presenter.OnRunClick();
  d.view.FinishRun();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(d.view.closed);
  // The window is going away, so the end of the run does not give the controls back.
  EXPECT_FALSE(d.view.controls_enabled);
  EXPECT_TRUE(d.dir.Exists("c/A/N1A.txt")) << "the data set in hand is finished";
  EXPECT_FALSE(d.dir.Exists("c/B/N1A.txt")) << "none is started after the close";
}

// 中止 during a run: the data set in hand (or the search) ends first, the
// result says how many were converted, and the next run converts the rest.
TEST(MainWindowTest, StopDuringARunEndsAfterTheDataSetInHandAndCountsTheConverted) {
  struct Case {
    const char* name;
    bool during_search;    // pressed while the drive is looked through
    const char* stopping;  // the label until the run has stopped
    const char* result;    // the label after it
    bool a_converted;
  };
  const Case cases[] = {
      {"while converting A", false, kStoppingText, "変換を中止しました。（1 / 2 件を変換済み）",
       true},
      {"during the search", true, kStoppingScanText, "変換を中止しました。（0 / ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk d;
    ASSERT_TRUE(d.presenter.Start(""));
    d.view.post_at_once = true;
    bool pressed = false;
    d.view.on_progress = [&](bool scanning, size_t done, size_t) {
      if (pressed || scanning != c.during_search || (scanning && done == 0)) return;
      pressed = true;
      EXPECT_EQ(d.view.run_button, RunButton::kStop);
      d.presenter.OnRunClick();  // 中止
      EXPECT_TRUE(d.presenter.stopping());
      EXPECT_EQ(d.view.label, c.stopping);
      EXPECT_EQ(d.view.run_button, RunButton::kStopping) << "one press is enough";
      d.presenter.OnSurfaceMouseMove();
      EXPECT_EQ(d.view.label, c.stopping) << "what the stop waits for stays in view";
      d.presenter.OnRunClick();  // a second press changes nothing
      EXPECT_EQ(d.view.run_buttons.size(), 2u);
    };
    d.presenter.OnRunClick();
    d.view.FinishRun();
    ASSERT_TRUE(pressed);
    EXPECT_EQ(d.view.background.size(), 0u) << "no second run was started";
    EXPECT_FALSE(d.presenter.running());
    EXPECT_FALSE(d.presenter.stopping());
    EXPECT_EQ(d.view.label.rfind(c.result, 0), 0u) << d.view.label;
    EXPECT_EQ(d.view.run_buttons,
              (std::vector<RunButton>{RunButton::kStop, RunButton::kStopping, RunButton::kRun}));
    EXPECT_TRUE(d.view.controls_enabled);
    EXPECT_FALSE(d.view.closed);
    EXPECT_EQ(d.dir.Exists("c/A/N1A.txt"), c.a_converted);
    EXPECT_FALSE(d.dir.Exists("c/B/N1A.txt")) << "none is started after the stop";

    // The stop was for that run only.
    d.view.on_progress = nullptr;
    d.presenter.OnRunClick();
    d.view.FinishRun();
    EXPECT_EQ(d.view.label, "変換が正常に終了しました。");
    EXPECT_TRUE(d.dir.Exists("c/B/N1A.txt"));
  }
}

// After 中止, 終了 still closes the window, once the data set in hand is done.
TEST(MainWindowTest, ClosingAfterStopClosesWhenTheRunHasStopped) {
  Desk d;
  ASSERT_TRUE(d.presenter.Start(""));
  d.view.post_at_once = true;
  bool pressed = false;
  d.view.on_progress = [&](bool scanning, size_t, size_t) {
    if (scanning || pressed) return;
    pressed = true;
    d.presenter.OnRunClick();
    EXPECT_FALSE(d.presenter.OnCloseRequest());
    EXPECT_EQ(d.view.label, kClosingText);
  };
  d.presenter.OnRunClick();
  d.view.FinishRun();
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(d.view.closed);
  EXPECT_TRUE(d.dir.Exists("c/A/N1A.txt"));
  EXPECT_FALSE(d.dir.Exists("c/B/N1A.txt"));
}

TEST(MainWindowTest, TheDetailsButtonGoesWithTheResultText) {
  Desk d;
  std::filesystem::remove(test::FsPath(d.dir.Path("old/MAJIRI.TXT")));
  ASSERT_TRUE(d.presenter.Start(""));
  d.presenter.OnRunClick();
  d.view.FinishRun();
  ASSERT_TRUE(d.view.failures_button);
  d.presenter.OnSurfaceMouseMove();
  EXPECT_EQ(d.view.label, "");
  EXPECT_FALSE(d.view.failures_button);
}

TEST(MainWindowTest, TheOpenDriveListStaysOnTheScreen) {
  struct Case {
    int wanted, box_left, box_width, work_right, width;
  };
  const Case cases[] = {
      {300, 100, 170, 1280, 300},   // room enough: as wide as the longest entry
      {100, 100, 170, 1280, 170},   // short entries: as wide as the box
      {900, 700, 170, 1280, 580},   // up to the right edge of the work area
      {900, 1200, 170, 1280, 170},  // a box past the edge keeps its own width
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DroppedListWidth(c.wanted, c.box_left, c.box_width, c.work_right), c.width)
        << c.wanted << " from " << c.box_left;
  }
}

TEST(MainWindowTest, FolderPickerAddsTheFolderFirst) {
  Desk d;
  ASSERT_TRUE(d.presenter.Start(""));
  // Index 2 is the last of the three entries, the picker. Cancelling returns to the entry chosen
  // before and adds nothing.
  d.presenter.OnDriveChange(2);  // "フォルダを選択...", then cancelled
  EXPECT_EQ(d.view.selected, 0u);
  EXPECT_EQ(d.view.entries.size(), 3u);

  d.view.picked = d.dir.Path("c/B");
  d.presenter.OnDriveChange(2);
  EXPECT_EQ(d.view.entries, (std::vector<std::string>{d.dir.Path("c/B"), "c: [Windows]",
                                                      "e:", "フォルダを選択..."}));
  // The picked folder takes index 0, and the drives and the picker move down by one.
  EXPECT_EQ(d.view.selected, 0u);
  EXPECT_EQ(d.presenter.selected_root(), d.dir.Path("c/B"));
  d.presenter.OnRunClick();
  d.view.FinishRun();
  EXPECT_TRUE(d.dir.Exists("c/B/N1A.txt"));
  EXPECT_FALSE(d.dir.Exists("c/A/N1A.txt")) << "only the chosen folder is converted";
}

TEST(MainWindowTest, FocusGoesBackToItsControlAfterARunAndToTheDriveAfterItsMessage) {
  struct Case {
    Control before;
    bool failing;    // the run leaves details to see
    Control during;  // 中止 and 終了 work during the run; the drive list does not
    Control after;
  };
  const Case cases[] = {
      {Control::kRun, false, Control::kRun, Control::kRun},
      {Control::kDrive, false, Control::kNone, Control::kDrive},
      {Control::kExit, false, Control::kExit, Control::kExit},
      {Control::kNone, false, Control::kNone, Control::kRun},
      // The details button is hidden at the start of every run: back on it
      // only when the new run has details of its own.
      {Control::kDetails, true, Control::kNone, Control::kDetails},
      {Control::kDetails, false, Control::kNone, Control::kRun},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.before));
    Desk d;
    if (c.failing) std::filesystem::remove(test::FsPath(d.dir.Path("old/MAJIRI.TXT")));
    ASSERT_TRUE(d.presenter.Start(""));
    d.view.focus = c.before;
    d.presenter.OnRunClick();
    EXPECT_EQ(d.view.FocusedControl(), c.during) << "the disabled controls lose it";
    d.view.FinishRun();
    EXPECT_EQ(d.view.focus, c.after);
  }

  Desk d;
  ASSERT_TRUE(d.presenter.Start(""));
  d.presenter.OnDriveChange(1);  // e: without a card
  d.view.focus = Control::kRun;
  d.presenter.OnRunClick();
  ASSERT_EQ(d.view.messages.size(), 1u);
  EXPECT_EQ(d.view.focus, Control::kDrive) << "on the control to change after the message";
}

TEST(MainWindowTest, ProgressSaysHowFarAndAfterAFewDataSetsHowLong) {
  Desk d;
  // With A and B this makes ten data sets.
  for (int i = 0; i < 8; ++i) {
    d.dir.Write("c/C" + std::to_string(i) + "/X1.TXT", "1,1.00,0," + Sj("砂") + "\r\n");
  }
  // Any start value will do, since only differences count.
  double now = 100;
  d.presenter.set_clock([&] { return now; });
  d.view.post_at_once = true;
  // Every data set takes 30 s of the clock.
  d.view.on_progress = [&](bool scanning, size_t, size_t) {
    // The clock moves after the state has been recorded, so a text shows the time before its own
    // data set. With the start at 100, the sixth data set is announced at 250, after 150 s.
    if (!scanning) now += 30;
  };
  ASSERT_TRUE(d.presenter.Start(""));
  d.presenter.OnRunClick();
  d.view.FinishRun();
  const std::vector<std::string>& t = d.view.progress_texts;
  ASSERT_EQ(t.size(), 12u) << "the start, one of the search, ten data sets";
  EXPECT_EQ(t[0], "フォルダを調べています | " + d.dir.Path("c"));
  EXPECT_EQ(t[1], "フォルダを調べています（1 フォルダ） | " + d.dir.Path("c"));
  EXPECT_EQ(t[2], "1 / 10 件 | " + d.dir.Path("c/A"));
  // Index 6 is the fifth data set, as two scan states come first.
  EXPECT_EQ(t[6], "5 / 10 件 | " + d.dir.Path("c/C2")) << "four done: no estimate yet";
  // Five done in 150 s: five to go take as long.
  EXPECT_EQ(t[7], "6 / 10 件　残り約 3 分 | " + d.dir.Path("c/C3"));
  // Nine done in 270 s make 30 s each, and one is left: under a minute.
  EXPECT_EQ(t[11], "10 / 10 件　残り 1 分未満 | " + d.dir.Path("c/C7"));
}

TEST(MainWindowTest, CountsAndTimeLeftReadAsAUserReadsThem) {
  const std::pair<size_t, const char*> counts[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {123456, "123,456"}, {1234567, "1,234,567"}};
  for (const auto& [n, text] : counts) EXPECT_EQ(GroupedCount(n), text);
  // Minutes are rounded up, so 61 s reads as 2 minutes. From 90 minutes on, hours are split off:
  // 18001 s is 301 minutes, or 5 hours and 1 minute.
  const std::pair<double, const char*> times[] = {{0, "残り 1 分未満"},
                                                  {59, "残り 1 分未満"},
                                                  {60, "残り約 1 分"},
                                                  {61, "残り約 2 分"},
                                                  {89 * 60, "残り約 89 分"},
                                                  {90 * 60, "残り約 1 時間 30 分"},
                                                  {5 * 3600 + 1, "残り約 5 時間 1 分"}};
  for (const auto& [seconds, text] : times) EXPECT_EQ(RemainingText(seconds), text) << seconds;
}

TEST(MainWindowTest, ClosingDuringTheSearchSaysTheSearchIsStoppingAndConvertsNothing) {
  Desk d;
  ASSERT_TRUE(d.presenter.Start(""));
  d.view.post_at_once = true;
  bool asked = false;
  d.view.on_progress = [&](bool scanning, size_t done, size_t) {
    // Waits for the second scan state, scan 1/0, when the search has already counted a folder.
    if (!scanning || done == 0 || asked) return;
    asked = true;
    EXPECT_FALSE(d.presenter.OnCloseRequest());
    // The text for a close during the search differs from the one used while a data set is being
    // finished.
    EXPECT_EQ(d.view.label, kClosingScanText);
  };
  d.presenter.OnRunClick();
  d.view.FinishRun();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(d.view.closed);
  EXPECT_FALSE(d.dir.Exists("c/A/N1A.txt"));
  EXPECT_FALSE(d.dir.Exists("c/B/N1A.txt"));
}

TEST(MainWindowTest, ClosingWhileTheWindowLagsBehindTheRunNamesWhatItReallyWaitsFor) {
  Desk d;
  ASSERT_TRUE(d.presenter.Start(""));
  d.presenter.OnRunClick();
  // The run has got ahead of the window: its progress is still queued when
  // the user closes, so the window still believes the search is running.
  while (!d.view.background.empty()) {
    // Runs the work but, unlike FinishRun, leaves the posted tasks queued.
    auto work = std::move(d.view.background.front());
    d.view.background.pop_front();
    work();
  }
  EXPECT_FALSE(d.presenter.OnCloseRequest());
  EXPECT_EQ(d.view.label, kClosingScanText);
  std::vector<std::string> labels;
  // The tasks run one at a time, because a text replaced by a later task can only be seen in
  // between.
  while (!d.view.posted.empty()) {
    auto task = std::move(d.view.posted.front());
    d.view.posted.pop_front();
    task();
    labels.push_back(d.view.label);
  }
  // The first data set had begun: that is what is finished first.
  EXPECT_NE(std::find(labels.begin(), labels.end(), kClosingText), labels.end());
  EXPECT_TRUE(d.view.closed);
}

TEST(MainWindowTest, ADriveRootGivenAtStartChoosesThatDrivesEntry) {
  Desk d;
  // A Windows machine's drives, whatever this platform is.
  d.drives.drives = {{"C:\\", "c: [Windows]"}, {"D:\\", "d: [データ]"}, {"/", "/"}};
  // Letter case, a missing separator and a forward slash must make no difference when a root is
  // matched.
  const std::pair<std::string, size_t> cases[] = {{"D:\\", 1}, {"d:", 1}, {"d:\\", 1},
                                                  {"D:/", 1},  {"/", 2},  {"C:", 0}};
  for (const auto& [given, entry] : cases) {
    SCOPED_TRACE(given);
    // Start may be called again on the same presenter; it fills the list anew, with three drives
    // and the picker.
    ASSERT_TRUE(d.presenter.Start(given));
    EXPECT_EQ(d.view.entries.size(), 4u) << "no second entry for the drive";
    EXPECT_EQ(d.view.selected, entry);
    // The root is the one from the drive list, not the text given: "d:" yields "D:\".
    EXPECT_EQ(d.presenter.selected_root(), d.drives.drives[entry].root);
  }
  // A folder below a root is an entry of its own, first.
  ASSERT_TRUE(d.presenter.Start("D:\\現場A"));
  EXPECT_EQ(d.view.entries.size(), 5u);
  EXPECT_EQ(d.view.selected, 0u);

  // So is a root picked with the folder picker.
  ASSERT_TRUE(d.presenter.Start(""));
  d.view.picked = "d:\\";
  d.presenter.OnDriveChange(3);
  EXPECT_EQ(d.view.entries.size(), 4u);
  EXPECT_EQ(d.view.selected, 1u);
}

// After a run that converted something, 元に戻す... asks, naming the
// count, and puts the run back on the worker thread, showing the result
// as a run's; いいえ changes nothing.
TEST(MainWindowTest, UndoAsksNamingTheCountThenPutsTheRunBackOnTheWorker) {
  Desk d;
  ASSERT_TRUE(d.presenter.Start(""));
  EXPECT_FALSE(d.view.undo_button) << "the start-up look stays as it was";
  d.presenter.OnUndoClick();
  EXPECT_TRUE(d.view.questions.empty()) << "nothing to undo before a run";
  d.presenter.OnRunClick();
  d.view.FinishRun();
  ASSERT_TRUE(d.view.undo_button);
  ASSERT_TRUE(d.dir.Exists("c/A/N1A.txt"));

  d.view.answer = false;
  d.presenter.OnUndoClick();
  ASSERT_EQ(d.view.questions.size(), 1u);
  EXPECT_NE(d.view.questions[0].find(" 2 件のデータ"), std::string::npos) << d.view.questions[0];
  EXPECT_NE(d.view.questions[0].find(d.presenter.undo_run_id()), std::string::npos);
  EXPECT_TRUE(d.view.background.empty());
  EXPECT_FALSE(d.presenter.running());
  EXPECT_TRUE(d.view.undo_button);

  d.view.answer = true;
  d.view.progress_texts.clear();
  d.presenter.OnUndoClick();
  EXPECT_TRUE(d.presenter.running());
  EXPECT_FALSE(d.view.controls_enabled);
  EXPECT_FALSE(d.view.undo_button);
  EXPECT_EQ(d.view.label, kUndoingText);
  ASSERT_EQ(d.view.background.size(), 1u);
  EXPECT_TRUE(d.dir.Exists("c/A/N1A.txt")) << "nothing is done on the window's thread";
  d.presenter.OnRunClick();  // an undo is not stopped half way, nor a run begun
  d.view.FinishRun();
  EXPECT_FALSE(d.presenter.running());
  EXPECT_FALSE(d.dir.Exists("c/A/N1A.txt"));
  EXPECT_FALSE(d.dir.Exists("c/B/N1A.txt"));
  EXPECT_EQ(d.view.label, "すべてのデータを元に戻しました。（2 件）");
  EXPECT_NE(std::find(d.view.progress_texts.begin(), d.view.progress_texts.end(),
                      "2 / 2 件 | " + DisplayPath(d.dir.Path("c/B"))),
            d.view.progress_texts.end());
  EXPECT_FALSE(d.view.undo_button);
  EXPECT_FALSE(d.view.failures_button);
  EXPECT_TRUE(d.view.controls_enabled);
  EXPECT_EQ(d.view.run_button, RunButton::kRun);
}

// A data set changed since the run stays as it is: the details list says
// which and why, and the button stays for the rest to be tried again.
TEST(MainWindowTest, AnUndoThatLeavesADataSetShowsWhyInTheDetails) {
  Desk d;
  ASSERT_TRUE(d.presenter.Start(""));
  d.presenter.OnRunClick();
  d.view.FinishRun();
  d.dir.Write("c/A/N1.txt", "changed by hand\r\n");
  d.presenter.OnUndoClick();
  d.view.FinishRun();
  EXPECT_EQ(d.view.label, "元に戻せなかったデータがあります。（1 件）");
  EXPECT_TRUE(d.dir.Exists("c/A/N1A.txt"));
  EXPECT_FALSE(d.dir.Exists("c/B/N1A.txt"));
  ASSERT_TRUE(d.view.failures_button);
  ASSERT_EQ(d.presenter.details().size(), 1u);
  EXPECT_EQ(d.presenter.details().row(0).folder, DisplayPath(d.dir.Path("c/A")));
  EXPECT_NE(d.presenter.details().row(0).reason.find("変換後に変更された"), std::string::npos);
  EXPECT_TRUE(d.view.undo_button);
}

}  // namespace
}  // namespace ver4
