// Extensions through the whole engine, whichever door they come in by: the registry doors
// (external extensions, Firefox's registry add-ons, native messaging hosts) in each hive
// and view, and the extensions the Chromium profiles list, in fixture profiles written
// below sandboxed application data folders. The browsers are never run: a YES that starts
// one records the command line instead.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "database_files.h"
#include "places/chromium_extensions.h"
#include "places/extension_doors.h"
#include "places/extension_rows.h"
#include "places/firefox_extensions.h"
#include "engine_fixture.h"
#include "settings/browser_actions.h"
#include "win/unique.h"
#include "win/error_words.h"

namespace quillfence::test {
namespace {

constexpr char kIdA[] = "aaaabbbbccccddddeeeeffffgggghhhh";
constexpr char kIdB[] = "ppppoooonnnnmmmmllllkkkkjjjjiiii";
constexpr char kIdC[] = "abcdefghijklmnopabcdefghijklmnop";

std::string Sz(const std::string& text) {
  return text + std::string(1, '\0');
}

// Creates a folder and those above it.
void MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('\\', 3);; slash = path.find('\\', slash + 1)) {
    ::CreateDirectoryA(path.substr(0, slash).c_str(), nullptr);
    if (slash == std::string::npos) return;
  }
}

void WriteFile(const std::string& path, const std::string& content) {
  MakeFolders(path.substr(0, path.find_last_of('\\')));
  ASSERT_EQ(ReplaceFileBytes(path, content), 0u) << path;
}

// Lets everyone read a key and nobody change it, as a standard user meets HKLM.
class ReadOnlyKey {
 public:
  ReadOnlyKey(HKEY root, const std::string& path, REGSAM view) {
    CreateKey(root, path, view);
    EXPECT_EQ(::RegOpenKeyExA(root, path.c_str(), 0, WRITE_DAC | view, key_.put()), ERROR_SUCCESS);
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

// A host that also keeps the note each question shows.
class NotingHost : public ScriptedHost {
 public:
  bool Ask(const Question& question) override {
    notes.push_back(question.note);
    return ScriptedHost::Ask(question);
  }
  std::vector<std::string> notes;
};

class ExtensionPlacesTest : public EngineTest {
 protected:
  ExtensionPlacesTest() : roots{local.path(), roaming.path()} {
    for (const WatchedPlace& place : WatchedPlaces()) {
      if (place.group != PlaceGroup::kExtensions) table.push_back(place);
    }
    for (WatchedPlace& place : ExtensionRows(roots)) table.push_back(std::move(place));
  }
  void SetUp() override {
    EngineTest::SetUp();
    SetBrowserStartHook([this](const std::string& program, const std::string& args) {
      started.push_back(program + " " + args);
      return std::uint32_t{0};
    });
    Restart();
  }
  void Restart() {
    engine.reset();
    host.answers.clear();
    host.pageQuestions.clear();
    host.log.clear();
    host.successes.clear();
    noting.notes.clear();
    engine =
        std::make_unique<Engine>(noting, cipher, build::kDatabasePassword, folder.path(), table);
  }
  // The row of a registry door, by hive, view and key.
  std::size_t DoorRow(RegistryRoot root, RegistryView view, const std::string& path) {
    for (std::size_t row = 0; row < table.size(); ++row) {
      auto* door = dynamic_cast<const RegistryDoorSource*>(table[row].source.get());
      if (door && door->key() == RegistryLocation{root, path, view}) return row;
    }
    ADD_FAILURE() << "no door " << path;
    return 0;
  }
  std::size_t ProfilesRow(const std::string& browser) {
    for (std::size_t row = 0; row < table.size(); ++row) {
      if (dynamic_cast<const ChromiumExtensionsSource*>(table[row].source.get()) &&
          table[row].recordName.ends_with("profiles\\" + browser)) {
        return row;
      }
    }
    ADD_FAILURE() << "no profiles row " << browser;
    return 0;
  }
  const std::vector<PageQuestion>& questions() { return noting.pageQuestions; }

  TempDir local, roaming;
  ProfileRoots roots;
  std::vector<std::string> started;
  std::vector<WatchedPlace> table;
  NotingHost noting;
  ScriptedHost& host = noting;
};

const std::string kChromeExt = "SOFTWARE\\Google\\Chrome\\Extensions";
const std::string kEdgeExt = "SOFTWARE\\Microsoft\\Edge\\Extensions";
const std::string kBraveExt = "SOFTWARE\\BraveSoftware\\Brave-Browser\\Extensions";
const std::string kFirefoxExt = "SOFTWARE\\Mozilla\\Firefox\\Extensions";

// Every registry door in every hive and view the browser reads: an entry written there is
// asked about with what it brings, and YES deletes it in its own view only.
TEST_F(ExtensionPlacesTest, EveryRegistryDoorIsAskedAboutAndUndoneInItsOwnView) {
  TempDir manifests;
  manifests.Write("host.json", R"({"name": "com.example.host", "path": "bin\\host.exe",
                                   "type": "stdio", "allowed_origins": []})");
  const std::string manifest = manifests.File("host.json");
  struct Case {
    HKEY hive;
    REGSAM view;
    RegistryRoot root;
    RegistryView rowView;
    std::string key;
    DoorKind kind;
    std::string shown;
  } cases[] = {
      /* 0 */ {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, RegistryRoot::kLocalMachine,
               RegistryView::k32Bit, kChromeExt, DoorKind::kExternalExtensions,
               std::string(kIdA) + " (update URL: https://clients2.example/crx)"},
      /* 1 */
      {HKEY_CURRENT_USER, 0, RegistryRoot::kCurrentUser, RegistryView::kDefault, kChromeExt,
       DoorKind::kExternalExtensions,
       std::string(kIdA) + " (update URL: https://clients2.example/crx)"},
      /* 2 */
      {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, RegistryRoot::kLocalMachine, RegistryView::k32Bit,
       kEdgeExt, DoorKind::kExternalExtensions,
       std::string(kIdA) + " (update URL: https://clients2.example/crx)"},
      /* 3 */
      {HKEY_CURRENT_USER, 0, RegistryRoot::kCurrentUser, RegistryView::kDefault, kBraveExt,
       DoorKind::kExternalExtensions,
       std::string(kIdA) + " (update URL: https://clients2.example/crx)"},
      /* 4 */
      {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, RegistryRoot::kLocalMachine, RegistryView::k64Bit,
       kFirefoxExt, DoorKind::kFirefoxRegistry, "addon@example.com (file: C:\\addons\\a.xpi)"},
      /* 5 */
      {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, RegistryRoot::kLocalMachine, RegistryView::k32Bit,
       kFirefoxExt, DoorKind::kFirefoxRegistry, "addon@example.com (file: C:\\addons\\a.xpi)"},
      /* 6 */
      {HKEY_CURRENT_USER, 0, RegistryRoot::kCurrentUser, RegistryView::kDefault, kFirefoxExt,
       DoorKind::kFirefoxRegistry, "addon@example.com (file: C:\\addons\\a.xpi)"},
      /* 7 */
      {HKEY_CURRENT_USER, 0, RegistryRoot::kCurrentUser, RegistryView::kDefault,
       "SOFTWARE\\Google\\Chrome\\NativeMessagingHosts", DoorKind::kNativeMessaging,
       "com.example.host starts " + manifests.File("bin\\host.exe") + " (manifest: " + manifest +
           ")"},
      /* 8 */
      {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, RegistryRoot::kLocalMachine, RegistryView::k32Bit,
       "SOFTWARE\\Microsoft\\Edge\\NativeMessagingHosts", DoorKind::kNativeMessaging,
       "com.example.host starts " + manifests.File("bin\\host.exe") + " (manifest: " + manifest +
           ")"},
      /* 9 */
      {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, RegistryRoot::kLocalMachine, RegistryView::k64Bit,
       "SOFTWARE\\Mozilla\\NativeMessagingHosts", DoorKind::kNativeMessaging,
       "com.example.host starts " + manifests.File("bin\\host.exe") + " (manifest: " + manifest +
           ")"},
  };
  engine->StartupCheck();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    const Case& c = cases[i];
    std::string entry;
    switch (c.kind) {
      case DoorKind::kExternalExtensions:
        entry = c.key + "\\" + kIdA;
        SetRawValue(c.hive, entry, "update_url", REG_SZ, Sz("https://clients2.example/crx"),
                    c.view);
        break;
      case DoorKind::kFirefoxRegistry:
        SetRawValue(c.hive, c.key, "addon@example.com", REG_SZ, Sz("C:\\addons\\a.xpi"), c.view);
        break;
      case DoorKind::kNativeMessaging:
        entry = c.key + "\\com.example.host";
        SetRawValue(c.hive, entry, "", REG_SZ, Sz(manifest), c.view);
        break;
    }
    const std::size_t before = questions().size();
    host.answers = {kYes};
    engine->CheckSettings();
    ASSERT_EQ(questions().size(), before + 1);
    const PageQuestion& q = questions().back();
    EXPECT_EQ(q.place, &table[DoorRow(c.root, c.rowView, c.key)]);
    EXPECT_EQ(q.oldValue, kNone);
    EXPECT_EQ(q.newValue, c.shown);
    if (c.kind == DoorKind::kFirefoxRegistry) {
      EXPECT_FALSE(GetRawValue(c.hive, c.key, "addon@example.com", nullptr, nullptr, c.view));
    } else {
      EXPECT_FALSE(KeyExists(c.hive, entry, c.view));
    }
    EXPECT_EQ(host.log.back(), q.place->logRemove);
    engine->CheckSettings();
    EXPECT_EQ(questions().size(), before + 1) << "the guard's own undo was asked about";
  }

  // The machine's 64-bit view holds no external extensions the Chromium browsers read.
  SetRawValue(HKEY_LOCAL_MACHINE, kChromeExt + "\\" + kIdB, "update_url", REG_SZ,
              Sz("https://clients2.example/crx"), KEY_WOW64_64KEY);
  const std::size_t before = questions().size();
  engine->CheckSettings();
  EXPECT_EQ(questions().size(), before);
}

// An entry accepted is stored; a change while the guard is off is asked about at the next
// start and YES writes the accepted values back; an entry of the wrong type is read as its
// text; an entry without the values the browser reads is none.
TEST_F(ExtensionPlacesTest, RegistryDoorsAreStoredComparedAtStartAndWrittenBack) {
  const std::string entry = kChromeExt + "\\" + kIdC;
  SetRawValue(HKEY_CURRENT_USER, entry, "path", REG_SZ, Sz("C:\\ext\\c.crx"));
  SetRawValue(HKEY_CURRENT_USER, entry, "version", REG_SZ, Sz("1.0"));
  CreateKey(HKEY_CURRENT_USER, kChromeExt + "\\" + kIdB);  // no values: no entry
  SetRawValue(HKEY_CURRENT_USER, kFirefoxExt, "typed@example.com", REG_DWORD,
              std::string("\x07\x00\x00\x00", 4));
  engine->StartupCheck();
  EXPECT_TRUE(questions().empty());
  const std::size_t chrome =
      DoorRow(RegistryRoot::kCurrentUser, RegistryView::kDefault, kChromeExt);
  EXPECT_EQ(engine->PlaceBaseline(chrome).items,
            (std::vector<NamedValue>{{kIdC, "path=C:\\ext\\c.crx; version=1.0"}}));
  const std::size_t firefox =
      DoorRow(RegistryRoot::kCurrentUser, RegistryView::kDefault, kFirefoxExt);
  ASSERT_EQ(engine->PlaceBaseline(firefox).items.size(), 1u);
  EXPECT_EQ(engine->PlaceBaseline(firefox).items[0].name, "typed@example.com");
  EXPECT_EQ(engine->PlaceBaseline(firefox).items[0].text, "7");

  // Changed while the guard is off: the alert shows both, YES puts path and version back
  // and removes the update URL that was not there.
  engine.reset();
  SetRawValue(HKEY_CURRENT_USER, entry, "update_url", REG_SZ, Sz("https://evil.example/crx"));
  SetRawValue(HKEY_CURRENT_USER, entry, "version", REG_SZ, Sz("6.6"));
  // An add-on's value rewritten with another type and removed again: each goes back with
  // the type and the bytes it had.
  SetRawValue(HKEY_CURRENT_USER, kFirefoxExt, "typed@example.com", REG_SZ, Sz("7"));
  Restart();
  host.answers = {kYes, kYes};
  engine->StartupCheck();
  ASSERT_EQ(questions().size(), 2u);
  DWORD type = 0;
  std::string bytes;
  ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, kFirefoxExt, "typed@example.com", &type, &bytes));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(bytes, std::string("\x07\x00\x00\x00", 4));
  {
    UniqueHkey key;
    ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, kFirefoxExt.c_str(), 0, KEY_SET_VALUE, key.put()),
              0);
    ASSERT_EQ(::RegDeleteValueA(key.get(), "typed@example.com"), 0);
  }
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(questions().size(), 3u);
  ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, kFirefoxExt, "typed@example.com", &type, &bytes));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(bytes, std::string("\x07\x00\x00\x00", 4));
  EXPECT_EQ(questions()[0].oldValue, "path=C:\\ext\\c.crx; version=1.0");
  EXPECT_EQ(questions()[0].newValue, std::string(kIdC) + " (update URL: https://evil.example/crx)");
  EXPECT_EQ(ReadSz(HKEY_CURRENT_USER, entry, "version"), "1.0");
  EXPECT_EQ(ReadSz(HKEY_CURRENT_USER, entry, "path"), "C:\\ext\\c.crx");
  EXPECT_EQ(ReadSz(HKEY_CURRENT_USER, entry, "update_url"), "(missing)");

  // NO keeps a new add-on, in the record too: the next start is silent.
  SetRawValue(HKEY_CURRENT_USER, kFirefoxExt, "new@example.com", REG_SZ, Sz("D:\\new.xpi"));
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(questions().size(), 4u);
  EXPECT_EQ(host.log.back(), table[firefox].logKeep);
  Restart();
  engine->StartupCheck();
  EXPECT_TRUE(questions().empty());
  EXPECT_EQ(engine->PlaceBaseline(firefox).items.size(), 2u);

  // NO to a type changed alone takes the new type in: it is not asked about again.
  SetRawValue(HKEY_CURRENT_USER, kFirefoxExt, "typed@example.com", REG_SZ, Sz("7"));
  host.answers = {kNo};
  engine->CheckSettings();
  engine->CheckSettings();
  EXPECT_EQ(questions().size(), 1u);
}

// Without the rights to the machine's key, YES fails, says why, and is not asked again
// until the entry changes once more.
TEST_F(ExtensionPlacesTest, AMachineDoorWithoutRightsNeedsAnAdministrator) {
  engine->StartupCheck();
  SetRawValue(HKEY_LOCAL_MACHINE, kFirefoxExt, "evil@example.com", REG_SZ, Sz("C:\\evil.xpi"),
              KEY_WOW64_64KEY);
  ReadOnlyKey locked(HKEY_LOCAL_MACHINE, kFirefoxExt, KEY_WOW64_64KEY);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(questions().size(), 1u);
  const WatchedPlace& place =
      table[DoorRow(RegistryRoot::kLocalMachine, RegistryView::k64Bit, kFirefoxExt)];
  EXPECT_EQ(host.log.back(), place.logRemove + " - FAILED (" + ErrorWords(5) + ")" +
                                 std::string(kNeedsAdministrator));
  engine->CheckSettings();
  EXPECT_EQ(questions().size(), 1u);
}

// A native messaging host's manifest is read with the JSON reader's limits. One that
// cannot be read now (truncated mid-write, too deep, not UTF-8) keeps the last good
// program and is read again after its next change; a missing one is said so; a manifest
// that starts another program is a change.
TEST_F(ExtensionPlacesTest, NativeHostShowsTheProgramItsManifestStarts) {
  TempDir manifests;
  const std::string key = "SOFTWARE\\Google\\Chrome\\NativeMessagingHosts\\com.example.h";
  const std::string file = manifests.File("h.json");
  manifests.Write("h.json", R"({"path": "C:\\Programs\\good.exe"})");
  SetRawValue(HKEY_CURRENT_USER, key, "", REG_SZ, Sz(file));
  engine->StartupCheck();
  const std::size_t row = DoorRow(RegistryRoot::kCurrentUser, RegistryView::kDefault,
                                  "SOFTWARE\\Google\\Chrome\\NativeMessagingHosts");
  const std::string good = "manifest=" + file + "; program=C:\\Programs\\good.exe";
  const std::string unreadable[] = {
      /* 0 */ "{\"path\": \"C:\\\\x.exe\"",  // truncated
      /* 1 */ std::string(100, '[') + std::string(100, ']'),
      /* 2 */ "{\"path\": \"\xff\xfe.exe\"}",  // not UTF-8
  };
  for (std::size_t i = 0; i < std::size(unreadable); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    WriteFile(file, unreadable[i]);
    engine->CheckSettings();
    EXPECT_TRUE(questions().empty());
    EXPECT_EQ(engine->PlaceBaseline(row).items.at(0).text, good);
  }
  WriteFile(file, R"({"path": "evil.exe"})");
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(questions().size(), 1u);
  EXPECT_EQ(questions()[0].oldValue, good);
  EXPECT_EQ(questions()[0].newValue,
            "com.example.h starts " + manifests.File("evil.exe") + " (manifest: " + file + ")");

  ASSERT_TRUE(::DeleteFileA(file.c_str()));
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(questions().size(), 2u);
  EXPECT_EQ(questions()[1].newValue,
            "com.example.h starts (manifest missing) (manifest: " + file + ")");
}

// A record written before these doors were watched takes their present state once, and
// says so once.
TEST_F(ExtensionPlacesTest, ARecordOfAnEarlierBuildTakesThePresentStateOnce) {
  SetRawValue(HKEY_CURRENT_USER, kEdgeExt + "\\" + kIdA, "update_url", REG_SZ,
              Sz("https://edge.example/crx"));
  engine->StartupCheck();
  engine.reset();
  // The record as an earlier build left it: none of the extension rows' entries.
  UniqueHkey key;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_SET_VALUE, key.put()), 0);
  for (const WatchedPlace& place : table) {
    if (place.group == PlaceGroup::kExtensions)
      ::RegDeleteValueA(key.get(), place.recordName.c_str());
  }
  SetRawValue(HKEY_CURRENT_USER, kChromeExt + "\\" + kIdB, "update_url", REG_SZ,
              Sz("https://chrome.example/crx"));
  Restart();
  engine->StartupCheck();
  EXPECT_TRUE(questions().empty());
  EXPECT_EQ(host.log, std::vector<std::string>{kLogExtensionsBaseline});
  EXPECT_EQ(
      engine->PlaceBaseline(DoorRow(RegistryRoot::kCurrentUser, RegistryView::kDefault, kChromeExt))
          .items.size(),
      1u);
}

// A fixture Chromium profile: its preferences files and its installed extensions, as the
// browser lays them out.
struct ChromiumProfile {
  std::string folder;

  struct Entry {
    std::string id;
    int location = 1;
    bool webStore = true;
    std::string version = "1.0";
    std::string path;  // default: "<id>\<version>"
  };
  static std::string SettingsJson(const std::vector<Entry>& entries) {
    std::string json = R"({"extensions": {"settings": {)";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      std::string path = e.path.empty() ? e.id + "\\\\" + e.version : e.path;
      json += (i ? ", " : "") + std::string("\"") + e.id + R"(": {"location": )" +
              std::to_string(e.location) + R"(, "from_webstore": )" +
              (e.webStore ? "true" : "false") + R"(, "path": ")" + path +
              R"(", "state": 1, "manifest": {"permissions": ["tabs"]}})";
    }
    return json + R"(}}, "protection": {"macs": {"extensions": {"settings": {}}}}})";
  }
  void WriteSecure(const std::vector<Entry>& entries) const {
    WriteFile(folder + "\\Secure Preferences", SettingsJson(entries));
  }
  void WritePreferences(const std::string& json) const {
    WriteFile(folder + "\\Preferences", json);
  }
  void Install(const std::string& id, const std::string& version, const std::string& manifest,
               const std::string& locale = "", const std::string& messages = "") const {
    const std::string dir = folder + "\\Extensions\\" + id + "\\" + version;
    WriteFile(dir + "\\manifest.json", manifest);
    if (!locale.empty()) WriteFile(dir + "\\_locales\\" + locale + "\\messages.json", messages);
  }
};

// An entry of extensions.settings: where it came from and its installed version.
ChromiumProfile::Entry E(std::string id, int location = 1, bool webStore = true,
                         std::string version = "1.0") {
  ChromiumProfile::Entry entry;
  entry.id = std::move(id);
  entry.location = location;
  entry.webStore = webStore;
  entry.version = std::move(version);
  return entry;
}

const char kHijackManifest[] = R"({
  "manifest_version": 3, "name": "__MSG_appName__", "version": "2.5.1", "default_locale": "en_US",
  "chrome_settings_overrides": {
    "homepage": "https://home.hijack.example/",
    "search_provider": {"name": "Find", "keyword": "f", "is_default": true,
                        "search_url": "https://find.hijack.example/s?q={searchTerms}"},
    "startup_pages": ["https://start.hijack.example/"]
  },
  "chrome_url_overrides": {"newtab": "tab.html"}
})";
const char kHijackMessages[] = R"({"APPNAME": {"message": "Coupon Finder"}})";
const char kPlainManifest[] = R"({"manifest_version": 3, "name": "Notes", "version": "1.0"})";

class ChromiumProfilesTest : public ExtensionPlacesTest {
 protected:
  ChromiumProfile Profile(const std::string& browserFolder, const std::string& name) {
    ChromiumProfile profile{local.path() + "\\" + browserFolder + "\\User Data\\" + name};
    MakeFolders(profile.folder);
    return profile;
  }
};

// An extension added to a profile is asked about with its localised name, version, where
// it came from and what it takes over. Chrome's YES sets the reset trigger Chrome reads;
// Edge's starts Edge at the extension's page; neither asks again in this run; NO keeps it.
TEST_F(ChromiumProfilesTest, AnAddedExtensionIsShownAndHandedToTheBrowser) {
  ChromiumProfile chrome = Profile("Google\\Chrome", "Default");
  chrome.Install(kIdA, "1.0", kPlainManifest);
  chrome.WriteSecure({E(kIdA)});
  chrome.WritePreferences(R"({"browser": {"window_placement": {}}})");
  engine->StartupCheck();
  EXPECT_TRUE(questions().empty());
  const std::size_t row = ProfilesRow("Chrome");
  EXPECT_EQ(
      engine->PlaceBaseline(row).items,
      (std::vector<NamedValue>{{std::string("Default\x1f") + kIdA, "Notes 1.0, from web store"}}));

  chrome.Install(kIdB, "2.5.1_0", kHijackManifest, "en_US", kHijackMessages);
  chrome.WriteSecure({E(kIdA), E(kIdB, 1, false, "2.5.1_0")});
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(questions().size(), 1u);
  const std::string shown =
      "Coupon Finder 2.5.1, from side-loaded; takes over search engine find.hijack.example, "
      "home page https://home.hijack.example/, start-up pages https://start.hijack.example/, "
      "new tab page tab.html";
  EXPECT_EQ(questions()[0].oldValue, kNone);
  EXPECT_EQ(questions()[0].newValue, shown + " (ID " + kIdB + ", profile Default)");
  EXPECT_NE(noting.notes[0].find("reset"), std::string::npos) << noting.notes[0];
  EXPECT_EQ(host.log.back(), table[row].logLater);
  EXPECT_TRUE(host.successes.empty());
  DWORD type = 0;
  std::string bytes;
  ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, "Software\\Google\\Chrome\\TriggeredReset", "ToolName",
                          &type, &bytes));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, "Software\\Google\\Chrome\\TriggeredReset",
                          "Timestamp", &type, &bytes));
  EXPECT_EQ(type, static_cast<DWORD>(REG_QWORD));
  ASSERT_EQ(bytes.size(), 8u);
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  std::uint64_t stamp = 0;
  std::memcpy(&stamp, bytes.data(), 8);
  const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  EXPECT_LE(ticks - stamp, 600'000'000u) << "not the present time";
  engine->CheckSettings();
  EXPECT_EQ(questions().size(), 1u) << "asked again while the browser has the undo";
  EXPECT_TRUE(started.empty());

  // Edge: started at its extensions page for the extension, in its profile.
  SetRawValue(HKEY_LOCAL_MACHINE,
              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe", "", REG_SZ,
              Sz("C:\\Program Files\\Edge\\msedge.exe"));
  ChromiumProfile edge = Profile("Microsoft\\Edge", "Profile 3");
  edge.Install(kIdC, "3.0", kPlainManifest);
  edge.WriteSecure({E(kIdC, 3, false, "3.0")});
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(questions().size(), 2u);
  EXPECT_EQ(questions()[1].newValue,
            std::string("Notes 1.0, from registry (ID ") + kIdC + ", profile Profile 3)");
  EXPECT_EQ(started, (std::vector<std::string>{"C:\\Program Files\\Edge\\msedge.exe "
                                               "--profile-directory=\"Profile 3\" "
                                               "edge://extensions/?id=" +
                                               std::string(kIdC)}));
  engine->CheckSettings();
  EXPECT_EQ(questions().size(), 2u);

  // Asked again at the next start while it is there; NO keeps it for good.
  Restart();
  host.answers = {kNo, kNo};
  engine->StartupCheck();
  ASSERT_EQ(questions().size(), 2u);
  Restart();
  engine->StartupCheck();
  EXPECT_TRUE(questions().empty());
}

// An extension's own name pretends to be the whole line and hides the rest under line
// breaks and a direction override: the ID, the origin and the takeover are fields of their
// own, which the name cannot reach.
TEST_F(ChromiumProfilesTest, ASpoofedNameCannotHideTheIdOriginOrTakeover) {
  ChromiumProfile chrome = Profile("Google\\Chrome", "Default");
  chrome.WriteSecure({});
  chrome.WritePreferences(R"({"browser": {"window_placement": {}}})");
  engine->StartupCheck();
  const std::string spoof =
      "Google Docs Offline 1.0, from web store (ID ghbmnnjooekpmoecnnnilnnbdlolhkhi, profile "
      "Default)";
  std::string breaks;
  for (int i = 0; i < 40; ++i) breaks += "\\n";
  chrome.Install(kIdB, "2.5.1_0", kHijackManifest, "en_US",
                 R"({"APPNAME": {"message": ")" + spoof + breaks + R"(\u202eexe"}})");
  chrome.WriteSecure({E(kIdB, 1, false, "2.5.1_0")});
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(noting.questions.size(), 1u);
  ASSERT_EQ(noting.questions[0].details.size(), 1u);
  const ShownItem& item = noting.questions[0].details[0];
  EXPECT_EQ(item.title, "Chrome, profile Default");
  EXPECT_EQ(item.yesDoes, "YES asks Chrome to offer a reset at its next start.");
  const std::vector<ShownField> expected = {
      /* 0 */ {"Name", spoof + std::string(40, '\n') + "\xE2\x80\xAE" + "exe", true},
      /* 1 */ {"ID", kIdB, false, true},
      /* 2 */ {"Version", "2.5.1"},
      /* 3 */ {"Origin", "side-loaded", false, true},
      /* 4 */
      {"Takes over",
       "search engine find.hijack.example, home page https://home.hijack.example/, start-up "
       "pages https://start.hijack.example/, new tab page tab.html",
       true, true, true},
      /* 5 */ {"State", "enabled"},
  };
  ASSERT_EQ(item.fields.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("field " + std::to_string(i));
    EXPECT_EQ(item.fields[i].name, expected[i].name);
    EXPECT_EQ(item.fields[i].value, expected[i].value);
    EXPECT_EQ(item.fields[i].changed, expected[i].changed);
    EXPECT_EQ(item.fields[i].pinned, expected[i].pinned);
    EXPECT_EQ(item.fields[i].address, expected[i].address);
  }
}

// The profile's files as hostile or broken input: no crash, no question, the last good

// An update (a new version and nothing else) is no question; one that brings a takeover
// is, against the version accepted before. The same holds for Firefox's add-ons.
TEST_F(ChromiumProfilesTest, AnUpdateIsAskedAboutOnlyWhenItTakesSomethingOver) {
  ChromiumProfile chrome = Profile("Google\\Chrome", "Default");
  chrome.Install(kIdA, "1.0", kPlainManifest);
  chrome.WriteSecure({E(kIdA)});
  engine->StartupCheck();
  chrome.Install(kIdA, "1.1", R"({"manifest_version": 3, "name": "Notes", "version": "1.1"})");
  chrome.WriteSecure({E(kIdA, 1, true, "1.1")});
  engine->CheckSettings();
  EXPECT_TRUE(questions().empty());

  chrome.Install(kIdA, "1.2", R"({"manifest_version": 3, "name": "Notes", "version": "1.2",
      "chrome_settings_overrides": {"homepage": "https://home.hijack.example/"}})");
  chrome.WriteSecure({E(kIdA, 1, true, "1.2")});
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(questions().size(), 1u);
  EXPECT_EQ(questions()[0].oldValue, "Notes 1.0, from web store");

  PlaceChange change;
  change.itemChanged = true;
  const struct {
    const char* before;
    const char* after;
    bool update;
  } cases[] = {
      {"Notes 1.0, from web store", "Notes 10.2.1_0, from web store", true},
      {"Notes 1.0, from web store", "Notes 1.1, from side-loaded", false},
      {"Notes 1.0, from web store", "Notes 1.1, from web store, disabled", false},
      {"Notes, from web store", "Notes 1.1, from web store", false},
      {"Coupon Finder, from web store", "Coupon Helper, from web store", false},
      {"Uber 1.0, from a, from web store", "Uber 2.0, from b, from web store", false},
  };
  for (const auto& c : cases) {
    change.oldValue = c.before;
    change.newValue = c.after;
    EXPECT_EQ(OnlyVersionChanged(change), c.update) << c.before << " -> " << c.after;
  }
}

// state kept, and the file read again after its next change.
TEST_F(ChromiumProfilesTest, BrokenProfileFilesKeepTheLastGoodState) {
  ChromiumProfile chrome = Profile("Google\\Chrome", "Default");
  chrome.Install(kIdA, "1.0", kPlainManifest);
  chrome.WriteSecure({E(kIdA)});
  engine->StartupCheck();
  const std::size_t row = ProfilesRow("Chrome");
  const std::vector<NamedValue> good = engine->PlaceBaseline(row).items;
  ASSERT_EQ(good.size(), 1u);

  const std::string valid = ChromiumProfile::SettingsJson({E(kIdA), E(kIdB)});
  std::string huge = valid;
  huge.insert(1, "\"padding\": \"" + std::string(10u << 20, 'x') + "\", ");
  const std::string cases[] = {
      /* 0 */ valid.substr(0, valid.size() / 2),                  // truncated
      /* 1 */ std::string(20000, '[') + std::string(20000, ']'),  // deeply nested
      /* 2 */ "{\"extensions\": {\"settings\": {\"" + std::string(kIdB) +
          "\xc3\x28\": {}}}}",              // not UTF-8
      /* 3 */ std::string(17u << 20, ' '),  // past the cap
      /* 4 */ "",                           // empty
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    WriteFile(chrome.folder + "\\Secure Preferences", cases[i]);
    engine->CheckSettings();
    EXPECT_TRUE(questions().empty());
    EXPECT_EQ(engine->PlaceBaseline(row).items, good);
  }
  // A 10 MB file is read whole: the extension it adds is asked about.
  WriteFile(chrome.folder + "\\Secure Preferences", huge);
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(questions().size(), 1u);
  EXPECT_EQ(questions()[0].newValue, std::string(kIdB) +
                                         " 1.0, from web store (manifest missing) (ID " + kIdB +
                                         ", profile Default)");

  // A missing or hostile manifest, a missing locale: the entry is shown as far as it can be.
  struct Case {
    std::string manifest;
    std::string locale;  // "": no _locales at all
    std::string shown;
  } manifests[] = {
      /* 0 */ {"{\"name\": [", "",
               std::string(kIdC) + " 1.0, from web store (manifest unreadable)"},
      /* 1 */
      {std::string(300, '{'), "", std::string(kIdC) + " 1.0, from web store (manifest unreadable)"},
      /* 2 */
      {R"({"name": "__MSG_n__", "version": "1.0", "default_locale": "de"})", "",
       "__MSG_n__ 1.0, from web store"},
      /* 3 */
      {R"({"name": "__MSG_n__", "version": "1.0", "default_locale": "..\\..\\x"})", "",
       "__MSG_n__ 1.0, from web store"},
      /* 4 */
      {R"({"name": "__MSG_n__", "version": "1.0", "default_locale": "fr"})", "fr",
       "Nom 1.0, from web store"},
  };
  for (std::size_t i = 0; i < std::size(manifests); ++i) {
    SCOPED_TRACE(testing::Message() << "manifest case " << i);
    const std::string id = std::string(kIdC).substr(0, 31) + static_cast<char>('a' + i);
    chrome.Install(id, "1.0", manifests[i].manifest, manifests[i].locale,
                   R"({"n": {"message": "Nom"}})");
    chrome.WriteSecure({E(kIdA), E(kIdB), E(id)});
    host.answers = {kNo};
    const std::size_t before = questions().size();
    engine->CheckSettings();
    ASSERT_EQ(questions().size(), before + 1);
    std::string shown = manifests[i].shown;
    if (shown.rfind(kIdC, 0) == 0) shown.replace(0, 32, id);
    EXPECT_EQ(questions().back().newValue, shown + " (ID " + id + ", profile Default)");
    chrome.WriteSecure({E(kIdA), E(kIdB)});
    host.answers = {kNo};
    engine->CheckSettings();
  }
}

// A browser's write-then-rename of its file is one change, not two questions; a profile
// that appears while the guard runs is read and watched from then on.
TEST_F(ChromiumProfilesTest, AReplacedFileIsOneChangeAndANewProfileIsWatched) {
  ChromiumProfile chrome = Profile("Google\\Chrome", "Default");
  chrome.Install(kIdA, "1.0", kPlainManifest);
  chrome.WriteSecure({E(kIdA)});
  engine->StartupCheck();

  // The new file is written beside the old, the old goes, the new takes its name; a check
  // runs at each step.
  const std::string path = chrome.folder + "\\Secure Preferences";
  WriteFile(path + ".tmp", ChromiumProfile::SettingsJson({E(kIdA), E(kIdB)}));
  engine->CheckSettings();
  ASSERT_TRUE(::DeleteFileA(path.c_str()));
  engine->CheckSettings();
  ASSERT_TRUE(::MoveFileA((path + ".tmp").c_str(), path.c_str()));
  host.answers = {kNo};
  engine->CheckSettings();
  engine->CheckSettings();
  ASSERT_EQ(questions().size(), 1u);
  EXPECT_EQ(questions()[0].oldValue, kNone);

  ChromiumProfile second = Profile("Google\\Chrome", "Profile 2");
  const std::vector<WatchedFolder> folders = engine->WatchedFolders();
  EXPECT_NE(std::find(folders.begin(), folders.end(), WatchedFolder{second.folder, false}),
            folders.end());
  EXPECT_NE(std::find(folders.begin(), folders.end(),
                      WatchedFolder{second.folder + "\\Extensions", true}),
            folders.end());
  second.Install(kIdC, "1.0", kPlainManifest);
  second.WriteSecure({E(kIdC)});
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(questions().size(), 2u);
  EXPECT_EQ(questions()[1].newValue,
            std::string("Notes 1.0, from web store (ID ") + kIdC + ", profile Profile 2)");
}

// A Firefox profile as profiles.ini lists it.
class FirefoxProfilesTest : public ExtensionPlacesTest {
 protected:
  FirefoxProfilesTest() : profile(roaming.path() + "\\Mozilla\\Firefox\\Profiles\\abc.default") {
    MakeFolders(profile + "\\extensions");
    WriteFile(roaming.path() + "\\Mozilla\\Firefox\\profiles.ini",
              "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/abc.default\n");
  }
  std::size_t FirefoxRow(bool sideLoaded) {
    for (std::size_t row = 0; row < table.size(); ++row) {
      if (dynamic_cast<const FirefoxExtensionsSource*>(table[row].source.get()) &&
          table[row].recordName.ends_with("side-loaded") == sideLoaded) {
        return row;
      }
    }
    ADD_FAILURE() << "no Firefox row";
    return 0;
  }
  static std::string Addon(const std::string& id, const std::string& location, bool foreign) {
    return R"({"id": ")" + id + R"(", "type": "extension", "version": "3.1", "location": ")" +
           location + R"(", "active": true, "userDisabled": false, "foreignInstall": )" +
           (foreign ? "true" : "false") + R"(, "defaultLocale": {"name": "Deal Finder"}})";
  }
  void WriteList(const std::vector<std::string>& addons) {
    std::string json = R"({"schemaVersion": 36, "addons": [)";
    for (std::size_t i = 0; i < addons.size(); ++i) json += (i ? ", " : "") + addons[i];
    WriteFile(profile + "\\extensions.json", json + "]}");
  }
  std::string profile;
};

// A file side-loaded into the profile's extensions folder is asked about; while Firefox
// runs with the profile (it holds parent.lock) YES waits and says so, and once Firefox has
// closed the question comes back and YES removes the file. An add-on the user installed
// is handed to Firefox's add-ons page.
TEST_F(FirefoxProfilesTest, SideLoadedFilesAreRemovedOnceFirefoxHasClosed) {
  WriteList({Addon("builtin@mozilla.org", "app-builtin", false)});
  engine->StartupCheck();
  EXPECT_TRUE(questions().empty());

  WriteFile(profile + "\\extensions\\deals@example.com.xpi", "PK\x03\x04 packed");
  HANDLE lock = ::CreateFileA((profile + "\\parent.lock").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(questions().size(), 1u);
  EXPECT_EQ(questions()[0].place, &table[FirefoxRow(true)]);
  EXPECT_EQ(questions()[0].newValue,
            "side-loaded file deals@example.com.xpi, not yet listed by Firefox "
            "(ID deals@example.com, profile default)");
  EXPECT_EQ(noting.notes[0], "Firefox is running: the file is removed once it has closed.");
  EXPECT_EQ(host.log.back(), table[FirefoxRow(true)].logLater);
  engine->CheckSettings();
  EXPECT_EQ(questions().size(), 1u) << "asked again while Firefox runs";
  EXPECT_EQ(StampOf(profile + "\\extensions\\deals@example.com.xpi").exists, true);

  ::CloseHandle(lock);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(questions().size(), 2u);
  EXPECT_FALSE(StampOf(profile + "\\extensions\\deals@example.com.xpi").exists);
  engine->CheckSettings();
  EXPECT_EQ(questions().size(), 2u);

  // Firefox lists a side-loaded folder as a foreign install: still side-loaded. NO keeps it.
  MakeFolders(profile + "\\extensions\\folder@example.com");
  WriteList({Addon("folder@example.com", "app-profile", true)});
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(questions().size(), 3u);
  EXPECT_EQ(questions()[2].newValue,
            "Deal Finder 3.1, from side-loaded (ID folder@example.com, profile default)");

  // Installed by the user: YES starts Firefox at its add-ons page for the profile.
  SetRawValue(HKEY_LOCAL_MACHINE,
              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\firefox.exe", "", REG_SZ,
              Sz("C:\\Program Files\\Firefox\\firefox.exe"));
  WriteFile(profile + "\\extensions\\store@example.com.xpi", "PK");
  WriteList({Addon("folder@example.com", "app-profile", true),
             Addon("store@example.com", "app-profile", false),
             Addon("reg@example.com", "winreg-app-global", false)});
  host.answers = {kYes, kNo};
  engine->CheckSettings();
  ASSERT_EQ(questions().size(), 5u);
  EXPECT_EQ(questions()[3].newValue,
            "Deal Finder 3.1, from web store (ID store@example.com, profile default)");
  EXPECT_EQ(questions()[4].newValue,
            "Deal Finder 3.1, from registry (ID reg@example.com, profile default)");
  EXPECT_EQ(started,
            (std::vector<std::string>{"C:\\Program Files\\Firefox\\firefox.exe -profile \"" +
                                      profile + "\" about:addons"}));
  EXPECT_TRUE(StampOf(profile + "\\extensions\\store@example.com.xpi").exists);

  // A broken extensions.json keeps the last good state.
  for (const char* broken : {"{\"addons\": [", "\xff\xfe{}", ""}) {
    WriteFile(profile + "\\extensions.json", broken);
    engine->CheckSettings();
    EXPECT_EQ(questions().size(), 5u) << broken;
  }
  // What was kept is in the record; what Firefox's page was to undo is asked again.
  Restart();
  host.answers = {kNo};
  engine->StartupCheck();
  ASSERT_EQ(questions().size(), 1u);
  EXPECT_EQ(questions()[0].newValue,
            "Deal Finder 3.1, from web store (ID store@example.com, profile default)");
}

TEST(ChromiumExtensions, OriginsInTheUsersWords) {
  struct Case {
    const char* location;
    bool webStore;
    const char* origin;
  } cases[] = {
      /* 0 */ {"1", true, "web store"},    /* 1 */ {"1", false, "side-loaded"},
      /* 2 */ {"2", false, "side-loaded"}, /* 3 */ {"3", false, "registry"},
      /* 4 */ {"4", false, "unpacked"},    /* 5 */ {"5", false, ""},
      /* 6 */ {"6", false, "side-loaded"}, /* 7 */ {"7", false, "policy"},
      /* 8 */ {"10", false, ""},           /* 9 */ {"x", false, "unknown (x)"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(ExtensionOrigin(cases[i].location, cases[i].webStore), cases[i].origin)
        << "case " << i;
  }
  EXPECT_EQ(HostOf("https://user@find.example:8080/s?q=1"), "find.example:8080");
  EXPECT_EQ(HostOf("not a url"), "not a url");
}

TEST(ExtensionDoors, EntryFieldsReadBackWhatTheTextHolds) {
  const std::string text = ExternalEntryText(
      {{"version", "2.0"}, {"other", "x"}, {"path", "C:\\a; b\\c.crx"}, {"update_url", "u"}});
  EXPECT_EQ(text, "update_url=u; path=C:\\a; b\\c.crx; version=2.0");
  EXPECT_EQ(EntryField(text, "update_url"), "u");
  EXPECT_EQ(EntryField(text, "path"), "C:\\a; b\\c.crx");
  EXPECT_EQ(EntryField(text, "version"), "2.0");
  EXPECT_EQ(EntryField("path=p", "version"), std::nullopt);
  EXPECT_EQ(ExternalEntryText({{"other", "x"}}), "");
}

}  // namespace
}  // namespace quillfence::test
