// The whole program under whatever ANSI code page this run has (the test program runs
// once more under a Japanese one): a record saved there is read back exactly at the next
// start, and a listed page is still named.
#include <gtest/gtest.h>

#include "places/page_names.h"
#include "engine/names.h"
#include "guard_process.h"
#include "support/sandbox.h"
#include "ui/alert_window.h"
#include "win/text.h"

namespace quillfence::test {
namespace {

constexpr DWORD kTimeoutMs = 15000;
// Japanese, Cyrillic and an emoji: outside every ANSI code page at once.
const std::wstring kPage = L"http://\x4F8B\x3048.\x30C6\x30B9\x30C8/\x043F\x0440\xD83D\xDE00";

std::optional<std::wstring> StartPage() {
  return GetTextValue(HKEY_CURRENT_USER, kIeMainKey, "Start Page");
}

TEST(CodePageEndToEnd, RecordIsReadBackExactlyAndListedPageIsNamed) {
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
  SetTextValue(HKEY_CURRENT_USER, kIeMainKey, "Start Page", kPage);
  {
    GuardProcess first("-NOSPLASH");  // first run: stores the record, asks nothing
    ASSERT_NE(WaitForWindow(first.id(), "Quillfence", kTimeoutMs, kMainWindowClass), nullptr);
    ASSERT_TRUE(WaitFor([] { return KeyExists(HKEY_CURRENT_USER, kSettingsKey); }, kTimeoutMs));
    ::Sleep(300);
  }

  GuardProcess guard("-NOSPLASH");
  ASSERT_NE(WaitForWindow(guard.id(), "Quillfence", kTimeoutMs, kMainWindowClass), nullptr);
  ::Sleep(1500);  // the start-up check and a few ticks
  EXPECT_EQ(WaitForWindow(guard.id(), kAlertCaption, 0), nullptr)
      << "the stored page did not read back as it was stored (code page " << ::GetACP() << ")";

  // A page the shipped database lists is named; YES puts the accepted page back exactly.
  SetTextValue(HKEY_CURRENT_USER, kIeMainKey, "Start Page", L"http://www.homepagenow.example/");
  HWND alert = WaitForWindow(guard.id(), kAlertCaption, kTimeoutMs);
  ASSERT_NE(alert, nullptr);
  EXPECT_NE(ControlText(alert, kAlertSpyware).find("HomePageNow"), std::string::npos)
      << ControlText(alert, kAlertSpyware);
  EXPECT_EQ(ControlText(alert, kAlertOldValue), Narrow(kPage));
  RealClick(::GetDlgItem(alert, kAlertYes));
  EXPECT_TRUE(WaitFor([] { return StartPage() == kPage; }, kTimeoutMs));
  EXPECT_TRUE(guard.running());
}

}  // namespace
}  // namespace quillfence::test
