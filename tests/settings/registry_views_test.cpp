// The key enumerator and the settings store reach either view of the machine's SOFTWARE
// key, and nothing they do in one view touches the other.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "settings/cRegistry.h"
#include "settings/modRegistry.h"
#include "support/sandbox.h"

namespace quillfence {
namespace {

using namespace std::string_literals;
using test::CreateKey;
using test::KeyExists;
using test::SetRawValue;

// The predefined HKEY_LOCAL_MACHINE handle as a signed 32-bit number, the form in which List
// passes it to cRegistry::ClassKey.
constexpr std::int32_t kHklm = -2147483646;  // 0x80000002
const std::string kBho =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
// Ends in a backslash so a class id and its subkey can be appended directly, as progId and only32
// are built.
const std::string kClasses = "SOFTWARE\\Classes\\CLSID\\";

class RegistryViews : public ::testing::Test {
 protected:
  // Points a fresh cRegistry at the kBho key under HKLM in the given view and lists its subkeys;
  // count starts at -1 so an enumeration that never sets it fails the count check.
  std::vector<std::string> List(RegistryView view) {
    cRegistry registry;
    registry.ClassKey(kHklm);
    registry.SectionKey(kBho);
    registry.View(view);
    std::vector<std::string> names;
    std::int32_t count = -1;
    EXPECT_TRUE(registry.EnumerateSections(names, count));
    EXPECT_EQ(count, static_cast<std::int32_t>(names.size()));
    return names;
  }
  test::RegistrySandbox sandbox_;
};

// {A64} exists only in the 64-bit view, {B32} only in the 32-bit view and {CBOTH} in both, so each
// view's listing differs from the other's by one name.
TEST_F(RegistryViews, EachViewListsItsOwnSubkeys) {
  CreateKey(HKEY_LOCAL_MACHINE, kBho + "\\{A64}", KEY_WOW64_64KEY);
  CreateKey(HKEY_LOCAL_MACHINE, kBho + "\\{B32}", KEY_WOW64_32KEY);
  CreateKey(HKEY_LOCAL_MACHINE, kBho + "\\{CBOTH}", KEY_WOW64_64KEY);
  CreateKey(HKEY_LOCAL_MACHINE, kBho + "\\{CBOTH}", KEY_WOW64_32KEY);

  struct Case {
    RegistryView view;
    std::vector<std::string> names;
  } cases[] = {
      /* 0 */ {RegistryView::k64Bit, {"{A64}", "{CBOTH}"}},
      /* 1 */ {RegistryView::k32Bit, {"{B32}", "{CBOTH}"}},
      /* 2 */ {RegistryView::kDefault, {"{A64}", "{CBOTH}"}},  // this build is 64-bit
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(List(cases[i].view), cases[i].names) << "case " << i;
  }
}

// Each read returns the value of the view asked for, and with no view it matches the 64-bit one;
// only32, made only in the 32-bit view, gives the fallback "n/a" when read in the 64-bit view.
TEST_F(RegistryViews, SettingsAreReadAndWrittenInTheGivenView) {
  const std::string progId = kClasses + "{CBOTH}\\ProgID";
  SetRawValue(HKEY_LOCAL_MACHINE, progId, "", REG_SZ, "Helper.64\0"s, KEY_WOW64_64KEY);
  SetRawValue(HKEY_LOCAL_MACHINE, progId, "", REG_SZ, "Helper.32\0"s, KEY_WOW64_32KEY);
  EXPECT_EQ(ReadText("HKLM", progId, "", "n/a", RegistryView::k64Bit), "Helper.64");
  EXPECT_EQ(ReadText("HKLM", progId, "", "n/a", RegistryView::k32Bit), "Helper.32");
  EXPECT_EQ(ReadText("HKLM", progId, "", "n/a"), "Helper.64");
  const std::string only32 = kClasses + "{B32}\\InProcServer32";
  SetRawValue(HKEY_LOCAL_MACHINE, only32, "", REG_SZ, "C:\\x86\\b.dll\0"s, KEY_WOW64_32KEY);
  EXPECT_EQ(ReadText("HKLM", only32, "", "n/a", RegistryView::k64Bit), "n/a");
  EXPECT_EQ(ReadText("HKLM", only32, "", "n/a", RegistryView::k32Bit), "C:\\x86\\b.dll");

  // A write in the 32-bit view creates the key there, and the 64-bit view must not gain it.
  EXPECT_EQ(
      WriteSetting("HKLM", "SOFTWARE\\Written", "v", "S", "thirty-two"s, RegistryView::k32Bit), 0);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Written", KEY_WOW64_32KEY));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Written", KEY_WOW64_64KEY));
}

TEST_F(RegistryViews, DeleteRemovesTheRegistrationFromOneViewOnly) {
  struct Case {
    RegistryView view;
    REGSAM gone;
    REGSAM kept;
  } cases[] = {
      /* 0 */ {RegistryView::k32Bit, KEY_WOW64_32KEY, KEY_WOW64_64KEY},
      /* 1 */ {RegistryView::k64Bit, KEY_WOW64_64KEY, KEY_WOW64_32KEY},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Each case uses its own class id, {C0} then {C1}, so the second case does not meet keys left
    // by the first.
    const std::string clsid = "{C" + std::to_string(i) + "}";
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      // A registration with a subkey of its own goes as a whole.
      CreateKey(HKEY_LOCAL_MACHINE, kBho + "\\" + clsid + "\\Settings", view);
    }
    // The whole key, its Settings subkey included, must go from the asked view while the other
    // view's copy keeps its subkey.
    EXPECT_EQ(DeleteRegKey("HKLM", kBho, clsid, cases[i].view), 0) << "case " << i;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kBho + "\\" + clsid, cases[i].gone)) << "case " << i;
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kBho + "\\" + clsid + "\\Settings", cases[i].kept))
        << "case " << i;
  }
  // Missing in the view asked for: nothing to do, and the other view is left alone.
  CreateKey(HKEY_LOCAL_MACHINE, kBho + "\\{A64}", KEY_WOW64_64KEY);
  // {A64} was made only in the 64-bit view, so the 32-bit delete finds nothing and still returns
  // 0.
  EXPECT_EQ(DeleteRegKey("HKLM", kBho, "{A64}", RegistryView::k32Bit), 0);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kBho + "\\{A64}", KEY_WOW64_64KEY));
}

}  // namespace
}  // namespace quillfence
