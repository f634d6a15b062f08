// The main window woken by registry change notifications: real windows, real alerts
// answered with clicks, the real registry in a sandbox, and the 500 ms timer silenced so
// that only the notifications can bring an alert.
#include <gtest/gtest.h>

#include "engine/names.h"
#include "support/sandbox.h"
#include "support/ui_driver.h"
#include "ui/alert_window.h"
#include "test_form.h"
#include "ui/main_window.h"

namespace quillfence::test {
namespace {

// Bounds a wait for something that must happen; no speed is judged here.
constexpr DWORD kComes = 5000;
// How long something that must not happen is given to happen anyway.
constexpr DWORD kStaysAway = 600;

void SetPage(Page page, const std::string& value) {
  SetRawValue(HKEY_CURRENT_USER, kIeMainKey, PageInfo(page).valueName, REG_SZ, value + '\0');
}

HWND FindAlert() {
  return ::FindWindowA(AlertWindow::kClassName, kAlertCaption);
}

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

  // Clicks NO on each alert as it appears, running `onShown` first while it is open.
  void AnswerNoWhenShown(std::function<void()> onShown = nullptr) {
    RunSoon(
        [this, onShown, answering = answering] {
          if (!*answering) return;  // the test is over
          HWND alert = FindAlert();
          if (!alert || !::IsWindowVisible(alert)) return AnswerNoWhenShown(onShown);
          ++alertsSeen;
          if (onShown) onShown();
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
  EXPECT_EQ(form->protection().engine().Baseline(Page::kStart), "http://spyware.example/");
  EXPECT_EQ(alertsSeen, 1);
}

// The watch's message is dispatched inside the alert's own wait: the check that is asking
// holds the busy flag, so the second change waits for the answer and is asked about next.
TEST_F(Form1Changes, ChangeWhileTheAlertIsOpenIsAskedAboutAfterTheAnswer) {
  bool changed = false;
  AnswerNoWhenShown([&] {
    if (changed) return;
    changed = true;
    SetPage(Page::kSearch, "http://second.example/");
    ::Sleep(100);  // the report is posted now, and dispatched by the alert's wait
  });
  SetPage(Page::kStart, "http://first.example/");
  ASSERT_TRUE(PumpUntil([&] { return LogEndsWith(PageInfo(Page::kSearch).logKeep); }, kComes));
  std::vector<std::string> lines = form->LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(PageInfo(Page::kStart).logKeep)) << lines[0];
  EXPECT_EQ(form->protection().engine().Baseline(Page::kSearch), "http://second.example/");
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
  EXPECT_EQ(form->protection().engine().Baseline(Page::kStart), "http://spyware.example/");
  EXPECT_EQ(form->protection().engine().Baseline(Page::kSearch), "http://spyware.example/search");
}

}  // namespace
}  // namespace quillfence::test
