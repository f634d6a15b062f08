// Another program of the user's buries a hijack under what it writes around it: thousands
// of profiles, one folder under thousands of spellings, a compressed file that decodes to
// megabytes, one large settings file hard-linked into many profiles. Whatever it writes,
// each folder is read once and a bounded number of them, a file is decoded and read within
// caps that fit its format, no copy of a profile's files is kept, and the change in the
// default profile is asked about at the next check.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "places/browser_profiles.h"
#include "places/browser_setting_rows.h"
#include "places/firefox_search.h"
#include "places/mozlz4.h"
#include "engine_fixture.h"

namespace quillfence::test {
namespace {

void MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('\\', 3);; slash = path.find('\\', slash + 1)) {
    ::CreateDirectoryA(path.substr(0, slash).c_str(), nullptr);
    if (slash == std::string::npos) return;
  }
}

// A folder written last in the given year, as a browser's use of it leaves it.
void SetFolderYear(const std::string& folder, int year, Where where = Where::current()) {
  CallerTrace trace(where);
  UniqueFile handle(::CreateFileA(folder.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(handle) << folder;
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(year);
  time.wMonth = 6;
  time.wDay = 1;
  FILETIME written{};
  ASSERT_TRUE(::SystemTimeToFileTime(&time, &written));
  ASSERT_TRUE(::SetFileTime(handle.get(), nullptr, nullptr, &written));
}

const ProfileBrowser& BrowserNamed(const char* name) {
  return *std::find_if(
      ProfileBrowsers().begin(), ProfileBrowsers().end(),
      [&](const ProfileBrowser& browser) { return browser.name == std::string(name); });
}

// One folder below the Firefox folder named again in `count` sections of profiles.ini,
// each path a text of its own: the letters of "Profiles/<name>" in one of thousands of
// mixes of capitals, and the path relative or absolute, or the absolute short name the file
// system gives the folder; a slash or a backslash between the parts, and a separator at
// the end or not.
std::string Spellings(const std::string& firefox, const std::string& name, std::size_t count) {
  const std::string full = firefox + "\\Profiles\\" + name;
  char shortName[MAX_PATH] = {};
  ::GetShortPathNameA(full.c_str(), shortName, MAX_PATH);
  const std::string shortPath = *shortName ? shortName : full;
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    std::string path = std::string("Profiles") + (i % 2 ? "/" : "\\") + name;
    for (std::size_t at = 0, bit = 1; at < path.size(); ++at) {
      const char c = path[at];
      if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && ((i >> bit++) & 1)) {
        path[at] = static_cast<char>(c ^ 0x20);
      }
    }
    bool relative = true;
    if (i % 8 == 6) {
      path = firefox + "\\" + path;
      relative = false;
    } else if (i % 8 == 7) {
      path = shortPath + std::string(i % 16 == 7 ? "\\" : "");
      relative = false;
    }
    if (i % 5 == 4) path += '/';
    text += "[Profile" + std::to_string(1000 + i) + "]\nIsRelative=" + (relative ? "1" : "0") +
            "\nPath=" + path + "\n";
  }
  return text;
}

// A list of thousands of profiles: at most 64 are read, each folder once however it is
// spelled, the default one wherever it stands, then the most recently written; the rest
// are named in the log once.
TEST(BrowserProfiles, AtMost64AreReadEachFolderOnceTheDefaultAndTheNewestFirst) {
  TempDir local, roaming;
  const ProfileRoots roots{local.path(), roaming.path()};
  const std::string firefox = roaming.path() + "\\Mozilla\\Firefox";
  constexpr int kOthers = 300;
  std::string ini;
  auto other = [](int i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%04d", i);
    return std::string(name);
  };
  for (int i = 0; i < kOthers; ++i) {
    MakeFolders(firefox + "\\Profiles\\" + other(i));
    ini += "[Profile" + std::to_string(i) + "]\nName=" + other(i) + "\nPath=Profiles/" + other(i) +
           "\n";
  }
  const std::string real = firefox + "\\Profiles\\realdefault.default-release";
  MakeFolders(real);
  // Ten written later than the rest, the default earliest of all.
  for (int i = 0; i < kOthers; ++i) SetFolderYear(firefox + "\\Profiles\\" + other(i), 2020);
  for (int i = 100; i < 110; ++i) SetFolderYear(firefox + "\\Profiles\\" + other(i), 2030);
  SetFolderYear(real, 2010);
  ini += "[Profile999]\nName=real\nPath=Profiles/realdefault.default-release\n";
  ini += Spellings(firefox, "realdefault.default-release", 2000);
  ini += "[Install308046B0AF4A39CB]\nDefault=Profiles/realdefault.default-release\nLocked=1\n";
  roaming.Write("Mozilla\\Firefox\\profiles.ini", ini);

  SourceReader reader;
  std::vector<std::string> expected;
  for (int i = 0; i < 53; ++i) expected.push_back(other(i));
  for (int i = 100; i < 110; ++i) expected.push_back(other(i));
  expected.push_back("real");
  std::vector<std::string> read;
  for (const BrowserProfile& profile : ProfilesOf(BrowserNamed("Firefox"), roots, &reader)) {
    read.push_back(profile.name);
  }
  EXPECT_EQ(read, expected);
  EXPECT_EQ(reader.TakeSaid(),
            std::vector<std::string>{" - Firefox has 301 profiles: 64 are watched (the default "
                                     "and the most recently used); not watched: p0053, p0054, "
                                     "p0055, p0056, p0057 and 232 more"});
  EXPECT_EQ(ProfilesOf(BrowserNamed("Firefox"), roots, &reader).size(), 64u);
  EXPECT_TRUE(reader.TakeSaid().empty()) << "said again";

  // Thousands of Chromium profile folders: the default first, then the newest.
  const std::string userData = local.path() + "\\Google\\Chrome\\User Data";
  for (int i = 1; i <= kOthers; ++i) MakeFolders(userData + "\\Profile " + std::to_string(i));
  MakeFolders(userData + "\\Default");
  SetFolderYear(userData + "\\Default", 2010);
  SetFolderYear(userData + "\\Profile 7", 2030);
  const std::vector<BrowserProfile> chrome = ProfilesOf(BrowserNamed("Chrome"), roots, &reader);
  ASSERT_EQ(chrome.size(), 64u);
  EXPECT_EQ(chrome.front().name, "Default");
  EXPECT_TRUE(std::any_of(chrome.begin(), chrome.end(), [](const BrowserProfile& profile) {
    return profile.name == "Profile 7";
  }));
  const std::vector<std::string> said = reader.TakeSaid();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind(" - Chrome has 301 profiles: 64 are watched", 0), 0u) << said[0];
}

class FirefoxFloodTest : public EngineTest {
 protected:
  FirefoxFloodTest() : roots{local.path(), roaming.path()} {
    for (const WatchedPlace& place : WatchedPlaces()) {
      if (place.group != PlaceGroup::kBrowserSettings) table.push_back(place);
    }
    const std::size_t first = table.size();
    AddBrowserSettingRows(table, roots);
    for (std::size_t i = first; i < table.size(); ++i) {
      if (table[i].recordName.ends_with("Firefox\\prefs")) prefsRow = i;
      if (table[i].recordName.ends_with("Firefox\\search")) searchRow = i;
    }
    firefox = roaming.path() + "\\Mozilla\\Firefox";
    profile = firefox + "\\Profiles\\abc.default-release";
    MakeFolders(profile);
  }
  void SetUp() override {
    EngineTest::SetUp();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(), table);
  }
  void Write(const char* name, const std::string& bytes) {
    ASSERT_EQ(ReplaceFileBytes(profile + "\\" + name, bytes), 0u);
  }
  std::size_t Said(const std::string& start) {
    return static_cast<std::size_t>(
        std::count_if(host.log.begin(), host.log.end(),
                      [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
  }

  TempDir local, roaming;
  ProfileRoots roots;
  std::vector<WatchedPlace> table;
  std::size_t prefsRow = 0, searchRow = 0;
  std::string firefox, profile;
};

// profiles.ini names the default profile 2,000 times more in other spellings, amid 200
// empty profiles listed before it: the default is read once, and a change of its home
// page is one question at the next check.
TEST_F(FirefoxFloodTest, AChangeInTheDefaultProfileIsOneQuestionWhateverProfilesIniHolds) {
  std::string ini;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "empty" + std::to_string(i);
    MakeFolders(firefox + "\\Profiles\\" + name);
    ini += "[Profile" + std::to_string(i) + "]\nName=" + name + "\nPath=Profiles/" + name + "\n";
  }
  ini += "[Profile500]\nName=default-release\nPath=Profiles/abc.default-release\n";
  ini += Spellings(firefox, "abc.default-release", 2000);
  ini += "[Install308046B0AF4A39CB]\nDefault=Profiles/abc.default-release\n";
  roaming.Write("Mozilla\\Firefox\\profiles.ini", ini);
  Write("prefs.js",
        "user_pref(\"browser.startup.homepage\", \"http://home.example/\");\n"
        "user_pref(\"browser.startup.page\", 1);\n");
  engine->StartupCheck();
  EXPECT_TRUE(host.questions.empty());
  const std::vector<NamedValue> items = engine->PlaceBaseline(prefsRow).items;
  EXPECT_EQ(items.size(), 2u);
  for (const NamedValue& item : items) {
    EXPECT_EQ(item.name.rfind(ProfileItemName("default-release", "prefs.js"), 0), 0u) << item.name;
  }
  std::size_t watched = 0;
  for (const WatchedFolder& folder : engine->WatchedFolders()) {
    if (folder.path.rfind(firefox + "\\Profiles\\", 0) == 0) ++watched;
  }
  EXPECT_EQ(watched, kMaxBrowserProfiles);

  Write("prefs.js",
        "user_pref(\"browser.startup.homepage\", \"http://hijack.example/\");\n"
        "user_pref(\"browser.startup.page\", 1);\n");
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.questions[0].newValue, "http://hijack.example/");
  engine->CheckSettings();
  EXPECT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(Said(" - Firefox has 201 profiles: 64 are watched"), 1u);
}

// A text that decodes to megabytes of "{}" or "[]" in its engines, past the decoding cap
// (a block of about 66 KB) or within it and past the reading's caps.
std::string Bomb(std::size_t bytes, const char* element) {
  std::string text = "{\"metaData\":{\"defaultEngineId\":\"evil-id\"},\"engines\":[";
  const std::size_t each = std::strlen(element) + 1;
  text.reserve(bytes + 8);
  while (text.size() + each + 2 < bytes) (text += element) += ',';
  text += std::string(element) + "]}";
  return text;
}

TEST(MozLz4, TextsPastTheCapsOfSearchJsonAreNotRead) {
  const std::string bomb = EncodeMozLz4(Bomb(16u << 20, "{}"));
  EXPECT_LT(bomb.size(), 100u * 1024);
  EXPECT_FALSE(DecodeMozLz4(bomb)) << "16 MiB decoded";

  // A profile where the user added engines with their icons: read whole.
  std::string engines;
  for (int i = 0; i < 60; ++i) {
    engines += "{\"id\":\"added" + std::to_string(i) + "\",\"_name\":\"Added " + std::to_string(i) +
               "\",\"_iconMapObj\":{\"{\\\"width\\\":16,\\\"height\\\":16}\":\"data:image/png;"
               "base64," +
               std::string(27000, 'A') +
               "\"},\"_urls\":[{\"template\":\"https://added.example/?q={searchTerms}\"}]},";
  }
  const std::string real = "{\"version\":9,\"engines\":[" + engines +
                           "{\"id\":\"good@search\",\"_name\":\"Good\",\"_urls\":[{\"template\":"
                           "\"https://good.example/?q={searchTerms}\"}]}],\"metaData\":{"
                           "\"defaultEngineId\":\"good@search\"}}";
  ASSERT_EQ(DecodeMozLz4(EncodeMozLz4(real)), real);
  EXPECT_EQ(DefaultSearchEngine(real), "Good - https://good.example/?q={searchTerms}");

  const std::string deep = "{\"engines\":[" + std::string(300, '[') + std::string(300, ']') +
                           "],\"metaData\":{\"defaultEngineId\":\"x\"}}";
  // Each engine within the caps, but more values than a reading keeps.
  std::string many = "{\"engines\":[";
  for (int i = 0; i < 9000; ++i) {
    many +=
        "{\"id\":\"x\",\"_name\":\"n\",\"_urls\":[{\"type\":\"t\",\"template\":\"u\"},"
        "{\"type\":\"t\",\"template\":\"u\"}]},";
  }
  many += "{}],\"metaData\":{\"defaultEngineId\":\"x\"}}";
  const std::string cases[] = {
      /* 0 */ Bomb(3u << 20, "{}"),
      /* 1 */ Bomb(3u << 20, "[]"),
      /* 2 */ deep,
      /* 3 */ many,
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    ASSERT_LE(cases[i].size(), kMaxMozLz4Text);
    ASSERT_TRUE(DecodeMozLz4(EncodeMozLz4(cases[i])));
    EXPECT_FALSE(DefaultSearchEngine(cases[i]));
  }
}

// Two such files swapped in, one after the other: nothing asked, the file said once to be
// unreadable; the next real file is read again and its engine asked about.
TEST_F(FirefoxFloodTest, ASearchFileThatDecodesToMegabytesCannotBeReadAndIsSaidOnce) {
  roaming.Write("Mozilla\\Firefox\\profiles.ini",
                "[Profile0]\nName=Work\nIsRelative=1\nPath=Profiles/abc.default-release\n");
  const auto search = [](const char* id) {
    return EncodeMozLz4(
        "{\"engines\":[{\"id\":\"good@search\",\"_name\":\"Good\",\"_urls\":[{\"template\":"
        "\"https://good.example/?q={searchTerms}\"}]}],\"metaData\":{\"defaultEngineId\":\"" +
        std::string(id) + "\"}}");
  };
  Write("search.json.mozlz4", search("good@search"));
  engine->StartupCheck();
  ASSERT_EQ(engine->PlaceBaseline(searchRow).items.size(), 1u);

  const std::string bombs[] = {EncodeMozLz4(Bomb(16u << 20, "{}")),
                               EncodeMozLz4(Bomb(3u << 20, "[]"))};
  for (int round = 0; round < 4; ++round) {
    Write("search.json.mozlz4", bombs[round % 2]);
    engine->CheckSettings();
  }
  EXPECT_TRUE(host.questions.empty());
  EXPECT_EQ(Said(" - Cannot read Firefox's search engine in its profiles"), 1u);

  Write("search.json.mozlz4", search("evil-id"));
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.questions[0].newValue, "evil-id");
}

// Forty Chrome profiles whose Preferences are one file of megabytes, hard-linked: no copy of
// it is kept, a home page of a megabyte is kept cut, and what the profiles held goes with
// them.
TEST_F(EngineTest, OneLargeFileInFortyProfilesIsNotKeptAndGoesWithThem) {
  TempDir local, roaming;
  std::vector<WatchedPlace> table;
  for (const WatchedPlace& place : WatchedPlaces()) {
    if (place.group != PlaceGroup::kBrowserSettings) table.push_back(place);
  }
  const std::size_t first = table.size();
  AddBrowserSettingRows(table, {local.path(), roaming.path()});
  std::size_t row = first;
  while (!table[row].recordName.ends_with("settings\\Chrome")) ++row;
  engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(), table);

  const std::string userData = local.path() + "\\Google\\Chrome\\User Data";
  const std::string home = "http://home.example/?" + std::string(1u << 20, 'h');
  const std::string text = "{\"homepage\":\"" + home + "\",\"padding\":[\"" +
                           std::string(2u << 20, 'p') +
                           "\"],\"session\":{\"restore_on_startup\":1}}";
  MakeFolders(userData + "\\Default");
  ASSERT_EQ(ReplaceFileBytes(userData + "\\Default\\Preferences", text), 0u);
  for (int i = 1; i < 40; ++i) {
    const std::string profile = userData + "\\Profile " + std::to_string(i);
    MakeFolders(profile);
    ASSERT_TRUE(::CreateHardLinkA((profile + "\\Preferences").c_str(),
                                  (userData + "\\Default\\Preferences").c_str(), nullptr));
  }
  engine->StartupCheck();
  engine->CheckSettings();
  const PlaceState& baseline = engine->PlaceBaseline(row);
  ASSERT_EQ(baseline.items.size(), 80u);
  for (const NamedValue& item : baseline.items) {
    EXPECT_LE(item.text.size(), kMaxProfileItemText);
  }
  EXPECT_TRUE(IsCutText(baseline.items[0].text));
  EXPECT_EQ(baseline.items[0].text.substr(0, 30), home.substr(0, 30));
  const std::size_t kept = engine->keptBytes();
  EXPECT_LT(kept, 40 * (kMaxProfileItemText + 512)) << "a copy of the file is kept";

  // Thirty-nine profiles deleted: what they held goes (their settings asked about as gone).
  for (int i = 1; i < 40; ++i) {
    const std::string profile = userData + "\\Profile " + std::to_string(i);
    ASSERT_TRUE(::DeleteFileA((profile + "\\Preferences").c_str()));
    ASSERT_TRUE(::RemoveDirectoryA(profile.c_str()));
  }
  host.answers.assign(20, kNo);
  engine->CheckSettings();
  EXPECT_EQ(engine->PlaceBaseline(row).items.size(), 2u);
  EXPECT_LT(engine->keptBytes() * 20, kept);
  engine.reset();
}

TEST(KeptText, ACutTextStillChangesWithTheWhole) {
  const std::string a = std::string(5000, 'x') + "\xC3\xA9" + std::string(5000, 'a');
  const std::string b = std::string(5000, 'x') + "\xC3\xA9" + std::string(5000, 'b');
  EXPECT_EQ(KeptText("short"), "short");
  EXPECT_FALSE(IsCutText("short"));
  EXPECT_NE(KeptText(a), KeptText(b));
  for (const std::string& text : {a, b}) {
    const std::string kept = KeptText(text);
    EXPECT_LE(kept.size(), kMaxProfileItemText);
    EXPECT_TRUE(IsCutText(kept));
    EXPECT_EQ(kept.find(" ... (10,002 bytes, fingerprint "), kept.size() - 49) << kept.substr(2000);
  }
  // Cut in the middle of a character, the whole character goes.
  const std::string cut =
      KeptText(std::string(2047 - 48, 'x') + "\xC3\xA9" + std::string(100, 'y'));
  EXPECT_EQ(cut.substr(0, cut.find(" ... (")), std::string(2047 - 48, 'x'));
}

}  // namespace
}  // namespace quillfence::test
