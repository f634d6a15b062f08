// The profile places against files the real browsers wrote: the fixtures under
// tests/fixtures/browsers, made by tools/browser-fixtures/make.sh with Debian's chromium and
// firefox-esr driven through their own settings pages, add-on manager and search service.
// Each state is copied into sandboxed application data folders, as the browser would leave
// it, and the engine runs on them with a scripted user. The browsers are never run here.
#include <gtest/gtest.h>

#include <windows.h>

#include "places/browser_setting_rows.h"
#include "places/chromium_extensions.h"
#include "places/extension_rows.h"
#include "places/firefox_extensions.h"
#include "places/firefox_search.h"
#include "places/mozlz4.h"
#include "engine_fixture.h"
#include "settings/browser_actions.h"
#include "settings/file_snapshot.h"

namespace quillfence::test {
namespace {

const std::string kFixtures = QF_BROWSER_FIXTURES;
// The extension the fixtures load: its ID as Chromium gave it to the folder it loaded.
constexpr char kExtensionId[] = "cdginbnalcnelccgacneocdinlgmefpn";
constexpr char kAddonId[] = "locale-search@fixtures.example";

void MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('\\', 3);; slash = path.find('\\', slash + 1)) {
    ::CreateDirectoryA(path.substr(0, slash).c_str(), nullptr);
    if (slash == std::string::npos) return;
  }
}

std::string ReadFixture(const std::string& path) {
  const FileBytes file = ReadFileBytes(path, 16u << 20);
  EXPECT_EQ(file.error, 0u) << path;
  return file.bytes;
}

// Copies a fixture folder over a destination, each file replaced whole; "@EXTENSION@"
// becomes the JSON text of the extension's folder. "extensions folder.txt" names the files
// of a Firefox profile's extensions folder, which are made empty (only their names are
// read); the folder holds nothing else afterwards.
void CopyTree(const std::string& from, const std::string& to, const std::string& extension) {
  MakeFolders(to);
  WIN32_FIND_DATAA found;
  HANDLE find = ::FindFirstFileA((from + "\\*").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE) << from;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      CopyTree(from + "\\" + name, to + "\\" + name, extension);
      continue;
    }
    std::string bytes = ReadFixture(from + "\\" + name);
    if (name == "extensions folder.txt") {
      const std::string folder = to + "\\extensions";
      MakeFolders(folder);
      for (std::size_t start = 0, end; (end = bytes.find('\n', start)) != std::string::npos;
           start = end + 1) {
        ASSERT_EQ(ReplaceFileBytes(folder + "\\" + bytes.substr(start, end - start), ""), 0u);
      }
      continue;
    }
    std::string escaped;
    for (char c : extension) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    for (std::size_t at = bytes.find("@EXTENSION@"); at != std::string::npos;
         at = bytes.find("@EXTENSION@", at)) {
      bytes.replace(at, 11, escaped);
    }
    ASSERT_EQ(ReplaceFileBytes(to + "\\" + name, bytes), 0u) << to << "\\" << name;
  } while (::FindNextFileA(find, &found));
  ::FindClose(find);
}

// A host that keeps each question's heading as well.
class HeadingHost : public ScriptedHost {
 public:
  bool Ask(const Question& question) override {
    headings.push_back(question.place->heading);
    return ScriptedHost::Ask(question);
  }
  std::vector<std::string> headings;
};

class RealBrowsersTest : public EngineTest {
 protected:
  RealBrowsersTest() : roots{local.path(), roaming.path()} {
    for (const WatchedPlace& place : WatchedPlaces()) {
      if (place.group != PlaceGroup::kExtensions && place.group != PlaceGroup::kBrowserSettings) {
        table.push_back(place);
      }
    }
    for (WatchedPlace& place : ExtensionRows(roots)) table.push_back(std::move(place));
    AddBrowserSettingRows(table, roots);
    extension = local.path() + "\\fixture extension";
    CopyTree(kFixtures + "\\extension", extension, "");
  }
  void SetUp() override {
    EngineTest::SetUp();
    SetBrowserStartHook([](const std::string&, const std::string&) { return std::uint32_t{0}; });
    engine =
        std::make_unique<Engine>(noting, cipher, build::kDatabasePassword, folder.path(), table);
  }
  // Chrome's User Data as the state of the fixtures left Chromium's.
  void Chromium(const std::string& state) {
    CopyTree(kFixtures + "\\chromium\\" + state, local.path() + "\\Google\\Chrome\\User Data",
             extension);
  }
  std::string ChromePreferences() {
    return local.path() + "\\Google\\Chrome\\User Data\\Default\\Preferences";
  }
  std::string FirefoxFolder() { return roaming.path() + "\\Mozilla\\Firefox"; }
  // The profiles Firefox's profiles.ini lists, by name (their folders are under Profiles).
  void FirefoxProfiles(const std::vector<std::string>& names) {
    std::string ini;
    for (std::size_t i = 0; i < names.size(); ++i) {
      ini += "[Profile" + std::to_string(i) + "]\nName=" + names[i] +
             "\nIsRelative=1\nPath=Profiles/" + names[i] + "\n";
    }
    MakeFolders(FirefoxFolder());
    ASSERT_EQ(ReplaceFileBytes(FirefoxFolder() + "\\profiles.ini", ini), 0u);
  }
  // The profile as the state left it: its extensions folder holds the files the state
  // lists, and no others.
  void Firefox(const std::string& profile, const std::string& state) {
    const std::string folder = FirefoxFolder() + "\\Profiles\\" + profile;
    ASSERT_EQ(DeletePath(folder + "\\extensions"), 0u);
    CopyTree(kFixtures + "\\firefox\\" + state, folder, "");
  }
  std::size_t RowOf(const std::string& recordEnd) {
    for (std::size_t row = 0; row < table.size(); ++row) {
      if (table[row].recordName.ends_with(recordEnd)) return row;
    }
    ADD_FAILURE() << "no row " << recordEnd;
    return 0;
  }
  const std::vector<PageQuestion>& questions() { return noting.pageQuestions; }
  // The texts every question showed, "<old> -> <new>", for a failure to print.
  std::string Asked() {
    std::string all;
    for (const PageQuestion& q : questions()) all += "\n  " + q.oldValue + " -> " + q.newValue;
    return all;
  }

  TempDir local, roaming;
  ProfileRoots roots;
  std::string extension;
  std::vector<WatchedPlace> table;
  HeadingHost noting;
};

// The name the browser shows the fixture extension by for a user of this language, when
// the profile names none: the English one for English, the default locale's (French)
// otherwise.
std::string NameForUser() {
  return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_ENGLISH ? "Locale Search (English)"
                                                                     : "Recherche Locale";
}

// What the fixture extension's manifest takes over, as its item says.
const std::string kTakesOver =
    "; takes over search engine find.locale-search.example, home page "
    "https://home.locale-search.example/, start-up pages https://start.locale-search.example/";

// Chromium 150 and later write disable_reasons ([1] when the user disabled the extension,
// the key gone when enabled again) and no state: both switches are asked about, under a
// heading that says the extensions changed.
TEST_F(RealBrowsersTest, ChromiumExtensionSwitchedOffAndOnAgainIsAskedAbout) {
  Chromium("extension");
  engine->StartupCheck();
  EXPECT_TRUE(questions().empty()) << Asked();
  const std::string item = NameForUser() + " 1.0, from unpacked";
  const std::string id = std::string(" (ID ") + kExtensionId + ", profile Default)";
  const std::string off = ", disabled";

  const struct {
    const char* state;
    std::string oldValue;
    std::string newValue;
  } steps[] = {
      {"extension-disabled", item + kTakesOver, item + off + kTakesOver + id},
      {"extension-enabled", item + off + kTakesOver, item + kTakesOver + id},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.state);
    const std::size_t before = questions().size();
    Chromium(step.state);
    noting.answers = {kNo};
    engine->CheckSettings();
    ASSERT_EQ(questions().size(), before + 1) << Asked();
    EXPECT_EQ(questions().back().oldValue, step.oldValue);
    EXPECT_EQ(questions().back().newValue, step.newValue);
    EXPECT_EQ(noting.headings.back(), "WARNING! The extensions of Chrome have changed!");
  }

  PlaceChange change;
  change.itemChanged = true;
  const struct {
    const char* state;
    const char* reasons;
    bool disabled;
  } entries[] = {
      /* 0 */ {"", "", false},
      /* 1 */ {"", "[]", false},
      /* 2 */ {"", "[1]", true},
      /* 3 */ {"", "[4,8]", true}, /* 4 */ {"", "0", false}, /* 5 */ {"", "1", true},
      /* 6 */ {"0", "", true},     /* 7 */ {"1", "", false},
  };
  for (std::size_t i = 0; i < std::size(entries); ++i) {
    EXPECT_EQ(ExtensionDisabled(entries[i].state, entries[i].reasons), entries[i].disabled)
        << "case " << i;
  }
}

// The name is the one the browser shows: in the profile's language where the entry names
// one (current_locale), else in the user's, else in the extension's default locale.
TEST_F(RealBrowsersTest, ChromiumExtensionIsNamedInTheProfilesLanguage) {
  Chromium("extension");
  engine->StartupCheck();
  const std::size_t row = RowOf("profiles\\Chrome");
  const std::string itemName = std::string("Default\x1f") + kExtensionId;
  EXPECT_EQ(
      engine->PlaceBaseline(row).items,
      (std::vector<NamedValue>{{itemName, NameForUser() + " 1.0, from unpacked" + kTakesOver}}));

  // The same entry with the locale a packed extension's entry carries.
  std::string preferences = ReadFixture(ChromePreferences());
  const std::string location = "\"location\":8";
  const std::size_t at = preferences.find(location);
  ASSERT_NE(at, std::string::npos);
  for (const auto& [locale, name] :
       {std::pair{"fr", "Recherche Locale"}, std::pair{"en-GB", "Locale Search (English)"}}) {
    SCOPED_TRACE(locale);
    std::string edited = preferences;
    edited.insert(at, std::string("\"current_locale\":\"") + locale + "\",");
    ASSERT_EQ(ReplaceFileBytes(ChromePreferences(), edited), 0u);
    noting.answers = {kNo};
    engine->CheckSettings();
    EXPECT_EQ(engine->PlaceBaseline(row).items,
              (std::vector<NamedValue>{
                  {itemName, std::string(name) + " 1.0, from unpacked" + kTakesOver}}))
        << Asked();
  }
  EXPECT_EQ(LocaleFallbacks({"en-US", "", "fr", "..", "en"}),
            (std::vector<std::string>{"en_US", "en", "fr"}));
}

// An extension that has gone is asked about under a heading that does not call it added.
// Firefox's add-ons are named as Firefox shows them too: in the user's language.
TEST_F(RealBrowsersTest, AnExtensionThatHasGoneIsNotCalledAdded) {
  Chromium("extension");
  FirefoxProfiles({"fixture"});
  Firefox("fixture", "extension");
  engine->StartupCheck();
  EXPECT_TRUE(questions().empty()) << Asked();
  const std::size_t firefoxRow = RowOf("profiles\\Firefox");
  EXPECT_EQ(engine->PlaceBaseline(firefoxRow).items,
            (std::vector<NamedValue>{
                {std::string("fixture\x1f") + kAddonId, NameForUser() + " 1.0, from web store"}}));

  const struct {
    const char* browser;
    std::size_t row;
    const char* heading;
  } steps[] = {
      {"chromium", RowOf("profiles\\Chrome"), "WARNING! The extensions of Chrome have changed!"},
      {"firefox", firefoxRow, "WARNING! The add-ons of Firefox have changed!"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.browser);
    const std::size_t before = questions().size();
    if (std::string(step.browser) == "chromium") {
      Chromium("extension-removed");
    } else {
      Firefox("fixture", "extension-removed");
    }
    noting.answers.assign(8, kNo);
    engine->CheckSettings();
    std::size_t asked = 0;
    for (std::size_t q = before; q < questions().size(); ++q) {
      if (questions()[q].place != &table[step.row]) continue;
      ++asked;
      EXPECT_EQ(questions()[q].newValue, kNone);
      EXPECT_EQ(noting.headings[q], step.heading);
    }
    EXPECT_EQ(asked, 1u) << Asked();
  }
}

// A new Firefox profile lists Firefox's own add-ons (location app-builtin-addons) and
// chooses Firefox's own engine: no question. An update that brings a new add-on of its
// own asks nothing either. Another engine chosen is asked about by its name, and undone.
TEST_F(RealBrowsersTest, ANewFirefoxProfileAndAnUpdateAskNothing) {
  FirefoxProfiles({"first"});
  Firefox("first", "before-update");
  engine->StartupCheck();
  EXPECT_TRUE(questions().empty()) << Asked();

  // A profile made while the guard runs.
  FirefoxProfiles({"first", "fixture"});
  Firefox("fixture", "new-profile");
  engine->CheckSettings();
  EXPECT_TRUE(questions().empty()) << Asked();
  // The update brings ipp-activator@mozilla.com to the first profile.
  Firefox("first", "new-profile");
  engine->CheckSettings();
  EXPECT_TRUE(questions().empty()) << Asked();

  const std::optional<std::string> text =
      DecodeMozLz4(ReadFixture(kFixtures + "\\firefox\\new-profile\\search.json.mozlz4"));
  ASSERT_TRUE(text);
  EXPECT_EQ(DefaultSearchEngine(*text), "Google (the built-in default)");

  // The engine the search settings chose. YES puts back the file as it was with Firefox's
  // own engine, which the guard kept though it asked nothing about it.
  const std::string file = FirefoxFolder() + "\\Profiles\\fixture\\search.json.mozlz4";
  const std::string builtIn = ReadFixture(file);
  ASSERT_EQ(ReplaceFileBytes(
                file, ReadFixture(kFixtures + "\\firefox\\search-engine\\search.json.mozlz4")),
            0u);
  noting.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(questions().size(), 1u) << Asked();
  EXPECT_EQ(questions()[0].place, &table[RowOf("Firefox\\search")]);
  EXPECT_EQ(questions()[0].oldValue, kNone);
  EXPECT_EQ(questions()[0].newValue, "Bing (built in)");
  EXPECT_EQ(ReadFixture(file), builtIn) << "the file with Firefox's own engine is back";
  engine->CheckSettings();
  EXPECT_EQ(questions().size(), 1u) << Asked();
}

// An add-on file dropped into a profile is one question: asked about as a file, and not
// again once Firefox lists it at its next start.
TEST_F(RealBrowsersTest, ASideLoadedFileIsOneQuestion) {
  FirefoxProfiles({"fixture"});
  Firefox("fixture", "extension-removed");
  engine->StartupCheck();
  const std::string folder = FirefoxFolder() + "\\Profiles\\fixture\\extensions";
  const std::string name = "side-loaded@fixtures.example.xpi";
  MakeFolders(folder);
  ASSERT_EQ(ReplaceFileBytes(folder + "\\" + name,
                             ReadFixture(kFixtures + "\\firefox\\side-loaded-file\\" + name)),
            0u);
  noting.answers.assign(8, kNo);
  engine->CheckSettings();
  const WatchedPlace* sideLoaded = &table[RowOf("Firefox\\side-loaded")];
  std::vector<std::string> asked;
  for (const PageQuestion& question : questions()) {
    if (question.place == sideLoaded) asked.push_back(question.newValue);
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"side-loaded file " + name +
                                             ", not yet listed by Firefox (ID "
                                             "side-loaded@fixtures.example, profile fixture)"}))
      << Asked();

  const std::size_t before = questions().size();
  Firefox("fixture", "side-loaded");
  engine->CheckSettings();
  for (std::size_t q = before; q < questions().size(); ++q) {
    EXPECT_NE(questions()[q].place, sideLoaded) << Asked();
  }
}

// The settings the browsers' own pages wrote are asked about with the values they hold.
TEST_F(RealBrowsersTest, SettingsThePagesWroteAreAskedAbout) {
  Chromium("baseline");
  FirefoxProfiles({"fixture"});
  Firefox("fixture", "new-profile");
  engine->StartupCheck();
  EXPECT_TRUE(questions().empty()) << Asked();
  const struct {
    const char* browser;
    const char* state;
    std::vector<std::string> shown;  // the new values, in any order
  } steps[] = {
      /* 0 */ {"chromium", "home-page", {"https://home.fixtures.example/", "false"}},
      /* 1 */
      {"chromium",
       "startup-pages",
       {"4", "https://start.fixtures.example/a https://start.fixtures.example/b"}},
      /* 2 */ {"firefox", "home-page", {"https://home.fixtures.example/"}},
      /* 3 */
      {"firefox",
       "startup-pages",
       {"https://start.fixtures.example/a|https://start.fixtures.example/b"}},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i);
    const std::size_t before = questions().size();
    if (std::string(steps[i].browser) == "chromium") {
      Chromium(steps[i].state);
    } else {
      Firefox("fixture", steps[i].state);
    }
    noting.answers.assign(8, kNo);
    engine->CheckSettings();
    std::vector<std::string> shown;
    for (std::size_t q = before; q < questions().size(); ++q) {
      const std::string& value = questions()[q].newValue;
      shown.push_back(value.substr(0, value.find(" (")));
    }
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> expected = steps[i].shown;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected) << Asked();
  }
}

}  // namespace
}  // namespace quillfence::test
