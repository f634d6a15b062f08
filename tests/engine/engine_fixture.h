#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/place_rows.h"
#include "build_settings.h"
#include "places/watched_places.h"
#include "cipher/clsCryptAPI2.h"
#include "engine/engine.h"
#include "engine/names.h"
#include "settings/browser_actions.h"
#include "support/registry_values.h"
#include "support/sandbox.h"
#include "support/trace.h"
#include "support/scripted_host.h"
#include "win/text.h"

namespace quillfence::test {

inline constexpr bool kYes = true;
inline constexpr bool kNo = false;

// A started cipher (acquired before the registry is redirected), a sandboxed registry
// and an engine wired to a scripted host.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() { cipher.SessionStart(); }

  void SetUp() override {
    sandbox = std::make_unique<RegistrySandbox>();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(),
                                      WatchedPlaces());
  }
  // A test that records the browsers an undo would start (SetBrowserStartHook) leaves the
  // real start to the next one.
  void TearDown() override {
    SetBrowserStartHook({});
    engine.reset();
    sandbox.reset();
  }

  void SetPage(Page page, const std::string& value) { SetPageValue(page, value); }
  // The three pages at their usual test values.
  void SetUsualPages() {
    SetPage(Page::kSearch, "http://search.example/");
    SetPage(Page::kDefault, "http://default.example/");
    SetPage(Page::kStart, "http://home.example/");
  }
  // Helpers that check name the caller's line when they fail.
  void DeletePage(Page page, test::Where where = test::Where::current()) {
    test::CallerTrace trace(where, "DeletePage");
    HKEY key;
    ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, kIeMainKey, 0, KEY_SET_VALUE, &key), 0);
    ::RegDeleteValueA(key, PageInfo(page).valueName);
    ::RegCloseKey(key);
  }
  // The page as stored, or "(missing)".
  std::string GetPage(Page page) { return ReadPageValue(page); }

  void AddBho(const std::string& clsid) { CreateKey(HKEY_LOCAL_MACHINE, BhoPath(clsid)); }
  static std::string BhoPath(const std::string& clsid) {
    return std::string(kBhoKey) + "\\" + clsid;
  }
  bool BhoExists(const std::string& clsid) { return KeyExists(HKEY_LOCAL_MACHINE, BhoPath(clsid)); }
  // Deciphered as the engine reads a stored text: UTF-8, or else Windows-1252.
  std::string Decipher(const std::string& text) {
    return Utf8OrWindows1252(cipher.DecryptString(text, build::kDatabasePassword));
  }

  clsCryptAPI2 cipher;
  TempDir folder;
  std::unique_ptr<RegistrySandbox> sandbox;
  ScriptedHost host;
  std::unique_ptr<Engine> engine;
};

}  // namespace quillfence::test
