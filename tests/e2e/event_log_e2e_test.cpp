// The events the running guard hands the event log, as Wine writes them: on its debug
// channel "eventlog" (Wine keeps no event log). The test is run with WINEDEBUG=+eventlog
// and its error output in a file that QF_EVENT_CAPTURE names (tests/e2e/CMakeLists.txt);
// the guard it starts inherits both. Without that file the test is skipped.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/names.h"
#include "guard_process.h"
#include "places/page_names.h"
#include "support/registry_values.h"
#include "ui/alert_window.h"
#include "win/unique.h"

namespace quillfence::test {
namespace {

constexpr DWORD kTimeoutMs = 10000;

std::string Capture() {
  const char* path = std::getenv("QF_EVENT_CAPTURE");
  if (!path) return {};
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Lets everyone read the key and nobody change it.
void SetKeyReadOnly(HKEY root, const char* path, bool readOnly) {
  UniqueHkey key;
  ASSERT_EQ(::RegOpenKeyExA(root, path, 0, WRITE_DAC, key.put()), ERROR_SUCCESS);
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  ::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  alignas(ACL) BYTE buffer[256];
  ACL* acl = reinterpret_cast<ACL*>(buffer);
  ::InitializeAcl(acl, sizeof buffer, ACL_REVISION);
  ::AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, everyone);
  SECURITY_DESCRIPTOR sd;
  ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  ::SetSecurityDescriptorDacl(&sd, TRUE, readOnly ? acl : nullptr, FALSE);
  EXPECT_EQ(::RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
  ::FreeSid(everyone);
}

HWND AnswerAlert(GuardProcess& guard, int button) {
  HWND alert = WaitForWindow(guard.id(), kAlertCaption, kTimeoutMs);
  if (!alert) return nullptr;
  RealClick(::GetDlgItem(alert, button));
  WaitFor([&] { return !::IsWindow(alert); }, 5000);
  return alert;
}

// The events of a YES, a NO and an undo the registry refuses, as the channel shows them:
// the level and the six fields.
TEST(EventLogEndToEnd, DecisionsReachTheEventLog) {
  if (!std::getenv("QF_EVENT_CAPTURE")) GTEST_SKIP() << "run without a capture of the channel";
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
  SetStartPage("http://home.example/");
  const std::size_t before = Capture().size();
  {
    GuardProcess guard("-NOSPLASH");
    ASSERT_NE(WaitForWindow(guard.id(), "Quillfence", kTimeoutMs, kMainWindowClass), nullptr);
    ::Sleep(700);

    SetStartPage("http://hijack.example/");
    ASSERT_NE(AnswerAlert(guard, kAlertYes), nullptr);
    EXPECT_TRUE(
        WaitFor([] { return ReadPageValue(Page::kStart) == "http://home.example/"; }, 5000));

    SetStartPage("http://accepted.example/");
    ASSERT_NE(AnswerAlert(guard, kAlertNo), nullptr);

    SetStartPage("http://again.example/");
    HWND alert = WaitForWindow(guard.id(), kAlertCaption, kTimeoutMs);
    ASSERT_NE(alert, nullptr);
    SetKeyReadOnly(HKEY_CURRENT_USER, kIeMainKey, true);
    RealClick(::GetDlgItem(alert, kAlertYes));
    WaitFor([&] { return !::IsWindow(alert); }, 5000);
    ::Sleep(500);
    SetKeyReadOnly(HKEY_CURRENT_USER, kIeMainKey, false);
    // Kept by hand, so that the record and the page agree again.
    SetStartPage("http://accepted.example/");
    ::Sleep(700);

    EXPECT_TRUE(guard.running());
  }
  const std::string capture = Capture().substr(before);
  std::cout << "--- captured on the eventlog channel ---\n" << capture << "---\n";
  for (const char* expected :
       {"L\"http://hijack.example/\"", "L\"YES\"", "L\"http://accepted.example/\"", "L\"NO\"",
        "L\"http://again.example/\"", "L\"5\""}) {
    EXPECT_NE(capture.find(expected), std::string::npos) << expected;
  }
  // The channel shows the type by its level (it prints no ID): a NO is a warning, a
  // failed undo an error.
  for (const char* expected :
       {"warn:eventlog:ReportEventW L\"NO\"", "err:eventlog:ReportEventW L\"5\"",
        "trace:eventlog:ReportEventW L\"YES\""}) {
    EXPECT_NE(capture.find(expected), std::string::npos) << expected;
  }
}

}  // namespace
}  // namespace quillfence::test
