// The browser policies through the whole engine: the scripted host answers, the real
// (sandboxed) registry holds the policies and the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

#include "database_files.h"
#include "places/watched_places.h"
#include "engine/options.h"
#include "engine/record_names.h"
#include "engine_fixture.h"
#include "settings/registry_key.h"
#include "support/place_rows.h"
#include "win/text.h"
#include "win/unique.h"
#include "win/error_words.h"

namespace quillfence::test {
namespace {

constexpr char kId[] = "abcdefghijklmnopabcdefghijklmnop";
constexpr char kUpdateUrl[] = "https://update.example/crx";
const std::string kEdge = "SOFTWARE\\Policies\\Microsoft\\Edge";
const std::string kChrome = "SOFTWARE\\Policies\\Google\\Chrome";

HKEY HiveKey(RegistryRoot hive) {
  return hive == RegistryRoot::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

std::string ForcedJson(const std::string& id) {
  return "{\"" + id + "\": {\"installation_mode\": \"force_installed\", \"update_url\": \"" +
         kUpdateUrl + "\"}}";
}

// Lets everyone read a key and nobody change it, as a standard user meets HKLM.
class ReadOnlyKey {
 public:
  ReadOnlyKey(HKEY root, const std::string& path) {
    CreateKey(root, path);
    EXPECT_EQ(::RegOpenKeyExA(root, path.c_str(), 0, WRITE_DAC, key_.put()), ERROR_SUCCESS) << path;
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    alignas(ACL) BYTE buffer[256];
    ACL* acl = reinterpret_cast<ACL*>(buffer);
    ::InitializeAcl(acl, sizeof buffer, ACL_REVISION);
    ::AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, everyone);
    SetDacl(acl);
    ::FreeSid(everyone);
  }
  ~ReadOnlyKey() { SetDacl(nullptr); }
  ReadOnlyKey(const ReadOnlyKey&) = delete;
  ReadOnlyKey& operator=(const ReadOnlyKey&) = delete;

 private:
  void SetDacl(ACL* acl) {
    SECURITY_DESCRIPTOR sd;
    ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
    EXPECT_EQ(::RegSetKeySecurity(key_.get(), DACL_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
  }
  UniqueHkey key_;
};

class PolicyWatchTest : public EngineTest {
 protected:
  // A fresh registry, host and engine, as a new program run on a new machine.
  void Restart() {
    engine.reset();
    sandbox.reset();
    sandbox = std::make_unique<RegistrySandbox>();
    Reset();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(),
                                      WatchedPlaces());
  }
  // The same machine, a new program run.
  void Rerun() {
    engine.reset();
    Reset();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(),
                                      WatchedPlaces());
  }
  void Reset() {
    host.answers.clear();
    host.pageQuestions.clear();
    host.bhoQuestions.clear();
    host.log.clear();
    host.successes.clear();
  }

  static void SetText(const WatchedPlace& place, const std::string& name, const std::string& text) {
    SetRawValue(HiveKey(RootOf(place)), KeyOf(place), name, REG_SZ, text + std::string(1, '\0'));
  }
  static void SetNumber(const WatchedPlace& place, DWORD number) {
    SetRawValue(HiveKey(RootOf(place)), KeyOf(place), ValueOf(place), REG_DWORD,
                std::string(reinterpret_cast<const char*>(&number), sizeof number));
  }
  // A value row set to text: DWORD rows take the text as a number.
  static void SetValue(const WatchedPlace& place, const std::string& text) {
    if (KindOf(place) == PlaceKind::kNumber) {
      SetNumber(place, static_cast<DWORD>(std::stoul(text)));
    } else {
      SetText(place, ValueOf(place), text);
    }
  }
  // The value as text with its registry type, or "(missing)".
  static std::string Get(const WatchedPlace& place, const std::string& name) {
    DWORD type = 0;
    std::string bytes;
    if (!GetRawValue(HiveKey(RootOf(place)), KeyOf(place), name, &type, &bytes)) return "(missing)";
    if (type == REG_DWORD && bytes.size() == 4) {
      DWORD number;
      std::memcpy(&number, bytes.data(), 4);
      return "dword:" + std::to_string(number);
    }
    if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return bytes;
  }
  static void Delete(const WatchedPlace& place, const std::string& name) {
    UniqueHkey key;
    ASSERT_EQ(
        ::RegOpenKeyExA(HiveKey(RootOf(place)), KeyOf(place).c_str(), 0, KEY_SET_VALUE, key.put()),
        0);
    ::RegDeleteValueA(key.get(), name.c_str());
  }
  // List items numbered from `first`, written through one opening of the key, as a
  // program that writes thousands of them does.
  static void SetItems(const WatchedPlace& place, std::size_t first,
                       const std::vector<std::string>& texts) {
    UniqueHkey key;
    ASSERT_EQ(::RegCreateKeyExA(HiveKey(RootOf(place)), KeyOf(place).c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
              0);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string name = std::to_string(first + i);
      ASSERT_EQ(::RegSetValueExA(key.get(), name.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(texts[i].c_str()),
                                 static_cast<DWORD>(texts[i].size() + 1)),
                0);
    }
  }
  // The texts of a list's items, sorted.
  static std::vector<std::string> Items(const WatchedPlace& place) {
    std::vector<std::string> texts;
    std::vector<NamedValue> values;
    ListValues(RegistryOf(place).key(), values);
    for (const NamedValue& value : values) texts.push_back(value.text);
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  // "http://<prefix><i>/" for i from 0.
  static std::vector<std::string> Pages(const char* prefix, std::size_t count) {
    std::vector<std::string> pages;
    for (std::size_t i = 0; i < count; ++i) {
      pages.push_back("http://" + std::string(prefix) + std::to_string(i) + "/");
    }
    return pages;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
  }
};

// Each value of each browser, in HKCU and in HKLM: one question when it is set; YES puts
// back the old value or deletes a value that was not there; NO keeps it, also in the
// record, and the next check is silent.
TEST_F(PolicyWatchTest, EveryValueIsAskedAboutRestoredRemovedOrKept) {
  const auto& table = WatchedPlaces();
  int rows = 0;
  for (std::size_t row = 0; row < table.size(); ++row) {
    const WatchedPlace& place = table[row];
    if (place.group != PlaceGroup::kBrowserPolicy || IsList(place)) continue;
    ++rows;
    SCOPED_TRACE("row " + std::to_string(row) + ": " + KeyOf(place) + " " + ValueOf(place));
    std::string oldValue = "http://old.example/";
    std::string newValue = "http://new.example/";
    std::string shownNew = newValue;
    std::string expectOld = oldValue;
    if (KindOf(place) == PlaceKind::kNumber) {
      oldValue = "1";
      newValue = "4";
      shownNew = "4";
      expectOld = "dword:1";
    } else if (KindOf(place) == PlaceKind::kExtensionSettings) {
      oldValue = "{}";
      newValue = ForcedJson(kId);
      shownNew = std::string("forces ") + kId + " (update URL: " + kUpdateUrl + ")";
      expectOld = "{}";
    }

    for (bool existed : {true, false}) {
      SCOPED_TRACE(existed ? "value existed" : "value was new");
      Restart();
      if (existed) SetValue(place, oldValue);
      engine->StartupCheck();
      ASSERT_TRUE(host.pageQuestions.empty());

      SetValue(place, newValue);
      host.answers = {kYes};
      engine->CheckSettings();
      ASSERT_EQ(host.pageQuestions.size(), 1u);
      const PageQuestion& q = host.pageQuestions[0];
      EXPECT_EQ(q.place, &place);
      EXPECT_EQ(q.oldValue, existed ? oldValue : kNone);
      EXPECT_EQ(q.newValue, shownNew);
      EXPECT_EQ(q.spywareLine, "");
      EXPECT_EQ(Get(place, ValueOf(place)), existed ? expectOld : "(missing)");
      ASSERT_EQ(host.log.size(), 1u);
      EXPECT_EQ(host.log[0], existed ? place.logRestore : place.logRemove);
      ASSERT_EQ(host.successes.size(), 1u);
      EXPECT_EQ(host.successes[0], existed ? place.successRestore + oldValue + ")"
                                           : place.successRemove + newValue + ")");
      engine->CheckSettings();
      EXPECT_EQ(host.pageQuestions.size(), 1u) << "asked again after the undo";

      SetValue(place, newValue);
      host.answers = {kNo};
      engine->CheckSettings();
      ASSERT_EQ(host.pageQuestions.size(), 2u);
      EXPECT_EQ(host.log.back(), place.logKeep);
      EXPECT_EQ(engine->PlaceBaseline(row).text, newValue);
      engine->CheckSettings();
      EXPECT_EQ(host.pageQuestions.size(), 2u) << "asked again after NO";
      // The record holds the kept value: a new run asks nothing.
      Rerun();
      engine->StartupCheck();
      EXPECT_TRUE(host.pageQuestions.empty());
      EXPECT_TRUE(host.log.empty());
    }
  }
  EXPECT_GT(rows, 0);
}

// Items added to a list and removed from it, for every list of every browser in both
// hives.
TEST_F(PolicyWatchTest, ListItemsAddedAndRemoved) {
  const auto& table = WatchedPlaces();
  for (std::size_t row = 0; row < table.size(); ++row) {
    const WatchedPlace& place = table[row];
    if (place.group != PlaceGroup::kBrowserPolicy || !IsList(place)) continue;
    SCOPED_TRACE("row " + std::to_string(row) + ": " + KeyOf(place));
    const bool extensions = KindOf(place) == PlaceKind::kExtensionList;
    const bool firefox = KeyOf(place).find("Mozilla") != std::string::npos;
    const std::string kept = extensions && !firefox ? std::string(32, 'k') : "http://kept.example/";
    const std::string item =
        extensions && !firefox ? std::string(kId) + ";" + kUpdateUrl : "https://added.example/x";
    const std::string shown = !extensions ? item
                              : firefox   ? "install URL: " + item
                                          : std::string(kId) + " (update URL: " + kUpdateUrl + ")";
    Restart();
    SetText(place, "1", kept);
    engine->StartupCheck();

    // Added: YES deletes it.
    SetText(place, "2", item);
    host.answers = {kYes};
    engine->CheckSettings();
    ASSERT_EQ(host.pageQuestions.size(), 1u);
    EXPECT_EQ(host.pageQuestions[0].oldValue, kNone);
    EXPECT_EQ(host.pageQuestions[0].newValue, shown);
    EXPECT_EQ(Get(place, "2"), "(missing)");
    EXPECT_EQ(Get(place, "1"), kept);
    EXPECT_EQ(host.log.back(), place.logRemove);

    // Added again: NO keeps it.
    SetText(place, "2", item);
    host.answers = {kNo};
    engine->CheckSettings();
    ASSERT_EQ(host.pageQuestions.size(), 2u);
    EXPECT_EQ(Get(place, "2"), item);
    EXPECT_EQ(host.log.back(), place.logKeep);
    engine->CheckSettings();
    EXPECT_EQ(host.pageQuestions.size(), 2u);

    // Removed: YES puts it back under its number.
    Delete(place, "2");
    host.answers = {kYes};
    engine->CheckSettings();
    ASSERT_EQ(host.pageQuestions.size(), 3u);
    EXPECT_EQ(host.pageQuestions[2].oldValue, item);
    EXPECT_EQ(host.pageQuestions[2].newValue, kNone);
    EXPECT_EQ(Get(place, "2"), item);
    EXPECT_EQ(host.log.back(), place.logRestore);

    // Removed again: NO accepts; the next run asks nothing.
    Delete(place, "2");
    host.answers = {kNo};
    engine->CheckSettings();
    ASSERT_EQ(host.pageQuestions.size(), 4u);
    EXPECT_EQ(Get(place, "2"), "(missing)");
    Rerun();
    engine->StartupCheck();
    EXPECT_TRUE(host.pageQuestions.empty());
  }
}

TEST_F(PolicyWatchTest, ListedPolicyPageAndExtensionAreNamed) {
  WriteDatabase(cipher, folder, "homepage.ini", "d", "1",
                {{"http://hijack.example/", "HijackBar"}});
  WriteDatabase(cipher, folder, "extlist.ini", "2026-12-13", "1", {{kId, "CouponCatcher"}});
  Restart();
  engine->StartupCheck();
  EXPECT_EQ(host.dates.back(), std::make_pair(DatabaseKind::kExtension, std::string("2026-12-13")));

  const WatchedPlace& home =
      WatchedPlaces()[Row(RegistryRoot::kLocalMachine, kChrome, "HomepageLocation")];
  SetValue(home, "http://hijack.example/");
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].spywareLine,
            "This new setting has been identified as a part of the spyware: HijackBar.");
  EXPECT_EQ(host.log.back(), home.logSpywareKeep);

  const WatchedPlace& forcelist =
      WatchedPlaces()[Row(RegistryRoot::kCurrentUser, kEdge + "\\ExtensionInstallForcelist", "")];
  SetText(forcelist, "1", std::string(kId) + ";" + kUpdateUrl);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(host.pageQuestions[1].spywareLine,
            "This new setting has been identified as a part of the spyware: CouponCatcher.");
  EXPECT_EQ(host.log.back(), forcelist.logSpywareRemove);

  // Settings text that forces the listed extension among others.
  const WatchedPlace& settings =
      WatchedPlaces()[Row(RegistryRoot::kCurrentUser, kEdge, "ExtensionSettings")];
  const std::string other = "ponmlkjihgfedcbaponmlkjihgfedcba";
  SetValue(settings, "{\"" + other + "\": {\"installation_mode\": \"force_installed\"}, \"" + kId +
                         "\": {\"installation_mode\": \"normal_installed\"}}");
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 3u);
  EXPECT_EQ(host.pageQuestions[2].newValue,
            "forces " + other + " (no update URL), " + kId + " (no update URL)");
  EXPECT_EQ(host.pageQuestions[2].spywareLine,
            "This new setting has been identified as a part of the spyware: CouponCatcher.");
  EXPECT_EQ(Get(settings, "ExtensionSettings"), "(missing)");
}

// An ExtensionSettings text that gains a forced extension shows only the one it gains.
TEST_F(PolicyWatchTest, ExtensionSettingsGainingAForcedExtension) {
  const WatchedPlace& place =
      WatchedPlaces()[Row(RegistryRoot::kLocalMachine, kChrome, "ExtensionSettings")];
  const std::string other = "ponmlkjihgfedcbaponmlkjihgfedcba";
  const std::string before = "{\"" + other + "\": {\"installation_mode\": \"force_installed\"}}";
  const std::string after = "{\"" + other + "\": {\"installation_mode\": \"force_installed\"}, \"" +
                            kId + "\": {\"installation_mode\": \"force_installed\", " +
                            "\"update_url\": \"" + kUpdateUrl + "\"}}";
  SetValue(place, before);
  engine->StartupCheck();
  SetValue(place, after);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, before);
  EXPECT_EQ(host.pageQuestions[0].newValue,
            std::string("forces ") + kId + " (update URL: " + kUpdateUrl + ")");
  EXPECT_EQ(Get(place, "ExtensionSettings"), before);

  // Text that is not JSON is still a change, shown as it is.
  SetValue(place, "{ not json");
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(host.pageQuestions[1].newValue, "{ not json");
}

// Without administrator rights the undo fails: the log says why, and the change is asked
// about once, until the value changes again.
TEST_F(PolicyWatchTest, RefusedMachineUndoIsAskedOnce) {
  const WatchedPlace& place =
      WatchedPlaces()[Row(RegistryRoot::kLocalMachine, kEdge, "HomepageLocation")];
  CreateKey(HKEY_LOCAL_MACHINE, kEdge);
  engine->StartupCheck();
  {
    SetValue(place, "http://forced.example/");
    ReadOnlyKey locked(HKEY_LOCAL_MACHINE, kEdge);
    host.answers = {kYes};
    engine->CheckSettings();
    ASSERT_EQ(host.pageQuestions.size(), 1u);
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0],
              place.logRemove + " - FAILED (" + ErrorWords(5) + ") - needs administrator rights");
    EXPECT_TRUE(host.successes.empty());
    EXPECT_EQ(Get(place, "HomepageLocation"), "http://forced.example/");
    for (int tick = 0; tick < 3; ++tick) engine->CheckSettings();
    EXPECT_EQ(host.pageQuestions.size(), 1u) << "asked again about the same change";
  }
  // Changed once more: asked once more; with the rights back, YES removes it.
  SetValue(place, "http://forced-again.example/");
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(host.log.back(), place.logRemove);
  EXPECT_EQ(Get(place, "HomepageLocation"), "(missing)");
}

// A refused undo of a list's changes leaves them alone while the list stays as it is; the
// question named the one item its database lists.
TEST_F(PolicyWatchTest, RefusedListChangesAreNotAskedAgain) {
  const std::string forcelist = kEdge + "\\ExtensionInstallForcelist";
  const WatchedPlace& place = WatchedPlaces()[Row(RegistryRoot::kLocalMachine, forcelist, "")];
  const std::string listed = "ponmlkjihgfedcbaponmlkjihgfedcba";
  WriteDatabase(cipher, folder, "extlist.ini", "d", "1", {{listed, "CouponCatcher"}});
  Restart();
  CreateKey(HKEY_LOCAL_MACHINE, forcelist);
  engine->StartupCheck();
  SetText(place, "1", std::string(kId) + ";" + kUpdateUrl);
  SetText(place, "2", listed + ";" + kUpdateUrl);
  {
    ReadOnlyKey locked(HKEY_LOCAL_MACHINE, forcelist);
    host.answers = {kYes};
    engine->CheckSettings();
    ASSERT_EQ(host.pageQuestions.size(), 1u);
    EXPECT_EQ(host.pageQuestions[0].items.size(), 2u);
    EXPECT_NE(host.pageQuestions[0].spywareLine.find("CouponCatcher"), std::string::npos);
    EXPECT_EQ(host.log, std::vector<std::string>{place.logSpywareRemove + " (2 items) - FAILED (" +
                                                 ErrorWords(5) + ") - needs administrator rights"});
    for (int tick = 0; tick < 3; ++tick) engine->CheckSettings();
    EXPECT_EQ(host.pageQuestions.size(), 1u) << "asked again about refused items";
  }
}

// Every change a pass finds in a list is one question: how many items were added and
// removed, with the first five. YES undoes them all, NO accepts them all; either way the
// next check and the next run ask nothing.
TEST_F(PolicyWatchTest, ListChangesOfAPassAreOneQuestion) {
  const WatchedPlace& place =
      WatchedPlaces()[Row(RegistryRoot::kCurrentUser, kEdge + "\\RestoreOnStartupURLs", "")];
  struct Case {
    std::size_t added, removed;
    bool answer;
    const char* oldShown;
    const char* newShown;
  } cases[] = {
      /* 0 */ {3, 0, kYes, "<none>", "3 added: http://n0/, http://n1/, http://n2/"},
      /* 1 */
      {5000, 0, kNo, "<none>",
       "5,000 added (first 5 shown): http://n0/, http://n1/, http://n2/, http://n3/, http://n4/"},
      /* 2 */
      {5000, 0, kYes, "<none>",
       "5,000 added (first 5 shown): http://n0/, http://n1/, http://n2/, http://n3/, http://n4/"},
      /* 3 */ {2, 2, kYes, "2 removed: http://o0/, http://o1/", "2 added: http://n0/, http://n1/"},
      /* 4 */ {0, 3, kNo, "3 removed: http://o0/, http://o1/, http://o2/", "<none>"},
  };
  const std::vector<std::string> kept = Pages("k", 3);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Case& c = cases[i];
    const std::vector<std::string> added = Pages("n", c.added);
    const std::vector<std::string> old = Pages("o", c.removed);
    Restart();
    SetItems(place, 1, kept);
    SetItems(place, 1 + kept.size(), old);
    engine->StartupCheck();
    for (std::size_t r = 0; r < c.removed; ++r) Delete(place, std::to_string(1 + kept.size() + r));
    // Numbered so that the registry's order (by name under Wine) is the numbers' order.
    SetItems(place, 1000, added);

    host.answers = {c.answer};
    engine->CheckSettings();
    ASSERT_EQ(host.pageQuestions.size(), 1u);
    EXPECT_EQ(host.pageQuestions[0].place, &place);
    EXPECT_EQ(host.pageQuestions[0].oldValue, c.oldShown);
    EXPECT_EQ(host.pageQuestions[0].newValue, c.newShown);
    EXPECT_EQ(host.pageQuestions[0].items.size(), c.added + c.removed);
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), c.answer ? old.begin() : added.begin(),
                    c.answer ? old.end() : added.end());
    EXPECT_EQ(Items(place), Sorted(expected));
    auto count = [](std::size_t n) {
      return " (" + (n == 5000 ? std::string("5,000") : std::to_string(n)) + " items)";
    };
    std::vector<std::string> log;
    if (!c.answer) log.push_back(place.logKeep + count(c.added + c.removed));
    if (c.answer && c.added) log.push_back(place.logRemove + count(c.added));
    if (c.answer && c.removed) log.push_back(place.logRestore + count(c.removed));
    EXPECT_EQ(host.log, log);
    EXPECT_EQ(host.successes.size(), c.answer ? 1u : 0u);

    engine->CheckSettings();
    EXPECT_EQ(host.pageQuestions.size(), 1u) << "asked again after the answer";
    Rerun();
    engine->StartupCheck();
    EXPECT_TRUE(host.pageQuestions.empty()) << "the record does not hold the answer";
  }
}

// Thousands of items forced while the guard was not running are one question per list at
// start-up, so the main window comes after a handful of questions.
TEST_F(PolicyWatchTest, AFloodWhileNotRunningIsOneQuestionPerListAtStartUp) {
  const WatchedPlace& pages =
      WatchedPlaces()[Row(RegistryRoot::kCurrentUser, kEdge + "\\RestoreOnStartupURLs", "")];
  const WatchedPlace& forced =
      WatchedPlaces()[Row(RegistryRoot::kCurrentUser, kChrome + "\\ExtensionInstallForcelist", "")];
  engine->StartupCheck();
  SetItems(pages, 1, Pages("n", 5000));
  std::vector<std::string> extensions;
  for (int i = 0; i < 5000; ++i) {
    extensions.push_back(std::string(28, 'a') + std::to_string(1000 + i) + ";" + kUpdateUrl);
  }
  SetItems(forced, 1, extensions);
  Rerun();
  host.answers = {kNo, kYes};
  engine->StartupCheck();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(host.pageQuestions[0].place, &pages);
  EXPECT_EQ(host.pageQuestions[1].place, &forced);
  EXPECT_TRUE(host.pageQuestions[1].newValue.starts_with(
      std::string("5,000 added (first 5 shown): ") + std::string(28, 'a') +
      "1000 (update URL: " + kUpdateUrl + "), "))
      << host.pageQuestions[1].newValue;
  EXPECT_EQ(host.mainWindowShown, 1);
  EXPECT_EQ(Items(pages).size(), 5000u);
  EXPECT_TRUE(Items(forced).empty());
}

// An item that another program renumbers, deletes or puts back while its question is open
// is undone by its text, and the log says what the undo did.
TEST_F(PolicyWatchTest, UndoGoesByTheItemsTextWhereverItStands) {
  const WatchedPlace& place =
      WatchedPlaces()[Row(RegistryRoot::kCurrentUser, kEdge + "\\RestoreOnStartupURLs", "")];
  const std::string kept = "http://kept.example/";
  const std::string item = "http://item.example/";
  struct Case {
    bool itemAdded;  // else the item is removed from the accepted list
    std::function<void()> whileAsked;
    std::vector<std::string> after;
    std::string log;
    bool notice;
  } cases[] = {
      /* 0 */
      {true,
       [&] {
         Delete(place, "2");
         SetText(place, "7", item);
       },
       {kept},
       place.logRemove,
       true},
      /* 1 */
      {true, [&] { Delete(place, "2"); }, {kept}, place.logRemove + kNothingToUndoSuffix, false},
      /* 2 */
      {false, [&] { SetText(place, "9", item); }, Sorted({kept, item}),
       place.logRestore + kNothingToUndoSuffix, false},
      /* 3 */
      {false, [&] { SetText(place, "2", "http://other.example/"); },
       Sorted({kept, item, "http://other.example/"}), place.logRestore, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Case& c = cases[i];
    Restart();
    SetText(place, "1", kept);
    if (!c.itemAdded) SetText(place, "2", item);
    engine->StartupCheck();
    if (c.itemAdded) {
      SetText(place, "2", item);
    } else {
      Delete(place, "2");
    }
    host.whileAsking = c.whileAsked;
    host.answers = {kYes};
    engine->CheckSettings();
    host.whileAsking = nullptr;
    ASSERT_EQ(host.pageQuestions.size(), 1u);
    EXPECT_EQ(Items(place), c.after);
    EXPECT_EQ(host.log, std::vector<std::string>{c.log});
    EXPECT_EQ(host.successes.size(), c.notice ? 1u : 0u);
    // Case 3 adds an item of its own while the question is open: that one is asked next.
    host.answers = {kNo};
    engine->CheckSettings();
    EXPECT_EQ(host.pageQuestions.size(), i == 3 ? 2u : 1u) << "the undo left the item behind";
  }
}

// "Watch browser policies" turned off and on while a question about a policy is open: the
// baselines are taken once that check is over, after the answer, so the item is in the
// baseline once and nothing is asked about it again or written back twice.
TEST_F(PolicyWatchTest, BaselinesAreNotTakenAgainUnderAnOpenQuestion) {
  const std::size_t row = Row(RegistryRoot::kCurrentUser, kEdge + "\\RestoreOnStartupURLs", "");
  const WatchedPlace& place = WatchedPlaces()[row];
  const WatchedPlace& home =
      WatchedPlaces()[Row(RegistryRoot::kCurrentUser, kChrome, "HomepageLocation")];
  const std::string kept = "http://kept.example/";
  const std::string item = "http://item.example/";
  for (bool answer : {kNo, kYes}) {
    SCOPED_TRACE(answer ? "YES" : "NO");
    Restart();
    SetText(place, "1", kept);
    engine->StartupCheck();
    SetText(place, "2", item);
    // A later row changed in the same pass: while the option is off it is not asked
    // about, and once on again it is the baseline.
    SetValue(home, "http://managed.example/");
    host.whileAsking = [&] {
      engine->SetWatchPolicies(false);
      engine->SetWatchPolicies(true);
    };
    host.answers = {answer};
    engine->CheckSettings();
    host.whileAsking = nullptr;
    ASSERT_EQ(host.pageQuestions.size(), 1u);
    EXPECT_TRUE(engine->watchPolicies());
    for (int tick = 0; tick < 2; ++tick) engine->CheckSettings();
    EXPECT_EQ(host.pageQuestions.size(), 1u) << "a question about the baseline taken mid-answer";
    const std::vector<std::string> expected =
        answer ? std::vector<std::string>{kept} : Sorted({kept, item});
    EXPECT_EQ(Items(place), expected);
    std::vector<std::string> baseline;
    for (const NamedValue& value : engine->PlaceBaseline(row).items) baseline.push_back(value.text);
    EXPECT_EQ(Sorted(baseline), expected);
    Rerun();
    engine->StartupCheck();
    EXPECT_TRUE(host.pageQuestions.empty());
  }
}

// With a long accepted list an idle check does not read the list again while its key has
// not been written; a change is still found at the next check, also one made right after
// a read.
TEST_F(PolicyWatchTest, ALongAcceptedListIdlesLikeAShortOne) {
  const WatchedPlace& place =
      WatchedPlaces()[Row(RegistryRoot::kCurrentUser, kEdge + "\\RestoreOnStartupURLs", "")];
  auto bestTickMs = [&] {
    double best = 1e9;
    for (int i = 0; i < 9; ++i) {
      auto start = std::chrono::steady_clock::now();
      engine->CheckSettings();
      best = std::min(
          best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
    }
    return best;
  };
  SetItems(place, 1, Pages("k", 2));
  engine->StartupCheck();
  ::Sleep(1100);  // a key's stamp tells once it has not been written for a second
  const double shortMs = bestTickMs();
  SetItems(place, 3, Pages("n", 5000));
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  ::Sleep(1100);
  const double longMs = bestTickMs();
  std::printf("[ figures  ] best idle check: %.2f ms with 2 accepted items, %.2f ms with 5,002\n",
              shortMs, longMs);
  EXPECT_LT(longMs, 2 * shortMs + 1.0) << "the long list is read at every check";
  EXPECT_EQ(host.pageQuestions.size(), 1u);

  // Changed right after the idle checks, and again right after the check that found it.
  for (const char* text : {"http://x0/", "http://x1/"}) {
    SetText(place, "1", text);
    host.answers = {kNo};
    engine->CheckSettings();
    EXPECT_EQ(host.pageQuestions.back().newValue, std::string("1 added: ") + text);
  }
  EXPECT_EQ(host.pageQuestions.size(), 3u);
}

// A record of an earlier build has no policies: their present state becomes the
// baseline without a question, the log says so, and from then on they are compared.
TEST_F(PolicyWatchTest, EarlierBuildsRecordTakesThePresentPolicies) {
  const WatchedPlace& place =
      WatchedPlaces()[Row(RegistryRoot::kCurrentUser, kChrome, "HomepageLocation")];
  SetUsualPages();
  engine->StartupCheck();
  // What an earlier build leaves: the IE record only.
  UniqueHkey key;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_SET_VALUE, key.put()), 0);
  ::RegDeleteValueA(key.get(), kSavedPoliciesValue);
  for (const WatchedPlace& row : WatchedPlaces()) {
    if (row.group == PlaceGroup::kBrowserPolicy) {
      ::RegDeleteValueA(key.get(), row.recordName.c_str());
    }
  }
  SetValue(place, "http://present.example/");

  Rerun();
  engine->StartupCheck();
  EXPECT_TRUE(host.pageQuestions.empty());
  EXPECT_EQ(host.log, std::vector<std::string>{kLogPlacesBaseline});
  EXPECT_EQ(
      engine->PlaceBaseline(Row(RegistryRoot::kCurrentUser, kChrome, "HomepageLocation")).text,
      "http://present.example/");

  // Saved now: a change while the guard was not running is asked about at the next start.
  SetValue(place, "http://later.example/");
  Rerun();
  host.answers = {kYes};
  engine->StartupCheck();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, "http://present.example/");
  EXPECT_EQ(host.pageQuestions[0].newValue, "http://later.example/");
  EXPECT_EQ(Get(place, "HomepageLocation"), "http://present.example/");
  EXPECT_EQ(host.log, std::vector<std::string>{place.logRestore});
}

// A policy's text in any script is kept exactly: shown, stored in the record, read back
// by the next run without a question, and put back as the same UTF-16 by YES, whatever
// the code page of the run.
TEST_F(PolicyWatchTest, PolicyTextsKeepEveryCharacterThroughTheRecord) {
  const std::size_t row = Row(RegistryRoot::kCurrentUser, kEdge, "HomepageLocation");
  const WatchedPlace& place = WatchedPlaces()[row];
  const std::wstring accepted = L"http://\x4F8B\x3048.\x30C6\x30B9\x30C8/caf\x00E9\xD83D\xDE00";
  const std::wstring later = L"http://\x043F\x0440\x0438\x043C\x0435\x0440.\x0440\x0444/";
  engine->StartupCheck();
  SetTextValue(HKEY_CURRENT_USER, KeyOf(place), ValueOf(place), accepted);
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].newValue, Narrow(accepted));
  std::optional<PlaceState> stored = engine->ReadStoredRecord().rows[row];
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->text, Narrow(accepted));

  SetTextValue(HKEY_CURRENT_USER, KeyOf(place), ValueOf(place), later);
  Rerun();
  host.answers = {kYes};
  engine->StartupCheck();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, Narrow(accepted));
  EXPECT_EQ(host.pageQuestions[0].newValue, Narrow(later));
  EXPECT_TRUE(GetTextValue(HKEY_CURRENT_USER, KeyOf(place), ValueOf(place)) == accepted);
  Rerun();
  engine->StartupCheck();
  EXPECT_TRUE(host.pageQuestions.empty());
}

// With the option off no policy is watched; turned on, the present policies become the
// baseline, and changes after that are asked about.
TEST_F(PolicyWatchTest, OptionOffWatchesNoPolicy) {
  const WatchedPlace& place =
      WatchedPlaces()[Row(RegistryRoot::kLocalMachine, kEdge, "HomepageLocation")];
  const WatchedPlace& list =
      WatchedPlaces()[Row(RegistryRoot::kCurrentUser, kEdge + "\\ExtensionInstallForcelist", "")];
  WriteWatchPolicies(false);
  Rerun();
  EXPECT_FALSE(engine->watchPolicies());
  engine->StartupCheck();
  SetValue(place, "http://managed.example/");
  SetText(list, "1", std::string(kId) + ";" + kUpdateUrl);
  engine->CheckSettings();
  EXPECT_TRUE(host.pageQuestions.empty());
  // Also not at the next start.
  SetValue(place, "http://managed-too.example/");
  Rerun();
  engine->StartupCheck();
  engine->CheckSettings();
  EXPECT_TRUE(host.pageQuestions.empty());
  EXPECT_TRUE(host.log.empty());

  engine->SetWatchPolicies(true);
  EXPECT_TRUE(ReadWatchPolicies());
  engine->CheckSettings();
  EXPECT_TRUE(host.pageQuestions.empty());
  SetValue(place, "http://hijacked.example/");
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(Get(place, "HomepageLocation"), "http://managed-too.example/");

  engine->SetWatchPolicies(false);
  EXPECT_FALSE(ReadWatchPolicies());
  SetValue(place, "http://managed-again.example/");
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 1u);
}

}  // namespace
}  // namespace quillfence::test
