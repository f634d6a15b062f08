// The real program used with the keyboard alone: an alert answered with Tab and Enter
// inside the wait for an answer, then Exit reached with Tab and pressed with Space in the
// program's own message loop.
#include <gtest/gtest.h>

#include <vector>

#include "places/page_names.h"
#include "engine/names.h"
#include "guard_process.h"
#include "support/ui_driver.h"
#include "support/sandbox.h"
#include "ui/alert_window.h"
#include "ui/main_window.h"

namespace quillfence::test {
namespace {

constexpr DWORD kTimeoutMs = 15000;

void SetStartPage(const std::string& value) {
  SetRawValue(HKEY_CURRENT_USER, kIeMainKey, "Start Page", REG_SZ, value + std::string(1, '\0'));
}

std::string StartPage() {
  std::string bytes;
  DWORD type = 0;
  GetRawValue(HKEY_CURRENT_USER, kIeMainKey, "Start Page", &type, &bytes);
  return bytes.substr(0, bytes.find('\0'));
}

// Real key strokes to whatever window of the guard has the keyboard.
void Keys(std::initializer_list<WORD> keys) {
  for (WORD key : keys) {
    SendKeys({{key, false}, {key, true}});
    ::Sleep(100);
  }
}

TEST(KeyboardEndToEnd, AlertAnsweredAndProgramEndedByKeyboard) {
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
  SetStartPage("http://home.example/");
  GuardProcess guard("-NOSPLASH");  // a first run shows the main window
  HWND main = WaitForWindow(guard.id(), "Quillfence", kTimeoutMs, kMainWindowClass);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(WaitFor([] { return KeyExists(HKEY_CURRENT_USER, kSettingsKey); }, kTimeoutMs));

  SetStartPage("http://changed.example/");
  HWND alert = WaitForWindow(guard.id(), kAlertCaption, kTimeoutMs);
  ASSERT_NE(alert, nullptr);
  ::SetForegroundWindow(alert);
  ::Sleep(300);
  Keys({VK_TAB, VK_RETURN});  // from YES to NO, and NO it is: the new page is kept
  ASSERT_TRUE(WaitFor([&] { return !::IsWindow(alert); }, kTimeoutMs));
  ::Sleep(1500);  // a YES would have written the old page back by now
  EXPECT_EQ(StartPage(), "http://changed.example/");

  ::SetForegroundWindow(main);
  ::Sleep(300);
  Keys({VK_TAB, VK_TAB, VK_TAB, VK_SPACE});  // "Exit" is the fourth button
  EXPECT_TRUE(WaitFor([&] { return !guard.running(); }, kTimeoutMs));
}

}  // namespace
}  // namespace quillfence::test
