// The Chromium browsers' own settings in every profile: asked about with browser, profile
// and setting; undone in a way the browser honours (Chrome's reset request, the others'
// settings page); accepted, stored and compared at the next start; and a settings file
// that cannot be read now changes nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "places/browser_setting_rows.h"
#include "places/chromium_settings.h"
#include "engine_fixture.h"
#include "settings/browser_actions.h"
#include "win/error_words.h"

namespace quillfence::test {
namespace {

void MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('\\', 3);; slash = path.find('\\', slash + 1)) {
    ::CreateDirectoryA(path.substr(0, slash).c_str(), nullptr);
    if (slash == std::string::npos) return;
  }
}

void WriteFile(const std::string& path, const std::string& bytes) {
  ASSERT_EQ(ReplaceFileBytes(path, bytes), 0u) << path;
}

// Secure Preferences holds the signed values, Preferences the search engine.
std::string SecureText(const std::string& home, const std::string& urls = "\"http://a.example/\"") {
  return "{\"homepage\": \"" + home +
         "\", \"homepage_is_newtabpage\": false, \"session\": {\"restore_on_startup\": 4, "
         "\"startup_urls\": [" +
         urls + "]}, \"protection\": {\"macs\": {\"homepage\": \"AB\"}}}";
}
std::string PlainText(const std::string& searchUrl) {
  return "{\"homepage\": \"http://ignored.example/\", \"default_search_provider_data\": "
         "{\"template_url_data\": {\"short_name\": \"Example\", \"keyword\": \"ex\", \"url\": \"" +
         searchUrl + "\"}}}";
}

class ChromiumSettingsTest : public EngineTest {
 protected:
  ChromiumSettingsTest() : roots{local.path(), roaming.path()} {
    for (const WatchedPlace& place : WatchedPlaces()) {
      if (place.group != PlaceGroup::kBrowserSettings) table.push_back(place);
    }
    first = table.size();
    AddBrowserSettingRows(table, roots);
  }
  void SetUp() override {
    EngineTest::SetUp();
    Restart();
  }
  void Restart() {
    engine.reset();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(), table);
  }
  std::string Profile(const char* browserFolder, const std::string& name) {
    const std::string path = local.path() + "\\" + browserFolder + "\\User Data\\" + name;
    MakeFolders(path);
    return path;
  }
  std::size_t RowOf(const std::string& browser) {
    for (std::size_t row = first; row < table.size(); ++row) {
      if (table[row].recordName.ends_with("settings\\" + browser)) return row;
    }
    ADD_FAILURE() << "no row for " << browser;
    return 0;
  }

  TempDir local, roaming;
  ProfileRoots roots;
  std::vector<WatchedPlace> table;
  std::size_t first = 0;
};

TEST_F(ChromiumSettingsTest, ChromeAsksForItsResetAndIsNotAskedAgainWhileTheChangeStays) {
  const std::string one = Profile("Google\\Chrome", "Default");
  const std::string two = Profile("Google\\Chrome", "Profile 1");
  for (const std::string& profile : {one, two}) {
    WriteFile(profile + "\\Secure Preferences", SecureText("http://home.example/"));
    WriteFile(profile + "\\Preferences", PlainText("https://search.example/?q={searchTerms}"));
  }
  engine->StartupCheck();
  EXPECT_TRUE(host.questions.empty());
  const std::size_t row = RowOf("Chrome");
  const char sep = kProfileSeparator;
  // Seven settings in each of the two profiles; the home page from the signed file.
  ASSERT_EQ(engine->PlaceBaseline(row).items.size(), 14u);
  EXPECT_EQ(engine->PlaceBaseline(row).items[0],
            (NamedValue{std::string("Default") + sep + "homepage", "http://home.example/"}));

  // Another process writes the signed file of the second profile: asked, with the
  // profile and the setting named.
  WriteFile(two + "\\Secure Preferences",
            SecureText("http://hijack.example/", "\"http://a.example/\", \"http://b.example/\""));
  host.answers = {kYes, kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 2u);
  EXPECT_EQ(host.questions[0].oldValue, "http://home.example/");
  EXPECT_EQ(host.questions[0].newValue, "http://hijack.example/");
  EXPECT_EQ(host.questions[0].note, "Chrome profile \"Profile 1\": home page");
  EXPECT_EQ(host.questions[1].oldValue, "http://a.example/");
  EXPECT_EQ(host.questions[1].newValue, "http://a.example/ http://b.example/");
  EXPECT_EQ(host.questions[1].note, "Chrome profile \"Profile 1\": start-up pages");

  // YES: the reset request Chrome reads, the file left to Chrome.
  DWORD type = 0;
  std::string bytes;
  ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, "Software\\Google\\Chrome\\TriggeredReset", "ToolName",
                          &type, &bytes));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(bytes, std::string("Quillfence\0", 11));
  ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, "Software\\Google\\Chrome\\TriggeredReset",
                          "Timestamp", &type, &bytes));
  EXPECT_EQ(type, static_cast<DWORD>(REG_QWORD));
  ASSERT_EQ(bytes.size(), 8u);
  std::uint64_t stamp = 0;
  std::memcpy(&stamp, bytes.data(), 8);
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  EXPECT_LE(stamp, ticks);
  EXPECT_GT(stamp + 600'000'000ull, ticks) << "the time stamp is not now";
  EXPECT_EQ(ReadFileBytes(two + "\\Secure Preferences", 1 << 20).bytes,
            SecureText("http://hijack.example/", "\"http://a.example/\", \"http://b.example/\""));
  EXPECT_NE(std::find(host.log.begin(), host.log.end(),
                      " - New Chrome profile setting detected - action: Chrome asked to offer a "
                      "reset of its settings at its next start"),
            host.log.end());
  EXPECT_TRUE(host.successes.empty());

  // Not asked again while the change stays; NO was stored at once.
  engine->CheckSettings();
  engine->CheckSettings();
  EXPECT_EQ(host.questions.size(), 2u);
  ASSERT_TRUE(engine->ReadStoredRecord().rows[row]);
  const std::vector<NamedValue> stored = engine->ReadStoredRecord().rows[row]->items;
  EXPECT_NE(std::find(stored.begin(), stored.end(),
                      NamedValue{std::string("Profile 1") + sep + "session.startup_urls",
                                 "http://a.example/ http://b.example/"}),
            stored.end());

  // Chrome's reset puts the page back: nothing to ask.
  WriteFile(two + "\\Secure Preferences",
            SecureText("http://home.example/", "\"http://a.example/\", \"http://b.example/\""));
  engine->CheckSettings();
  EXPECT_EQ(host.questions.size(), 2u);

  // The search engine in Preferences, changed while the guard was not running: compared
  // at the next start, its host looked up in the search list.
  Restart();
  WriteFile(one + "\\Preferences", PlainText("http://evil.example:8080/s?q={searchTerms}"));
  host.answers = {kNo};
  engine->StartupCheck();
  ASSERT_EQ(host.questions.size(), 3u);
  EXPECT_EQ(host.questions[2].newValue, "http://evil.example:8080/s?q={searchTerms}");
  EXPECT_EQ(host.questions[2].note, "Chrome profile \"Default\": search engine address");
}

// The path a setting is read from, the lookups of its changes, and which spyware list they
// go to.
TEST_F(ChromiumSettingsTest, SettingsAreReadWhereChromiumKeepsThemAndLookedUpByKind) {
  const std::string profile = Profile("Google\\Chrome", "Default");
  const std::size_t row = RowOf("Chrome");
  WriteFile(profile + "\\Preferences", PlainText("https://user:pw@s.example/?q={searchTerms}"));
  SourceReader reader;
  std::optional<PlaceState> state = table[row].source->Read(reader);
  ASSERT_TRUE(state);
  // Only Preferences: its home page counts.
  EXPECT_EQ(state->items.front().text, "http://ignored.example/");

  struct Case {
    const char* setting;
    const char* newValue;
    std::vector<std::string> lookups;
    DatabaseKind database;
  };
  const Case cases[] = {
      /* 0 */ {"homepage", "http://h.example/", {"http://h.example/"}, DatabaseKind::kHome},
      /* 1 */
      {"session.startup_urls",
       "http://a/ http://b/",
       {"http://a/", "http://b/"},
       DatabaseKind::kHome},
      /* 2 */
      {"default_search_provider_data.template_url_data.url",
       "https://user:pw@s.example:443/?q={searchTerms}",
       {"s.example"},
       DatabaseKind::kSearch},
      /* 3 */
      {"default_search_provider_data.template_url_data.keyword", "ex", {}, DatabaseKind::kSearch},
      /* 4 */ {"session.restore_on_startup", "5", {}, DatabaseKind::kHome},
      /* 5 */ {"homepage", kNone, {}, DatabaseKind::kHome},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    PlaceChange change;
    change.oldValue = "old";
    change.newValue = c.newValue;
    change.item = NamedValue{ProfileItemName("Default", c.setting), c.newValue};
    change.itemChanged = true;
    table[row].source->Describe(change, {}, {});
    EXPECT_EQ(change.lookups, c.lookups) << "case " << i;
    EXPECT_EQ(change.database, c.database) << "case " << i;
  }
}

// Edge and Brave read no reset request the guard knows of: YES starts the browser with the
// profile at the settings page of the setting.
TEST_F(ChromiumSettingsTest, EdgeAndBraveAreStartedAtTheSettingsPage) {
  const std::string edge = Profile("Microsoft\\Edge", "Profile 2");
  const std::string brave = Profile("BraveSoftware\\Brave-Browser", "Default");
  WriteFile(edge + "\\Preferences", PlainText("https://www.bing.com/search?q={searchTerms}"));
  WriteFile(brave + "\\Secure Preferences", SecureText("http://home.example/"));
  SetTextValue(HKEY_LOCAL_MACHINE,
               "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe", "",
               L"\"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe\"");
  std::vector<std::string> started;
  SetBrowserStartHook([&](const std::string& program, const std::string& argument) {
    started.push_back(program + "|" + argument);
    return 0u;
  });
  engine->StartupCheck();

  WriteFile(edge + "\\Preferences", PlainText("http://evil.example/?q={searchTerms}"));
  WriteFile(brave + "\\Secure Preferences",
            SecureText("http://home.example/", "\"http://evil.example/\""));
  host.answers = {kYes, kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 2u);
  EXPECT_EQ(started, (std::vector<std::string>{
                         "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe|"
                         "--profile-directory=\"Profile 2\" edge://settings/search"}));
  // Brave is registered nowhere: the undo fails and says so, once.
  EXPECT_NE(host.log.back().find(" - New Brave profile setting detected - action: restore"),
            std::string::npos);
  EXPECT_NE(host.log.back().find(std::string(kFailedSuffix) + ErrorWords(2) + ")"),
            std::string::npos)
      << host.log.back();
  engine->CheckSettings();
  EXPECT_EQ(host.questions.size(), 2u);
  EXPECT_EQ(started.size(), 1u);
}

// Truncated, broken or not a file: the last good state stays, and nothing is asked; a
// profile that appears is read from then on, and its folder watched.
TEST_F(ChromiumSettingsTest, ASettingsFileThatCannotBeReadNowChangesNothing) {
  const std::string profile = Profile("Google\\Chrome", "Default");
  WriteFile(profile + "\\Secure Preferences", SecureText("http://home.example/"));
  engine->StartupCheck();
  const std::size_t row = RowOf("Chrome");
  const PlaceState before = engine->PlaceBaseline(row);
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "[";
  const std::string broken[] = {
      /* 0 */ SecureText("http://hijack.example/").substr(0, 40),
      /* 1 */ deep,
      /* 2 */ "\xFF\xFE{",
  };
  for (std::size_t i = 0; i < std::size(broken); ++i) {
    WriteFile(profile + "\\Secure Preferences", broken[i]);
    engine->CheckSettings();
    EXPECT_TRUE(host.questions.empty()) << "case " << i;
    EXPECT_EQ(engine->PlaceBaseline(row), before) << "case " << i;
  }
  ASSERT_TRUE(::DeleteFileA((profile + "\\Secure Preferences").c_str()));
  ASSERT_TRUE(::CreateDirectoryA((profile + "\\Secure Preferences").c_str(), nullptr));
  engine->CheckSettings();
  EXPECT_TRUE(host.questions.empty());
  ASSERT_TRUE(::RemoveDirectoryA((profile + "\\Secure Preferences").c_str()));

  // Whole again, with a change: asked.
  WriteFile(profile + "\\Secure Preferences", SecureText("http://hijack.example/"));
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.questions[0].oldValue, "http://home.example/");

  // A new profile: watched and read from now on.
  const std::string added = Profile("Google\\Chrome", "Profile 7");
  const std::vector<WatchedFolder> folders = table[row].source->WatchFolders();
  EXPECT_NE(std::find(folders.begin(), folders.end(), WatchedFolder{added, false}), folders.end());
  WriteFile(added + "\\Secure Preferences", "{\"homepage\": \"http://new-profile.example/\"}");
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 2u);
  EXPECT_EQ(host.questions[1].newValue, "http://new-profile.example/");
  EXPECT_EQ(host.questions[1].note, "Chrome profile \"Profile 7\": home page");
}

}  // namespace
}  // namespace quillfence::test
