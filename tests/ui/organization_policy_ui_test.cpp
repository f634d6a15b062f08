// What the organisation's policies look like to the user: an option a policy sets shows
// as set, greyed, with "(Set by your organization)", and is not saved; "Stop Protection"
// is greyed while stopping is not allowed; a policy written while the guard runs shows at
// once and removed, gives the user the option back.
#include <gtest/gtest.h>

#include <string>

#include "engine/options.h"
#include "engine/policies.h"
#include "support/registry_values.h"
#include "support/sandbox.h"
#include "support/ui_driver.h"
#include "test_form.h"
#include "ui/main_window.h"
#include "ui/settings_window.h"

namespace quillfence::test {
namespace {

std::string Dword(DWORD value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

bool Ticked(HWND box) {
  return ::SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

TEST(OrganizationPolicyUi, ManagedOptionsAreGreyedAndStopIsNotOffered) {
  RegistrySandbox sandbox;
  WriteWatchOption("WatchExtensions", true);
  SetRawValue(HKEY_LOCAL_MACHINE, kPolicyKey, "WatchExtensions", REG_DWORD, Dword(0));
  SetRawValue(HKEY_LOCAL_MACHINE, kPolicyKey, "AllowStopProtection", REG_DWORD, Dword(0));
  TestForm form;
  form.Load();
  EXPECT_FALSE(::IsWindowEnabled(form.Control(kForm1Toggle)));
  EXPECT_FALSE(form.protection().engine().watchGroup(PlaceGroup::kExtensions));
  ClickControl(form.Control(kForm1Settings));
  SettingsWindow* dialog = form.settingsWindow();
  ASSERT_NE(dialog, nullptr);
  HWND extensions = ::GetDlgItem(dialog->hwnd(), kSettingsExtensions);
  EXPECT_FALSE(::IsWindowEnabled(extensions));
  EXPECT_FALSE(Ticked(extensions));
  EXPECT_EQ(WindowText(extensions), std::string("Watch extensions") + kSetByOrganization);
  HWND network = ::GetDlgItem(dialog->hwnd(), kSettingsNetwork);
  EXPECT_TRUE(::IsWindowEnabled(network));
  EXPECT_EQ(WindowText(network), "Watch proxy, certificates and hosts");
  // Saved, the user's own choice stays as it was.
  ClickControl(::GetDlgItem(dialog->hwnd(), kSettingsSave));
  EXPECT_TRUE(ReadWatchOption("WatchExtensions"));

  // The policy removed while the guard runs: the group and the button are the user's
  // again at once, without waiting for a tick.
  ::RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kPolicyKey, "WatchExtensions");
  ::RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kPolicyKey, "AllowStopProtection");
  EXPECT_TRUE(PumpUntil(
      [&] { return form.protection().engine().watchGroup(PlaceGroup::kExtensions); }, 2000));
  EXPECT_TRUE(::IsWindowEnabled(form.Control(kForm1Toggle)));
  ClickControl(form.Control(kForm1Settings));
  dialog = form.settingsWindow();
  ASSERT_NE(dialog, nullptr);
  extensions = ::GetDlgItem(dialog->hwnd(), kSettingsExtensions);
  EXPECT_TRUE(::IsWindowEnabled(extensions));
  EXPECT_TRUE(Ticked(extensions));
  EXPECT_EQ(WindowText(extensions), "Watch extensions");
}

}  // namespace
}  // namespace quillfence::test
