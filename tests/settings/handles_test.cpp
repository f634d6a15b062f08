/*
 * Runs a fixed list of registry and INI operations, one after another, each in a try of its own
 * kind: a plain read, a missing value, a value read with a letter that does not fit its type,
 * writes of several kinds, deletions, and section and value listings. All of them work inside one
 * registry sandbox and one temporary folder, set up before the list runs. After each operation the
 * value of test::NextHandle is compared with the one taken before it. Any change fails that case,
 * and the case number comes from the trace.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "settings/cRegistry.h"
#include "settings/modRegistry.h"
#include "settings/registry_key.h"
#include "next_handle.h"
#include "support/sandbox.h"

namespace quillfence {
namespace {

// The shared key for the typed-value operations is "K" under the current user in the default view.
// It is the same key the raw values below are put in.
const RegistryLocation kKey = {RegistryRoot::kCurrentUser, "K", RegistryView::kDefault};
const char* const kNames[] = {"sz", "big"};

TEST(Handles, EveryPathClosesWhatItOpens) {
  using namespace std::string_literals;
  test::RegistrySandbox sandbox;
  test::TempDir dir;
  dir.Write("a.ini", "[s]\nk=v\n");
  test::CreateKey(HKEY_CURRENT_USER, "Probe");
  // The string value is stored with its terminating NUL, as REG_SZ data normally is.
  test::SetRawValue(HKEY_CURRENT_USER, "K", "sz", REG_SZ, "text\0"s);
  // Five binary bytes, which the reads as "B" and "D" in cases 2 and 3 meet.
  test::SetRawValue(HKEY_CURRENT_USER, "K", "big", REG_BINARY, "12345"s);
  test::CreateKey(HKEY_CURRENT_USER, "K\\Sub\\Deep");
  // A subkey whose name is 255 characters long, the registry's limit for one key name, so that
  // listing "K" in case 13 meets it.
  test::CreateKey(HKEY_CURRENT_USER, "K\\" + std::string(255, 'x'));

  auto read = [](const char* name, const char* letter) {
    return [=] {
      SettingValue output;
      ReadSetting("HKCU", "K", name, letter, std::monostate{}, output);
    };
  };
  auto list = [](const char* path) {
    return [=] {
      cRegistry registry;
      // 0x80000001 is the value of HKEY_CURRENT_USER.
      registry.ClassKey(static_cast<std::int32_t>(0x80000001));
      registry.SectionKey(path);
      std::vector<std::string> names;
      std::int32_t count;
      registry.EnumerateSections(names, count);
    };
  };
  const std::function<void()> operations[] = {
      /* 0 */ read("sz", "S"),
      /* 1 */ read("missing", "S"),
      /* 2 */ read("big", "B"),
      /* 3 */ read("big", "D"),
      /* 4 */ read("sz", "X"),
      /* 5 */ [] { WriteSetting("HKCU", "K", "v", "S", "x"s); },
      /* 6 */ [] { WriteSetting("HKCU", "K", "v", "D", std::int32_t{40000}); },
      /* 7 */ [] { WriteSetting("HKCU", "K", "v", "S", std::monostate{}); },
      /* 8 */ [] { WriteSetting("HKCU", "K", "v", "X", "x"s); },
      /* 9 */ [&] { WriteSetting(dir.File("a.ini"), "s", "k", "S", "w"s); },
      /* 10 */ [&] { ResolveRoot(dir.File("*.ini")); },
      /* 11 */ [] { DeleteRegKey("HKCU", "K", "missing"); },
      /* 12 */ [] { DeleteRegKey("HKCU", "K", "Sub"); },
      /* 13 */ list("K"),
      /* 14 */ list("missing"),
      /* 15 */ [] { ReadTexts("HKCU", "K", kNames, 2, "", std::vector<std::string>(2).data()); },
      /* 16 */
      [] {
        WriteTypedValue(kKey, "t", TypedValue{REG_BINARY, "x"});
      },
      /* 17 */ [] { DeleteValue(kKey, "t"); },
      /* 18 */ [] { DeleteKey(kKey, "missing"); },
      /* 19 */
      [] {
        std::vector<NamedValue> values;
        ListValues(kKey, values);
      },
  };
  // Taken once before the loop and moved along after every case, so each operation is judged only
  // by its own change.
  std::uintptr_t before = test::NextHandle();
  for (size_t i = 0; i < std::size(operations); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    operations[i]();
    std::uintptr_t after = test::NextHandle();
    EXPECT_EQ(after, before);
    before = after;  // one leak is reported once
  }
}

}  // namespace
}  // namespace quillfence
