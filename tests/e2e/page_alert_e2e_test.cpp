// The whole program: a page changed by another process is noticed, asked about in the
// topmost alert, and undone or kept by a real mouse click.
#include <gtest/gtest.h>

#include "build_settings.h"
#include "cipher/clsCryptAPI2.h"
#include "engine/names.h"
#include "engine/record_names.h"
#include "guard_process.h"
#include "support/sandbox.h"
#include "ui/alert_window.h"

namespace quillfence::test {
namespace {

constexpr DWORD kAlertTimeoutMs = 10000;

std::string StartPage() {
  DWORD type = 0;
  std::string bytes;
  if (!GetRawValue(HKEY_CURRENT_USER, kIeMainKey, "Start Page", &type, &bytes)) return "(missing)";
  if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  return bytes;
}

void SetStartPage(const std::string& value) {
  SetRawValue(HKEY_CURRENT_USER, kIeMainKey, "Start Page", REG_SZ, value + std::string(1, '\0'));
}

std::string StoredText(const char* name) {
  DWORD type = 0;
  std::string bytes;
  if (!GetRawValue(HKEY_CURRENT_USER, kSettingsKey, name, &type, &bytes)) return "(missing)";
  if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  return bytes;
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

TEST_F(PageAlertEndToEnd, YesRestoresAndNoKeepsWithAnEncipheredRecord) {
  GuardProcess guard;
  ASSERT_NE(WaitForWindow(guard.id(), "Quillfence", kAlertTimeoutMs, kMainWindowClass), nullptr);
  ::Sleep(700);  // the guard has taken its baselines

  SetStartPage("http://hijack.example/");
  HWND alert = WaitForStartPageAlert(guard, "http://home.example/", "http://hijack.example/");
  ASSERT_NE(alert, nullptr);
  RealClick(::GetDlgItem(alert, kAlertYes));
  EXPECT_TRUE(WaitFor([] { return StartPage() == "http://home.example/"; }, 5000)) << StartPage();
  EXPECT_TRUE(WaitFor([&] { return !::IsWindow(alert); }, 5000));

  SetStartPage("http://accepted.example/");
  alert = WaitForStartPageAlert(guard, "http://home.example/", "http://accepted.example/");
  ASSERT_NE(alert, nullptr);
  RealClick(::GetDlgItem(alert, kAlertNo));
  clsCryptAPI2 cipher;
  cipher.SessionStart();
  auto storedPlain = [&] {
    return cipher.DecryptString(StoredText(kSavedStartPageValue), build::kDatabasePassword);
  };
  EXPECT_TRUE(WaitFor([&] { return storedPlain() == "http://accepted.example/"; }, 5000))
      << storedPlain();
  EXPECT_EQ(StartPage(), "http://accepted.example/");
  EXPECT_NE(StoredText(kSavedStartPageValue), "http://accepted.example/");  // enciphered

  // Accepted: the guard stays silent about it.
  ::Sleep(1200);
  EXPECT_EQ(WaitForWindow(guard.id(), kAlertCaption, 0), nullptr);
  EXPECT_TRUE(guard.running());
}

}  // namespace
}  // namespace quillfence::test
