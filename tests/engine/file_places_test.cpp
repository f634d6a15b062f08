// Places kept in files: a keyed row whose source reads a file through the engine's
// reader. An item added, changed or removed is asked about, undone, accepted, stored and
// compared at the next start; the file is read again only when its stamp changes; and the
// browser profiles the file sources live in are found from what a test writes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "places/browser_profiles.h"
#include "engine/place_watch.h"
#include "engine_fixture.h"
#include "win/unique.h"

namespace quillfence::test {
namespace {

// A file of "name=text" lines; a keyed place whose undo rewrites the file whole.
class LinesSource : public Source {
 public:
  explicit LinesSource(std::string path) : path_(std::move(path)) {}
  Shape shape() const override { return Shape::kKeyed; }
  std::optional<PlaceState> Read(SourceReader& reader) const override {
    std::vector<FileStamp> stamps{StampOf(path_)};
    if (const SourceReader::Made* made = reader.Recall(this, stamps)) return made->state;
    ++parses;
    const FileBytes& file = reader.File(path_, 1 << 20);
    std::optional<PlaceState> state;
    if (file.error == 0) {
      state.emplace();
      std::size_t start = 0;
      while (start < file.bytes.size()) {
        std::size_t end = file.bytes.find('\n', start);
        if (end == std::string::npos) end = file.bytes.size();
        std::string line = file.bytes.substr(start, end - start);
        std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
          state->items.push_back({line.substr(0, equals), line.substr(equals + 1)});
        }
        start = end + 1;
      }
    }
    if (!state) reader.Failed(static_cast<std::int32_t>(file.error));
    reader.Remember(this, std::move(stamps), state);
    return state;
  }
  std::string Name() const override { return path_; }
  std::int32_t Undo(const PlaceChange& change) const override {
    if (busy) return kUndoLater;
    SourceReader reader;
    std::optional<PlaceState> state = Read(reader);
    if (!state) return 2;
    WatchedPlace place;
    place.source = std::shared_ptr<const Source>(this, [](const Source*) {});
    ApplyUndo(place, change, *state);
    std::string text;
    for (const NamedValue& item : state->items) text += item.name + "=" + item.text + "\n";
    return static_cast<std::int32_t>(ReplaceFileBytes(path_, text));
  }
  std::vector<WatchedFolder> WatchFolders() const override {
    return {{path_.substr(0, path_.find_last_of('\\')), false}};
  }

  bool Busy(const PlaceChange&) const override { return busy; }

  mutable std::atomic<int> parses{0};
  // The owner holds the file: an undo waits.
  bool busy = false;

 private:
  std::string path_;
};

WatchedPlace LinesRow(std::shared_ptr<LinesSource> source) {
  WatchedPlace place{};
  place.source = std::move(source);
  place.group = PlaceGroup::kBrowserSettings;
  place.recordName = "lines file";
  place.missingEntry = MissingEntry::kTakenAndSaid;
  place.heading = "WARNING! A line has changed!";
  place.logRestore = " - line restored";
  place.logRemove = " - line removed";
  place.logKeep = " - line kept";
  place.logSpywareRestore = place.logRestore;
  place.logSpywareRemove = place.logRemove;
  place.logSpywareKeep = place.logKeep;
  place.logLater = " - line to restore once its owner has let go";
  return place;
}

class FilePlaceTest : public EngineTest {
 protected:
  FilePlaceTest()
      : file(profile.File("settings.txt")),
        source(std::make_shared<LinesSource>(file)),
        table(WatchedPlaces()) {
    table.push_back(LinesRow(source));
    row = table.size() - 1;
  }
  void SetUp() override {
    EngineTest::SetUp();
    Restart();
  }
  void Restart() {
    engine.reset();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(), table);
  }
  std::string Contents() {
    FileBytes bytes = ReadFileBytes(file, 1 << 20);
    return bytes.bytes;
  }

  TempDir profile;
  std::string file;
  std::shared_ptr<LinesSource> source;
  std::vector<WatchedPlace> table;
  std::size_t row = 0;
};

TEST_F(FilePlaceTest, ItemsAddedChangedAndRemovedAreAskedUndoneAcceptedAndStored) {
  profile.Write("settings.txt", "home=http://home.example/\nsearch=http://search.example/\n");
  engine->StartupCheck();
  EXPECT_TRUE(host.pageQuestions.empty());

  // Changed: YES writes the old text back.
  profile.Write("settings.txt", "home=http://hijack.example/\nsearch=http://search.example/\n");
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, "http://home.example/");
  EXPECT_EQ(host.pageQuestions[0].newValue, "http://hijack.example/");
  EXPECT_EQ(Contents(), "home=http://home.example/\nsearch=http://search.example/\n");
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 1u) << "the guard's own undo was asked about";

  // Added and removed in one write: two questions; NO to both, stored at once.
  profile.Write("settings.txt", "home=http://home.example/\nnewtab=http://tab.example/\n");
  host.answers = {kNo, kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 3u);
  EXPECT_EQ(host.pageQuestions[1].oldValue, kNone);
  EXPECT_EQ(host.pageQuestions[1].newValue, "http://tab.example/");
  EXPECT_EQ(host.pageQuestions[2].oldValue, "http://search.example/");
  EXPECT_EQ(host.pageQuestions[2].newValue, kNone);
  ASSERT_TRUE(engine->ReadStoredRecord().rows[row]);
  EXPECT_EQ(engine->ReadStoredRecord().rows[row]->items,
            (std::vector<NamedValue>{{"home", "http://home.example/"},
                                     {"newtab", "http://tab.example/"}}));

  // A change while the guard is not running is asked about at the next start.
  Restart();
  profile.Write("settings.txt", "home=http://while-off.example/\nnewtab=http://tab.example/\n");
  host.answers = {kYes};
  engine->StartupCheck();
  ASSERT_EQ(host.pageQuestions.size(), 4u);
  EXPECT_EQ(host.pageQuestions[3].oldValue, "http://home.example/");
  EXPECT_EQ(Contents(), "home=http://home.example/\nnewtab=http://tab.example/\n");

  // Its folder wakes a check.
  const std::vector<WatchedFolder> folders = engine->WatchedFolders();
  EXPECT_NE(std::find(folders.begin(), folders.end(), WatchedFolder{profile.path(), false}),
            folders.end());
  // Not while its group is switched off.
  engine->SetWatchGroup(PlaceGroup::kBrowserSettings, false);
  const std::vector<WatchedFolder> off = engine->WatchedFolders();
  EXPECT_EQ(std::find(off.begin(), off.end(), WatchedFolder{profile.path(), false}), off.end());
}

TEST_F(FilePlaceTest, AFileIsReadAgainOnlyWhenItsStampChanges) {
  profile.Write("settings.txt", "home=http://home.example/\n");
  engine->StartupCheck();
  const int afterStart = source->parses;
  for (int i = 0; i < 5; ++i) engine->CheckSettings();
  EXPECT_EQ(source->parses, afterStart) << "an unchanged file was read again";

  // The reader's own cache: the same bytes while size and write time stay.
  SourceReader reader;
  EXPECT_EQ(reader.File(file, 1024).bytes, "home=http://home.example/\n");
  FileStamp before = StampOf(file);
  profile.Write("settings.txt", "home=http://evil.example/\n");  // same size
  HANDLE handle = ::CreateFileA(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  FILETIME time{static_cast<DWORD>(before.writeTime), static_cast<DWORD>(before.writeTime >> 32)};
  ::SetFileTime(handle, nullptr, nullptr, &time);
  ::CloseHandle(handle);
  EXPECT_EQ(reader.File(file, 1024).bytes, "home=http://home.example/\n");
  profile.Write("settings.txt", "home=http://evil22.example/\n");
  EXPECT_EQ(reader.File(file, 1024).bytes, "home=http://evil22.example/\n");

  // Past the cap: not read, an error.
  const FileBytes large = ReadFileBytes(file, 8);
  EXPECT_EQ(large.error, kTooLarge);
  EXPECT_TRUE(large.bytes.empty());
}

// While the owner holds the place, YES changes nothing and says so; the question is not
// asked again until the owner lets go, then it comes back.
TEST_F(FilePlaceTest, AnUndoThatMustWaitIsAskedAgainOnceTheOwnerLetsGo) {
  profile.Write("settings.txt", "home=http://home.example/\n");
  engine->StartupCheck();
  profile.Write("settings.txt", "home=http://hijack.example/\n");
  source->busy = true;
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.log.back(), " - line to restore once its owner has let go");
  EXPECT_TRUE(host.successes.empty());
  EXPECT_EQ(Contents(), "home=http://hijack.example/\n");
  engine->CheckSettings();
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 1u) << "asked again while the owner holds the place";

  source->busy = false;
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(Contents(), "home=http://home.example/\n");
  EXPECT_EQ(host.log.back(), " - line restored");
}

TEST_F(FilePlaceTest, AFileThatCannotBeReadIsNoChange) {
  profile.Write("settings.txt", "home=http://home.example/\n");
  engine->StartupCheck();
  ASSERT_TRUE(::DeleteFileA(file.c_str()));
  ASSERT_TRUE(::CreateDirectoryA(file.c_str(), nullptr));  // a folder in its place
  engine->CheckSettings();
  EXPECT_TRUE(host.pageQuestions.empty());
  EXPECT_EQ(engine->PlaceBaseline(row).items,
            (std::vector<NamedValue>{{"home", "http://home.example/"}}));
  // Said once, and the protection shown partial meanwhile.
  engine->CheckSettings();
  EXPECT_EQ(std::count_if(host.log.begin(), host.log.end(),
                          [&](const std::string& line) {
                            return line.rfind(" - Cannot read " + file + " (error ", 0) == 0;
                          }),
            1);
  EXPECT_EQ(host.partial, std::vector<bool>{true});
  ASSERT_TRUE(::RemoveDirectoryA(file.c_str()));
}

TEST(ProfilesIni, ListsTheProfilesItCanName) {
  const std::string base = "C:\\Users\\u\\AppData\\Roaming\\Mozilla\\Firefox";
  const std::string text =
      "\xEF\xBB\xBF[Install308046B0AF4A39CB]\r\nDefault=Profiles/abc.default-release\r\n"
      "[Profile0]\r\nName=default-release\r\nIsRelative=1\r\n"
      "Path=Profiles/abc.default-release\r\n\r\n"
      "[Profile1]\nName=Work\nIsRelative=0\nPath=D:\\Firefox\\work\n"
      "[Profile2]\nName=Climbs\nIsRelative=1\nPath=../../../Windows\n"
      "[Profile3]\nName=Relative but absolute\nIsRelative=1\nPath=C:\\Windows\n"
      "[Profile4]\nName=Absolute but relative\nIsRelative=0\nPath=Profiles/x\n"
      "[Profile5]\nName=No path\nIsRelative=1\n"
      "[Profile6]\nName=Twice\nIsRelative=1\nPath=Profiles/abc.default-release\n"
      "[General]\nStartWithLastProfile=1\n";
  const std::vector<ListedProfile> profiles = ParseProfilesIni(text, base);
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].name, "default-release");
  EXPECT_EQ(profiles[0].folder, base + "\\Profiles\\abc.default-release");
  EXPECT_EQ(profiles[1].name, "Work");
  EXPECT_EQ(profiles[1].folder, "D:\\Firefox\\work");
}

// A folder and those above it.
void MakeFolders(const std::string& path) {
  std::size_t start = 0;
  while (start != std::string::npos) {
    std::size_t slash = path.find('\\', start + 1);
    ::CreateDirectoryA(path.substr(0, slash).c_str(), nullptr);
    start = slash;
  }
}

// Every check asks for the profiles, several rows per browser: the browser's folder is
// listed and profiles.ini read again only when their stamps moved, and a profile that comes
// or goes is found at the next call all the same.
TEST(BrowserProfiles, AreFoundInTheFoldersATestWroteAndFollowTheirChanges) {
  TempDir local, roaming;
  const ProfileRoots roots{local.path(), roaming.path()};
  const std::string chrome = local.path() + "\\Google\\Chrome\\User Data";
  for (const char* name : {"Default", "Profile 1", "System Profile", "Crashpad", "Profile "}) {
    MakeFolders(chrome + "\\" + name);
  }
  const std::string firefox = roaming.path() + "\\Mozilla\\Firefox";
  MakeFolders(firefox + "\\Profiles\\abc.default");
  MakeFolders(firefox + "\\Profiles\\work");
  roaming.Write("Mozilla\\Firefox\\profiles.ini",
                "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/abc.default\n"
                "[Profile1]\nName=gone\nIsRelative=1\nPath=Profiles/missing\n");
  auto found = [&] {
    std::vector<std::string> all;
    for (const ProfileBrowser& browser : ProfileBrowsers()) {
      for (const BrowserProfile& profile : ProfilesOf(browser, roots)) {
        all.push_back(std::string(browser.name) + ":" + profile.name + ":" + profile.folder);
      }
    }
    return all;
  };
  const std::vector<std::string> first = {
      "Chrome:Default:" + chrome + "\\Default",
      "Chrome:Profile 1:" + chrome + "\\Profile 1",
      "Firefox:default:" + firefox + "\\Profiles\\abc.default",
  };
  EXPECT_EQ(found(), first);

  // Held without sharing by another program and unchanged, profiles.ini is not opened again.
  {
    UniqueFile held(::CreateFileA((firefox + "\\profiles.ini").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_EQ(found(), first);
  }

  // A profile listed, a profile folder made and one removed: each is seen at the next call.
  roaming.Write("Mozilla\\Firefox\\profiles.ini",
                "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/abc.default\n"
                "[Profile1]\nName=work\nIsRelative=1\nPath=Profiles/work\n");
  MakeFolders(chrome + "\\Profile 2");
  ASSERT_TRUE(::RemoveDirectoryA((chrome + "\\Profile 1").c_str()));
  EXPECT_EQ(found(), (std::vector<std::string>{
                         "Chrome:Default:" + chrome + "\\Default",
                         "Chrome:Profile 2:" + chrome + "\\Profile 2",
                         "Firefox:default:" + firefox + "\\Profiles\\abc.default",
                         "Firefox:work:" + firefox + "\\Profiles\\work",
                     }));
  // A listed profile whose folder goes is gone at once, profiles.ini unchanged.
  ASSERT_TRUE(::RemoveDirectoryA((firefox + "\\Profiles\\work").c_str()));
  EXPECT_EQ(found().back(), "Firefox:default:" + firefox + "\\Profiles\\abc.default");
}

// profiles.ini is opened again only when its stamp changed, and every change is seen: a
// profile added, a name changed in a file of the same size written later, the file gone
// and back.
TEST(BrowserProfiles, AChangedProfilesIniIsSeen) {
  TempDir roaming;
  const ProfileRoots roots{"", roaming.path()};
  const auto firefox = std::find_if(
      ProfileBrowsers().begin(), ProfileBrowsers().end(),
      [](const ProfileBrowser& browser) { return browser.family == BrowserFamily::kFirefox; });
  ASSERT_NE(firefox, ProfileBrowsers().end());
  const std::string folder = roaming.path() + "\\Mozilla\\Firefox";
  MakeFolders(folder + "\\Profiles\\a");
  MakeFolders(folder + "\\Profiles\\b");
  const std::string ini = folder + "\\profiles.ini";
  const struct Step {
    const char* text;  // nullptr: no profiles.ini
    std::vector<std::string> names;
  } steps[] = {
      /* 0 */ {"[Profile0]\nName=one\nPath=Profiles/a\n", {"one"}},
      /* 1 */
      {"[Profile0]\nName=one\nPath=Profiles/a\n[Profile1]\nName=two\nPath=Profiles/b\n",
       {"one", "two"}},
      /* 2 */
      {"[Profile0]\nName=uno\nPath=Profiles/a\n[Profile1]\nName=two\nPath=Profiles/b\n",
       {"uno", "two"}},
      /* 3 */ {nullptr, {}},
      /* 4 */ {"[Profile0]\nName=two\nPath=Profiles/b\n", {"two"}},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    if (steps[i].text) {
      ASSERT_EQ(ReplaceFileBytes(ini, steps[i].text), 0u);
      // Each step an hour after the one before: the file system's clock may not move
      // between two writes this close together, where Firefox's would.
      UniqueFile file(
          ::CreateFileA(ini.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(file);
      const std::uint64_t ticks = 133485408000000000ull + i * 36000000000ull;
      const FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
      ASSERT_TRUE(::SetFileTime(file.get(), nullptr, nullptr, &written));
    } else {
      ASSERT_TRUE(::DeleteFileA(ini.c_str()));
    }
    std::vector<std::string> names;
    // Twice: the second call has no change to read.
    for (int call = 0; call < 2; ++call) {
      names.clear();
      for (const BrowserProfile& profile : ProfilesOf(*firefox, roots)) {
        names.push_back(profile.name);
      }
      EXPECT_EQ(names, steps[i].names) << "call " << call;
    }
  }
}

}  // namespace
}  // namespace quillfence::test
