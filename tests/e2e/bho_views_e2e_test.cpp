// The whole program on a 64-bit prefix: a BHO that another process registers in the
// 32-bit view of the registry is seen, named as 32-bit in the alert, and removed from that
// view only, while the same CLSID in the 64-bit view stays.
#include <gtest/gtest.h>

#include "places/page_names.h"
#include "engine/names.h"
#include "guard_process.h"
#include "support/sandbox.h"
#include "ui/alert_window.h"

namespace quillfence::test {
namespace {

constexpr DWORD kTimeoutMs = 10000;
constexpr char kClsid[] = "{E2E03232-1111-2222-3333-444444444444}";

std::string BhoPath() {
  return std::string(kBhoKey) + "\\" + kClsid;
}

TEST(BhoViewsEndToEnd, ThirtyTwoBitRegistrationIsAskedAboutAndRemovedFromItsViewOnly) {
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
  ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, BhoPath().c_str(), KEY_WOW64_32KEY, 0);
  // Accepted at the first start: the 64-bit registration is part of the baseline.
  CreateKey(HKEY_LOCAL_MACHINE, BhoPath(), KEY_WOW64_64KEY);
  const std::string classKey = std::string("SOFTWARE\\Classes\\CLSID\\") + kClsid;
  SetRawValue(HKEY_LOCAL_MACHINE, classKey + "\\InProcServer32", "", REG_SZ,
              std::string("C:\\x86\\toolbar.dll") + '\0', KEY_WOW64_32KEY);

  GuardProcess guard;
  ASSERT_NE(WaitForWindow(guard.id(), "Quillfence", kTimeoutMs, kMainWindowClass), nullptr);
  ::Sleep(700);  // the guard has taken its baselines

  CreateKey(HKEY_LOCAL_MACHINE, BhoPath(), KEY_WOW64_32KEY);
  HWND alert = WaitForWindow(guard.id(), kAlertCaption, kTimeoutMs);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(ControlText(alert, kAlertNewBho), std::string(kClsid) + " (32-bit)");
  EXPECT_EQ(ControlText(alert, kAlertLocation), "C:\\x86\\toolbar.dll");
  RealClick(::GetDlgItem(alert, kAlertYes));
  EXPECT_TRUE(WaitFor([] { return !KeyExists(HKEY_LOCAL_MACHINE, BhoPath(), KEY_WOW64_32KEY); },
                      kTimeoutMs));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, BhoPath(), KEY_WOW64_64KEY));
  ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, BhoPath().c_str(), KEY_WOW64_64KEY, 0);
}

}  // namespace
}  // namespace quillfence::test
