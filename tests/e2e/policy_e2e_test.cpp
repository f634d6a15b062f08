// The whole program and the browser policies: a home page forced on Edge by another
// process is asked about and undone, and a forced extension listed in the shipped
// extension database is named.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/names.h"
#include "guard_process.h"
#include "support/sandbox.h"
#include "support/ui_driver.h"
#include "ui/alert_window.h"
#include "ui/main_window.h"
#include "win/unique.h"

namespace quillfence::test {
namespace {

// Bounds each wait for a guard window, so that a window that never comes fails its assertion
// instead of hanging the test.
constexpr DWORD kTimeoutMs = 10000;
// Clean deletes this whole tree, so the forcelist and start-up page subkeys under it go as well.
constexpr char kEdgeKey[] = "SOFTWARE\\Policies\\Microsoft\\Edge";
constexpr char kForcelistKey[] = "SOFTWARE\\Policies\\Microsoft\\Edge\\ExtensionInstallForcelist";
// The first entry of the shipped extlist.ini (data/src/extlist.txt).
constexpr char kListedId[] = "dhiijcojommdihklilefifacdkacigmm";
// The name the alert is expected to print in its spyware line for kListedId.
constexpr char kListedName[] = "SearchBaron Tab";

// Tells only whether the value exists under HKCU; its type and bytes are read into locals and
// dropped. Polled through WaitFor to see the guard's own removal after a YES.
bool ValuePresent(const char* key, const char* name) {
  DWORD type = 0;
  std::string bytes;
  return GetRawValue(HKEY_CURRENT_USER, key, name, &type, &bytes);
}

// Both SetUp and TearDown run Clean, so each test starts with no stored record and no Edge
// policies, whatever the previous test left.
class PolicyEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  // The results of RegDeleteTreeA are ignored, so a key that is already absent is no failure.
  static void Clean() {
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kEdgeKey);
  }
};

TEST_F(PolicyEndToEnd, EdgeHomePageUndoneAndListedExtensionNamed) {
  GuardProcess guard;
  // Matches on process id, caption and window class, so only this guard's main window is taken.
  HWND main = WaitForWindow(guard.id(), "Quillfence", kTimeoutMs, kMainWindowClass);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(ControlText(main, kForm1ExtensionDate), "2026-12-13");
  ::Sleep(700);  // the guard has taken its baselines

  SetRawValue(HKEY_CURRENT_USER, kEdgeKey, "HomepageLocation", REG_SZ,
              std::string("http://hijack.example/\0", 23));
  // Nothing prompts the guard here; it has to notice the new value on its own and open the alert.
  HWND alert = WaitForWindow(guard.id(), kAlertCaption, kTimeoutMs);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(ControlText(alert, kAlertMainWarning),
            "WARNING! Your Edge home page has been set by a policy!");
  EXPECT_EQ(ControlText(alert, kAlertSubtitleMain),
            "Your Edge current user home page policy has been changed:");
  EXPECT_EQ(FieldText(alert, "Old value"), "<none>");
  EXPECT_EQ(FieldText(alert, "New value"), "http://hijack.example/");
  // The Site field is the host part of the new URL.
  EXPECT_EQ(FieldText(alert, "Site"), "hijack.example");
  RealClick(::GetDlgItem(alert, kAlertYes));
  // YES undoes the policy: the value has to disappear within 5000 ms.
  EXPECT_TRUE(WaitFor([] { return !ValuePresent(kEdgeKey, "HomepageLocation"); }, 5000));
  // The first alert has to be gone, so that the next WaitForWindow cannot return it again.
  EXPECT_TRUE(WaitFor([&] { return !::IsWindow(alert); }, 5000));

  // A forcelist entry is the extension id, a semicolon, then the update URL.
  const std::string item = std::string(kListedId) + ";https://update.example/crx";
  SetRawValue(HKEY_CURRENT_USER, kForcelistKey, "1", REG_SZ, item + std::string(1, '\0'));
  alert = WaitForWindow(guard.id(), kAlertCaption, kTimeoutMs);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(ControlText(alert, kAlertMainWarning),
            "WARNING! An extension has been forced into Edge by a policy!");
  // The alert rewords the entry as the id followed by its update URL in parentheses.
  EXPECT_EQ(FieldText(alert, "New value"),
            std::string(kListedId) + " (update URL: https://update.example/crx)");
  // The spyware line names kListedName because kListedId is listed in the shipped extension
  // database.
  EXPECT_EQ(ControlText(alert, kAlertSpyware),
            std::string("This new setting has been identified as a part of the spyware: ") +
                kListedName + ".");
  // Checks that the spyware control is visible, not only that its text is set.
  EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(alert, kAlertSpyware)));
  RealClick(::GetDlgItem(alert, kAlertYes));
  EXPECT_TRUE(WaitFor([] { return !ValuePresent(kForcelistKey, "1"); }, 5000));
  // The guard must still be running after answering both alerts.
  EXPECT_TRUE(guard.running());
}

// 5,000 start-up pages forced while the guard was not running are one question at
// start-up; after its answer the main window is there within seconds, and nothing more is
// asked.
TEST_F(PolicyEndToEnd, AFloodWhileNotRunningIsOneQuestionThenTheMainWindow) {
  {
    // This run has no record, so it stores one; waiting for kSettingsKey confirms the record
    // exists before the flood is written.
    GuardProcess first("-NOSPLASH");  // first run: stores the record, asks nothing
    ASSERT_NE(WaitForWindow(first.id(), "Quillfence", kTimeoutMs, kMainWindowClass), nullptr);
    ASSERT_TRUE(WaitFor([] { return KeyExists(HKEY_CURRENT_USER, kSettingsKey); }, kTimeoutMs));
    ::Sleep(300);
  }
  // The start-up pages policy subkey under the Edge key.
  const std::string pagesKey = std::string(kEdgeKey) + "\\RestoreOnStartupURLs";
  {
    UniqueHkey key;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, pagesKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, key.put(), nullptr),
              0);
    for (int i = 0; i < 5000; ++i) {
      const std::string name = std::to_string(i + 1);
      const std::string page = "http://flood" + std::to_string(i) + ".example/";
      ::RegSetValueExA(key.get(), name.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(page.c_str()),
                       static_cast<DWORD>(page.size() + 1));
    }
  }

  // This second run finds a stored record, so the flood is compared against it at start-up.
  GuardProcess guard("-NOSPLASH");
  HWND alert = WaitForWindow(guard.id(), kAlertCaption, kTimeoutMs);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(ControlText(alert, kAlertMainWarning),
            "WARNING! Your Edge start-up pages have been set by a policy!");
  // The count is written with a thousands separator, and only the first five pages (0 to 4) are
  // listed.
  EXPECT_EQ(FieldText(alert, "Added"),
            "5,000 added (first 5 shown): http://flood0.example/, http://flood1.example/, "
            "http://flood2.example/, http://flood3.example/, http://flood4.example/");
  // Timing starts just before the click. The unsigned subtraction below still gives the right gap
  // if the tick count wraps.
  const DWORD answeredAt = ::GetTickCount();
  // NO keeps the list, so any later alert could only be a repeat of this question.
  RealClick(::GetDlgItem(alert, kAlertNo));
  HWND main = WaitForWindow(guard.id(), "Quillfence", 10000, kMainWindowClass);
  ASSERT_NE(main, nullptr) << "no main window within 10 s of the answer";
  // The delay is printed, not asserted; the only bound is the 10 s wait above.
  std::printf("[ figures  ] main window %lu ms after the answer to a 5,000-item list\n",
              static_cast<unsigned long>(::GetTickCount() - answeredAt));
  ::Sleep(1500);  // three ticks
  // A zero timeout looks for an alert once; finding none means the guard did not ask again.
  EXPECT_EQ(WaitForWindow(guard.id(), kAlertCaption, 0), nullptr) << "asked again";
  EXPECT_TRUE(guard.running());
}

}  // namespace
}  // namespace quillfence::test
