// The whole program: a page changed by another process is noticed, asked about in the
// topmost alert, and undone or kept by a real mouse click.
#include <gtest/gtest.h>

#include "places/page_names.h"
#include "engine/names.h"
#include "engine/record_names.h"
#include "guard_process.h"
#include "support/registry_values.h"
#include "support/sandbox.h"
#include "ui/alert_window.h"

namespace quillfence::test {
namespace {

constexpr DWORD kAlertTimeoutMs = 10000;

std::string StartPage() {
  return ReadPageValue(Page::kStart);
}

class PageAlertEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
    SetStartPage("http://home.example/");
  }
};

// Waits for the alert and checks its value labels.
HWND WaitForStartPageAlert(GuardProcess& guard, const std::string& oldValue,
                           const std::string& newValue) {
  HWND alert = WaitForWindow(guard.id(), kAlertCaption, kAlertTimeoutMs);
  if (!alert) return nullptr;
  EXPECT_EQ(ControlText(alert, kAlertMainWarning), "WARNING! Your IE homepage has been changed!");
  EXPECT_EQ(ControlText(alert, kAlertOldValue), oldValue);
  EXPECT_EQ(ControlText(alert, kAlertNewValue), newValue);
  return alert;
}

// YES restores; NO keeps, which shows in what the guard asks next: in this run and in the
// next one, whose start-up reads the record the NO stored.
TEST_F(PageAlertEndToEnd, YesRestoresAndNoKeepsAcrossARestart) {
  {
    GuardProcess guard;
    ASSERT_NE(WaitForWindow(guard.id(), "Quillfence", kAlertTimeoutMs, kMainWindowClass), nullptr);
    ::Sleep(700);  // the guard has taken its baselines

    SetStartPage("http://hijack.example/");
    HWND alert = WaitForStartPageAlert(guard, "http://home.example/", "http://hijack.example/");
    ASSERT_NE(alert, nullptr);
    RealClick(::GetDlgItem(alert, kAlertYes));
    EXPECT_TRUE(WaitFor([] { return StartPage() == "http://home.example/"; }, 5000)) << StartPage();
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(alert); }, 5000));

    const std::string storedBefore = ReadSz(HKEY_CURRENT_USER, kSettingsKey, kSavedStartPageValue);
    SetStartPage("http://accepted.example/");
    alert = WaitForStartPageAlert(guard, "http://home.example/", "http://accepted.example/");
    ASSERT_NE(alert, nullptr);
    RealClick(::GetDlgItem(alert, kAlertNo));
    auto stored = [] { return ReadSz(HKEY_CURRENT_USER, kSettingsKey, kSavedStartPageValue); };
    EXPECT_TRUE(WaitFor([&] { return stored() != storedBefore; }, 5000)) << "the NO stored nothing";
    EXPECT_NE(stored(), "http://accepted.example/");  // never in the clear
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(alert); }, 5000));
    EXPECT_EQ(StartPage(), "http://accepted.example/");

    // Accepted: the next question is about the next change, with the accepted value as
    // the old one.
    SetStartPage("http://next.example/");
    alert = WaitForStartPageAlert(guard, "http://accepted.example/", "http://next.example/");
    ASSERT_NE(alert, nullptr);
    RealClick(::GetDlgItem(alert, kAlertYes));
    EXPECT_TRUE(WaitFor([] { return StartPage() == "http://accepted.example/"; }, 5000))
        << StartPage();
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(alert); }, 5000));
    EXPECT_TRUE(guard.running());
  }

  // Changed while the guard is not running, then started again: its start-up compares
  // with the stored record and asks with the accepted value as the old one. Had the NO
  // not been stored, the old value would be the first home page.
  SetStartPage("http://after-restart.example/");
  GuardProcess again;
  HWND alert =
      WaitForStartPageAlert(again, "http://accepted.example/", "http://after-restart.example/");
  ASSERT_NE(alert, nullptr);
  RealClick(::GetDlgItem(alert, kAlertNo));
  EXPECT_TRUE(WaitFor([&] { return !::IsWindow(alert); }, 5000));
  EXPECT_TRUE(again.running());
}

}  // namespace
}  // namespace quillfence::test
