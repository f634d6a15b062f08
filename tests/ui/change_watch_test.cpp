// The main window woken by registry change notifications: real windows, real alerts
// answered with clicks, the real registry in a sandbox, and the 500 ms timer silenced so
// that only the notifications can bring an alert.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include "alert_driver.h"
#include "support/place_rows.h"
#include "engine/names.h"
#include "places/shortcut_source.h"
#include "support/sandbox.h"
#include "support/ui_driver.h"
#include "ui/alert_window.h"
#include "test_form.h"
#include "ui/main_window.h"

namespace quillfence::test {
namespace {

// Bounds a wait for something that must happen; no speed is judged here.
constexpr DWORD kComes = 5000;
// A report that must come while an alert is open: well inside the 5 s after which the UI
// tests' fallback closes an alert left open.
constexpr DWORD kReportComes = 3000;
// How long something that must not happen is given to happen anyway.
constexpr DWORD kStaysAway = 600;

void SetPage(Page page, const std::string& value) {
  SetRawValue(HKEY_CURRENT_USER, kIeMainKey, PageInfo(page).valueName, REG_SZ, value + '\0');
}

HWND FindAlert() {
  return ::FindWindowA(AlertWindow::kClassName, kAlertCaption);
}

// Counts the change reports that the main window's procedure has handled.
class ReportCounter {
 public:
  explicit ReportCounter(HWND window) : window_(window) {
    ::SetWindowSubclass(window_, &OnMessage, kId, reinterpret_cast<DWORD_PTR>(this));
  }
  ~ReportCounter() { ::RemoveWindowSubclass(window_, &OnMessage, kId); }
  ReportCounter(const ReportCounter&) = delete;
  ReportCounter& operator=(const ReportCounter&) = delete;
  int delivered() const { return delivered_; }

 private:
  static constexpr UINT_PTR kId = 1;
  static LRESULT CALLBACK OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR, DWORD_PTR self) {
    LRESULT result = ::DefSubclassProc(window, message, wParam, lParam);
    if (message == kWatchReportMessage) ++reinterpret_cast<ReportCounter*>(self)->delivered_;
    return result;
  }

  HWND window_;
  int delivered_ = 0;
};

class Form1Changes : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPage(Page::kStart, "http://home.example/");
    SetPage(Page::kSearch, "http://search.example/");
    form = std::make_unique<TestForm>();
    form->Load();
    ASSERT_TRUE(form->protection().changeWatchRunning());
    // Protection stays on; only its timer is silenced.
    ASSERT_TRUE(form->protection().timerEnabled());
    ::KillTimer(form->hwnd(), kTimer1);
  }
  void TearDown() override {
    *answering = false;
    form.reset();
  }

  // Clicks NO on each alert as it appears, once `readyToAnswer`, run from inside the
  // alert's wait while the alert is open, says so; until then it is asked again.
  void AnswerNoWhenShown(std::function<bool()> readyToAnswer = nullptr) {
    RunSoon(
        [this, readyToAnswer, answering = answering] {
          if (!*answering) return;  // the test is over
          HWND alert = FindAlert();
          if (!alert || !::IsWindowVisible(alert)) return AnswerNoWhenShown(readyToAnswer);
          if (readyToAnswer && !readyToAnswer()) return AnswerNoWhenShown(readyToAnswer);
          ++alertsSeen;
          ClickControl(::GetDlgItem(alert, kAlertNo));
          AnswerNoWhenShown();
        },
        10);
  }
  bool LogEndsWith(const std::string& message) {
    std::vector<std::string> lines = form->LogLines();
    return !lines.empty() && lines.back().ends_with(message);
  }

  RegistrySandbox sandbox;
  std::unique_ptr<Form1> form;
  int alertsSeen = 0;
  std::shared_ptr<bool> answering = std::make_shared<bool>(true);
};

TEST_F(Form1Changes, AChangeBringsTheAlertWithoutTheTimer) {
  AnswerNoWhenShown();
  SetPage(Page::kStart, "http://spyware.example/");
  ASSERT_TRUE(PumpUntil([&] { return LogEndsWith(PageInfo(Page::kStart).logKeep); }, kComes));
  EXPECT_EQ(PageBaseline(form->protection().engine(), Page::kStart), "http://spyware.example/");
  EXPECT_EQ(alertsSeen, 1);
}

// The watch's report of a second change is dispatched by the alert's own wait, before
// the answer: the check that is asking holds the busy flag, so the second change waits
// for the answer and is asked about next.
TEST_F(Form1Changes, ChangeWhileTheAlertIsOpenIsAskedAboutAfterTheAnswer) {
  ReportCounter reports(form->hwnd());
  int before = -1;
  DWORD changedAt = 0;
  bool deliveredWhileOpen = false;
  AnswerNoWhenShown([&] {
    if (before < 0) {
      before = reports.delivered();
      changedAt = ::GetTickCount();
      SetPage(Page::kSearch, "http://second.example/");
      return false;  // back to the alert's wait, which is to dispatch the report
    }
    if (reports.delivered() == before && ::GetTickCount() - changedAt < kReportComes) return false;
    deliveredWhileOpen = reports.delivered() > before;
    EXPECT_TRUE(form->protection().engine().busy());
    EXPECT_EQ(OpenAlerts().size(), 1u) << "a second alert while the first is open";
    EXPECT_TRUE(form->LogLines().empty());
    return true;
  });
  SetPage(Page::kStart, "http://first.example/");
  ASSERT_TRUE(PumpUntil([&] { return LogEndsWith(PageInfo(Page::kSearch).logKeep); }, 2 * kComes));
  EXPECT_TRUE(deliveredWhileOpen)
      << "the second change's report did not come while the alert was open";
  std::vector<std::string> lines = form->LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(PageInfo(Page::kStart).logKeep)) << lines[0];
  EXPECT_EQ(PageBaseline(form->protection().engine(), Page::kSearch), "http://second.example/");
  EXPECT_EQ(alertsSeen, 2);
}

TEST_F(Form1Changes, WithProtectionOffNotificationsAreTakenAndDoNothing) {
  ClickControl(form->Control(kForm1Toggle));
  ASSERT_FALSE(form->protection().timerEnabled());
  std::uint64_t checks = form->protection().engine().checksRun();
  AnswerNoWhenShown();
  SetPage(Page::kStart, "http://spyware.example/");
  PumpFor(kStaysAway);
  EXPECT_EQ(form->protection().engine().checksRun(), checks);
  EXPECT_EQ(alertsSeen, 0);
  EXPECT_TRUE(form->LogLines().empty());

  // The report was taken all the same: turned on again, with its timer silenced once
  // more, the watch reports the next change, and that check sees both.
  ClickControl(form->Control(kForm1Toggle));
  ASSERT_TRUE(form->protection().on());
  ::KillTimer(form->hwnd(), kTimer1);
  SetPage(Page::kSearch, "http://spyware.example/search");
  ASSERT_TRUE(PumpUntil([&] { return form->LogLines().size() == 2; }, kComes))
      << "no check after a change reported while protection was off";
  EXPECT_EQ(alertsSeen, 2);
  EXPECT_EQ(PageBaseline(form->protection().engine(), Page::kStart), "http://spyware.example/");
  EXPECT_EQ(PageBaseline(form->protection().engine(), Page::kSearch),
            "http://spyware.example/search");
}

// A watched key the guard may not open: the change log says once, from the window's
// thread, that the watch cannot arm it, however often the watch tries again.
TEST(Form1Watch, AKeyTheWatchCannotArmIsLoggedOnce) {
  RegistrySandbox sandbox;
  LockedKey locked(HKEY_CURRENT_USER, kIeMainKey);
  TestForm form;
  form.Load();
  ASSERT_TRUE(form.protection().changeWatchRunning());
  const std::string said =
      std::string(" - Cannot watch HKCU\\") + kIeMainKey + " for changes (error 5";
  auto count = [&] {
    int lines = 0;
    for (const std::string& line : form.LogLines()) lines += line.find(said) != std::string::npos;
    return lines;
  };
  ASSERT_TRUE(PumpUntil([&] { return count() == 1; }, kComes));
  // Its parent tells of a new sibling, and the watch tries the key again.
  CreateKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Explorer\\Sibling");
  PumpFor(kStaysAway);
  EXPECT_EQ(count(), 1);
  form.protection().EnableTimer1(false);
}

// While the watch runs the engine's sources have its folder numbers, and the shortcut
// source arms no notification of its own on the folders the watch arms; stopped, the
// source arms its own again.
TEST_F(Form1Changes, TheShortcutFoldersAreArmedByTheWatchAlone) {
  Engine& engine = form->protection().engine();
  const ShortcutSource* shortcuts = nullptr;
  for (const WatchedPlace& place : engine.table()) {
    if (auto* source = dynamic_cast<const ShortcutSource*>(place.source.get())) shortcuts = source;
  }
  ASSERT_NE(shortcuts, nullptr);
  ASSERT_NE(engine.folderChanges(), nullptr);
  engine.CheckSettings();
  EXPECT_EQ(shortcuts->ownNotifications(), 0u);
  form->protection().StopChangeWatch();
  EXPECT_EQ(engine.folderChanges(), nullptr);
  engine.CheckSettings();
  EXPECT_GT(shortcuts->ownNotifications(), 0u);
}

}  // namespace
}  // namespace quillfence::test
