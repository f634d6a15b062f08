// The Run value behind "Start Quillfence when I log on.", in the registry sandbox.
#include <gtest/gtest.h>

#include <windows.h>

#include "desktop/autostart.h"
#include "support/sandbox.h"

namespace quillfence::test {
namespace {

constexpr char kRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

TEST(StartWithWindows, WritesTheQuotedExeWithoutSplashAndRemovesIt) {
  RegistrySandbox sandbox;
  EXPECT_FALSE(StartsWithWindows());
  EXPECT_TRUE(SetStartWithWindows(false));  // nothing to remove, no Run key yet

  ASSERT_TRUE(SetStartWithWindows(true));
  EXPECT_TRUE(StartsWithWindows());
  wchar_t exe[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring expected = L"\"" + std::wstring(exe, length) + L"\" -NOSPLASH";
  EXPECT_EQ(StartCommand(), expected);
  wchar_t value[1024] = {};
  DWORD bytes = sizeof(value);
  DWORD type = 0;
  ASSERT_EQ(
      ::RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName, RRF_RT_ANY, &type, value, &bytes),
      ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::wstring(value), expected);

  ASSERT_TRUE(SetStartWithWindows(false));
  EXPECT_FALSE(StartsWithWindows());
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kRun));  // the shared key itself stays

  // What is there counts, whoever wrote it.
  SetRawValue(HKEY_CURRENT_USER, kRun, "Quillfence", REG_SZ, std::string("x\0", 2));
  EXPECT_TRUE(StartsWithWindows());
}

}  // namespace
}  // namespace quillfence::test
