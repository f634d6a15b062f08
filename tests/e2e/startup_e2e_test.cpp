// A start with a stored record asks about what changed while the guard was not running;
// the main window goes to the notification area and comes back from its icon.
#include <gtest/gtest.h>

#include "places/page_names.h"
#include "engine/names.h"
#include "guard_process.h"
#include "support/registry_values.h"
#include "support/sandbox.h"
#include "ui/alert_window.h"
#include "ui/main_window.h"

namespace quillfence::test {
namespace {

constexpr char kNewBho[] = "{E2E00000-1111-2222-3333-444444444444}";
constexpr DWORD kTimeoutMs = 15000;

std::string BhoPath() {
  return std::string(kBhoKey) + "\\" + kNewBho;
}

// The tray icon window that the shell made for the guard's icon, if any.
HWND FindTrayIconWindow() {
  HWND tray = ::FindWindowA("__winex11_standalone_tray", nullptr);
  if (!tray) return nullptr;
  return ::FindWindowExA(tray, nullptr, nullptr, nullptr);
}

TEST(StartupEndToEnd, ChangesWhileNotRunningAreAskedPageFirstThenBho) {
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
  ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, BhoPath().c_str());
  SetStartPage("http://home.example/");
  {
    GuardProcess first("-NOSPLASH");  // first run: stores the record, asks nothing
    HWND main = WaitForWindow(first.id(), "Quillfence", kTimeoutMs, kMainWindowClass);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(WaitFor([] { return KeyExists(HKEY_CURRENT_USER, kSettingsKey); }, kTimeoutMs));
    ::Sleep(300);
  }

  SetStartPage("http://changed.example/");
  CreateKey(HKEY_LOCAL_MACHINE, BhoPath());

  GuardProcess guard("-NOSPLASH");
  HWND alert = WaitForWindow(guard.id(), kAlertCaption, kTimeoutMs);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(ControlText(alert, kAlertOldValue), "http://home.example/");
  EXPECT_EQ(ControlText(alert, kAlertNewValue), "http://changed.example/");
  EXPECT_EQ(ControlText(alert, kAlertNewBho), "");  // the page alert, not the BHO one
  RealClick(::GetDlgItem(alert, kAlertNo));
  ASSERT_TRUE(WaitFor([&] { return !::IsWindow(alert); }, kTimeoutMs));

  HWND bhoAlert = WaitForWindow(guard.id(), kAlertCaption, kTimeoutMs);
  ASSERT_NE(bhoAlert, nullptr);
  EXPECT_EQ(ControlText(bhoAlert, kAlertNewBho), std::string(kNewBho) + " (64-bit)");
  EXPECT_EQ(ControlText(bhoAlert, kAlertProgId), "n/a");
  RealClick(::GetDlgItem(bhoAlert, kAlertYes));
  EXPECT_TRUE(WaitFor([] { return !KeyExists(HKEY_LOCAL_MACHINE, BhoPath()); }, kTimeoutMs));

  // The main window was shown before the BHO question and stays usable.
  HWND main = WaitForWindow(guard.id(), "Quillfence", kTimeoutMs, kMainWindowClass);
  ASSERT_NE(main, nullptr);
  RealClick(::GetDlgItem(main, kForm1Minimize));
  ASSERT_TRUE(WaitFor([&] { return !::IsWindowVisible(main); }, kTimeoutMs));

  HWND icon = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (icon = FindTrayIconWindow()) != nullptr; }, kTimeoutMs))
      << "no tray icon window";
  RealClick(icon);
  EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(main) != FALSE; }, kTimeoutMs));
  EXPECT_TRUE(guard.running());
}

}  // namespace
}  // namespace quillfence::test
