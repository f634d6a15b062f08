// Keys kept open between listings and reads: what they give is what opening the key
// afresh would give, also after the key or one of its ancestors has been deleted and
// created again, in either registry view.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "settings/cRegistry.h"
#include "settings/kept_key.h"
#include "settings/modRegistry.h"
#include "support/sandbox.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence {
namespace {

using namespace std::string_literals;
using test::CreateKey;
using test::SetRawValue;

const std::string kExplorer = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer";
const std::string kBho = kExplorer + "\\Browser Helper Objects";

// Deletes `path` with everything below it, in the given view.
void DeleteTree(HKEY root, const std::string& path, REGSAM view) {
  const std::size_t slash = path.find_last_of('\\');
  UniqueHkey parent;
  ASSERT_EQ(::RegOpenKeyExW(root, Widen(path.substr(0, slash)).c_str(), 0, KEY_ALL_ACCESS | view,
                            parent.put()),
            0)
      << path;
  ASSERT_EQ(::RegDeleteTreeW(parent.get(), Widen(path.substr(slash + 1)).c_str()), 0) << path;
}

std::vector<std::string> List(cRegistry& registry) {
  std::vector<std::string> names;
  std::int32_t count = -1;
  EXPECT_TRUE(registry.EnumerateSections(names, count));
  EXPECT_EQ(count, static_cast<std::int32_t>(names.size()));
  return names;
}

struct ViewCase {
  RegistryView view;
  REGSAM access;
} const kViews[] = {
    /* 0 */ {RegistryView::k64Bit, KEY_WOW64_64KEY},
    /* 1 */ {RegistryView::k32Bit, KEY_WOW64_32KEY},
};

TEST(KeptKey, ListingFollowsTheKeyThroughDeletionAndCreation) {
  for (std::size_t i = 0; i < std::size(kViews); ++i) {
    test::RegistrySandbox sandbox;
    const REGSAM view = kViews[i].access;
    cRegistry registry;
    registry.ClassKey(static_cast<std::int32_t>(0x80000002u));
    registry.SectionKey(kBho);
    registry.View(kViews[i].view);
    // Missing with its parent, then created from the root in one call.
    EXPECT_TRUE(List(registry).empty()) << "case " << i;
    CreateKey(HKEY_LOCAL_MACHINE, kBho + "\\{A}", view);
    EXPECT_EQ(List(registry), std::vector<std::string>{"{A}"}) << "case " << i;
    // The key itself deleted, then created again with another subkey.
    DeleteTree(HKEY_LOCAL_MACHINE, kBho, view);
    EXPECT_TRUE(List(registry).empty()) << "case " << i;
    CreateKey(HKEY_LOCAL_MACHINE, kBho + "\\{B}", view);
    EXPECT_EQ(List(registry), std::vector<std::string>{"{B}"}) << "case " << i;
    // Deleted and created again between two listings.
    DeleteTree(HKEY_LOCAL_MACHINE, kBho, view);
    CreateKey(HKEY_LOCAL_MACHINE, kBho + "\\{C}", view);
    EXPECT_EQ(List(registry), std::vector<std::string>{"{C}"}) << "case " << i;
    // An ancestor deleted while the key is missing (the kept ancestor goes with it), then
    // the whole branch created again.
    DeleteTree(HKEY_LOCAL_MACHINE, kBho, view);
    EXPECT_TRUE(List(registry).empty()) << "case " << i;
    DeleteTree(HKEY_LOCAL_MACHINE, kExplorer, view);
    EXPECT_TRUE(List(registry).empty()) << "case " << i;
    CreateKey(HKEY_LOCAL_MACHINE, kBho + "\\{D}", view);
    EXPECT_EQ(List(registry), std::vector<std::string>{"{D}"}) << "case " << i;
    // The other view is another key.
    const REGSAM other = kViews[1 - i].access;
    CreateKey(HKEY_LOCAL_MACHINE, kBho + "\\{OTHER}", other);
    EXPECT_EQ(List(registry), std::vector<std::string>{"{D}"}) << "case " << i;
  }
}

TEST(KeptKey, ValuesAreReadAfreshAfterTheKeyIsCreatedAgain) {
  test::RegistrySandbox sandbox;
  const std::string main = "Software\\Microsoft\\Internet Explorer\\Main";
  const char* const names[] = {"Search Page", "Start Page"};
  KeptKey key({RegistryRoot::kCurrentUser, main, RegistryView::kDefault},
              KeptKey::Access::kReadValues);
  std::string texts[2] = {"sentinel", "sentinel"};
  ReadTexts(key, names, 2, "<none>", texts);
  EXPECT_EQ(texts[0], "<none>");
  EXPECT_EQ(texts[1], "<none>");

  SetRawValue(HKEY_CURRENT_USER, main, "Start Page", REG_SZ, "http://one.example/\0"s);
  ReadTexts(key, names, 2, "<none>", texts);
  EXPECT_EQ(texts[0], "<none>");
  EXPECT_EQ(texts[1], "http://one.example/");

  // Deleted: nothing to read, not the values the kept handle once saw.
  DeleteTree(HKEY_CURRENT_USER, main, 0);
  ReadTexts(key, names, 2, "<none>", texts);
  EXPECT_EQ(texts[1], "<none>");
  // Created again, also between two reads.
  SetRawValue(HKEY_CURRENT_USER, main, "Start Page", REG_SZ, "http://two.example/\0"s);
  ReadTexts(key, names, 2, "<none>", texts);
  EXPECT_EQ(texts[1], "http://two.example/");
  DeleteTree(HKEY_CURRENT_USER, main, 0);
  SetRawValue(HKEY_CURRENT_USER, main, "Search Page", REG_SZ, "http://find.example/\0"s);
  ReadTexts(key, names, 2, "<none>", texts);
  EXPECT_EQ(texts[0], "http://find.example/");
  EXPECT_EQ(texts[1], "<none>");
  // An empty text is a text, as when the key is opened afresh.
  SetRawValue(HKEY_CURRENT_USER, main, "Start Page", REG_SZ, "\0"s);
  std::string fresh[2];
  ReadTexts("HKCU", main, names, 2, "<none>", fresh);
  ReadTexts(key, names, 2, "<none>", texts);
  EXPECT_EQ(texts[1], fresh[1]);
}

}  // namespace
}  // namespace quillfence
