// The browsers' shortcuts: real shell links made in sandbox folders, changed as a
// hijacker changes them, asked about, undone through IShellLinkW, accepted, stored and
// compared at the next start; a tick opens none of them; broken links are no crash.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "engine/names.h"
#include "places/shortcut_rows.h"
#include "places/shortcut_source.h"
#include "engine_fixture.h"
#include "settings/change_watch.h"
#include "settings/file_seal.h"
#include "settings/shell_link.h"
#include "win/error_words.h"
#include "win/unique.h"

namespace quillfence::test {
namespace {

class ShortcutPlaceTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    programs = apps.File("Chrome\\chrome.exe");
    ::CreateDirectoryA(apps.File("Chrome").c_str(), nullptr);
    apps.Write("Chrome\\chrome.exe", "MZ");
    apps.Write("evil.exe", "MZ");
    apps.Write("firefox.exe", "MZ");
    ::CreateDirectoryA(start.File("Browsers").c_str(), nullptr);
    table = WatchedPlaces();
    NewRun();
  }
  // The guard started again: a new shortcut source, which knows only what the last run
  // kept in its file.
  void NewRun() {
    const WatchedPlace sandboxed =
        ShortcutRow({{desktop.path(), false}, {start.path(), true}}, kept.File("shortcuts.kept"));
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (table[i].recordName == sandboxed.recordName) {
        engine.reset();
        table[i] = sandboxed;
        row = i;
      }
    }
    source = static_cast<const ShortcutSource*>(table[row].source.get());
    Restart();
  }
  void Restart() {
    engine.reset();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(), table);
  }
  LinkTarget Read(const std::string& path) {
    LinkTarget link;
    EXPECT_EQ(ReadShellLink(path, link), 0) << path;
    return link;
  }
  std::string Text(const std::string& path, const std::string& target,
                   const std::string& arguments) {
    return ShortcutText(path, target, arguments);
  }

  TempDir desktop, start, apps, kept;
  std::string programs;
  std::vector<WatchedPlace> table;
  std::size_t row = 0;
  const ShortcutSource* source = nullptr;
};

TEST_F(ShortcutPlaceTest, ShortcutsAreAskedUndoneAcceptedStoredAndComparedAtStart) {
  const std::string chrome = desktop.File("Google Chrome.lnk");
  ASSERT_EQ(MakeShellLink(chrome, programs, "", programs, apps.File("Chrome")), 0);
  engine->StartupCheck();
  EXPECT_TRUE(host.pageQuestions.empty());

  // Arguments appended by another program: asked; YES writes them back through the link,
  // which keeps its icon and working folder.
  ASSERT_EQ(WriteShellLink(chrome, programs, "--flag http://hijack.example/"), 0);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, Text(chrome, programs, ""));
  EXPECT_EQ(host.pageQuestions[0].newValue, "Shortcut: Google Chrome.lnk in " + desktop.path() +
                                                "\nTarget: " + programs +
                                                "\nArguments: --flag http://hijack.example/");
  LinkTarget link = Read(chrome);
  EXPECT_EQ(link.target, programs);
  EXPECT_EQ(link.arguments, "");
  EXPECT_EQ(link.icon, programs);
  EXPECT_EQ(link.workingFolder, apps.File("Chrome"));
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 1u) << "the guard's own undo was asked about";

  // Pointed at another program that wears the browser's icon: asked, and put back.
  ASSERT_EQ(WriteShellLink(chrome, apps.File("evil.exe"), ""), 0);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(host.pageQuestions[1].newValue, Text(chrome, apps.File("evil.exe"), ""));
  EXPECT_EQ(Read(chrome).target, programs);

  // Pointed elsewhere with another icon as well: it leaves the watched shortcuts, and the
  // question still shows where it points now.
  ASSERT_EQ(MakeShellLink(chrome, apps.File("evil.exe"), "x", apps.File("evil.exe"), ""), 0);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 3u);
  EXPECT_EQ(host.pageQuestions[2].oldValue, Text(chrome, programs, ""));
  EXPECT_EQ(host.pageQuestions[2].newValue, Text(chrome, apps.File("evil.exe"), "x"));
  link = Read(chrome);
  EXPECT_EQ(link.target, programs);
  EXPECT_EQ(link.arguments, "");

  // A new browser shortcut without arguments is an install: nothing asked. One with
  // arguments is asked; NO keeps and stores it.
  const std::string installed = start.File("Browsers\\Firefox.lnk");
  ASSERT_EQ(MakeShellLink(installed, apps.File("firefox.exe"), "", "", ""), 0);
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 3u);
  const std::string added = start.File("Browsers\\Chrome Deals.lnk");
  ASSERT_EQ(MakeShellLink(added, programs, "https://deals.example/", "", ""), 0);
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 4u);
  EXPECT_EQ(host.pageQuestions[3].oldValue, kNone);
  EXPECT_EQ(host.pageQuestions[3].newValue, Text(added, programs, "https://deals.example/"));
  const StoredRecord record = engine->ReadStoredRecord();
  ASSERT_TRUE(record.rows[row]);
  const std::vector<NamedValue>& stored = record.rows[row]->items;
  EXPECT_TRUE(std::any_of(stored.begin(), stored.end(),
                          [&](const NamedValue& item) { return item.name == added; }));

  // Arguments added to the installed one while the guard was not running: asked at the
  // next start, and YES (a shortcut the record never held) removes the arguments.
  NewRun();
  ASSERT_EQ(WriteShellLink(installed, apps.File("firefox.exe"), "http://start.example/"), 0);
  host.answers = {kYes};
  engine->StartupCheck();
  ASSERT_EQ(host.pageQuestions.size(), 5u);
  EXPECT_EQ(host.pageQuestions[4].oldValue, kNone);
  EXPECT_EQ(Read(installed).arguments, "");
  EXPECT_EQ(Read(installed).target, apps.File("firefox.exe"));

  // A shortcut deleted is no question.
  ASSERT_TRUE(::DeleteFileA(added.c_str()));
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 5u);

  // The folders wake a check, the Start Menu's with its subfolders.
  const std::vector<WatchedFolder> folders = engine->WatchedFolders();
  EXPECT_NE(std::find(folders.begin(), folders.end(), WatchedFolder{desktop.path(), false}),
            folders.end());
  EXPECT_NE(std::find(folders.begin(), folders.end(), WatchedFolder{start.path(), true}),
            folders.end());
}

TEST_F(ShortcutPlaceTest, ATickListsAndOpensNothingUntilAFolderChanges) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(MakeShellLink(start.File("Browsers\\Link " + std::to_string(i) + ".lnk"), programs,
                            i % 2 ? "--profile-directory=Default" : "", "", ""),
              0);
  }
  engine->StartupCheck();
  const int opened = source->opened();
  const int listed = source->listed();
  for (int i = 0; i < 5; ++i) engine->CheckSettings();
  EXPECT_EQ(source->opened(), opened) << "a tick opened the shortcuts";
  // Every so many calls the folders are listed even without a notification.
  EXPECT_LE(source->listed() - listed, 1) << "a tick listed the folders";

  // One changed: only that one is opened again.
  ASSERT_EQ(WriteShellLink(start.File("Browsers\\Link 3.lnk"), programs, "http://x.example/"), 0);
  host.answers = {kNo};
  engine->CheckSettings();
  EXPECT_EQ(source->opened(), opened + 1);
  EXPECT_EQ(host.pageQuestions.size(), 1u);
}

// While the engine's reader has the change watch's numbers, the source arms no notification
// of its own on the folders the watch arms: a changed shortcut is listed after the watch's
// report, an idle check lists nothing, and the source's own notifications come back once
// the watch has gone.
TEST_F(ShortcutPlaceTest, WithTheChangeWatchsNumbersTheFoldersAreArmedOnce) {
  const std::string chrome = desktop.File("Google Chrome.lnk");
  ASSERT_EQ(MakeShellLink(chrome, programs, "", "", ""), 0);
  engine->StartupCheck();
  EXPECT_GT(source->ownNotifications(), 0u) << "without a watch the source arms its own";

  UniqueHandle reported(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  ChangeWatch watch(
      {}, [&] { ::SetEvent(reported.get()); }, [&] { return engine->WatchedFolders(); });
  ASSERT_TRUE(watch.Start());
  engine->SetFolderChanges(&watch);
  engine->CheckSettings();
  EXPECT_EQ(source->ownNotifications(), 0u);
  const int listed = source->listed();
  for (int i = 0; i < 5; ++i) engine->CheckSettings();
  // Every so many calls the folders are listed even without a notification.
  EXPECT_LE(source->listed() - listed, 1) << "an idle check listed the folders";

  ASSERT_EQ(WriteShellLink(chrome, programs, "http://hijack.example/"), 0);
  ASSERT_EQ(::WaitForSingleObject(reported.get(), 5000), WAIT_OBJECT_0);
  watch.TakeChange();
  host.answers = {kNo};
  engine->CheckOnChange();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].newValue, Text(chrome, programs, "http://hijack.example/"));
  EXPECT_EQ(source->ownNotifications(), 0u);

  engine->SetFolderChanges(nullptr);
  watch.Stop();
  engine->CheckSettings();
  EXPECT_GT(source->ownNotifications(), 0u);
}

// What a run read is kept in the guard's folder: the next start opens only the shortcuts
// written since, and finds their changes all the same. A kept file that is not whole
// costs a start that opens every shortcut, nothing else.
TEST_F(ShortcutPlaceTest, AStartOpensOnlyTheShortcutsWrittenSinceTheLastRun) {
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(MakeShellLink(desktop.File("Link " + std::to_string(i) + ".lnk"), programs, "",
                            programs, ""),
              0);
  }
  engine->StartupCheck();
  EXPECT_EQ(source->opened(), 10);

  NewRun();
  ASSERT_EQ(WriteShellLink(desktop.File("Link 4.lnk"), programs, "http://offline.example/"), 0);
  host.answers = {kYes};
  engine->StartupCheck();
  EXPECT_EQ(source->opened(), 1);
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].newValue,
            Text(desktop.File("Link 4.lnk"), programs, "http://offline.example/"));
  EXPECT_EQ(Read(desktop.File("Link 4.lnk")).arguments, "");

  const std::string whole = ReadFileBytes(kept.File("shortcuts.kept"), 1 << 20).bytes;
  ASSERT_FALSE(whole.empty());
  for (const std::string& broken :
       {whole.substr(0, whole.size() / 2), std::string(), std::string(300, '\xFF'),
        std::string("quillfence links 1\0a\0b\0", 23)}) {
    kept.Write("shortcuts.kept", broken);
    NewRun();
    engine->StartupCheck();
    EXPECT_EQ(source->opened(), 10);
    EXPECT_EQ(host.pageQuestions.size(), 1u);
  }
  // And kept again whole, sealed, by that start.
  const auto keptLinks = [&] {
    return DecodeKnownLinks(UnsealBytes(build::kDatabasePassword,
                                        ReadFileBytes(kept.File("shortcuts.kept"), 1 << 20).bytes)
                                .value_or(std::string()));
  };
  ASSERT_TRUE(keptLinks());
  EXPECT_EQ(keptLinks()->size(), 10u);

  // Readings another program wrote, whole but without the guard's seal (or sealed with
  // another key), that pass a hijacked link off as it was: not used, said in the log, and
  // the hijack is asked about.
  const std::string hijacked = desktop.File("Link 7.lnk");
  for (const std::string& key : {std::string(), std::string("another key")}) {
    const std::string arguments = "http://hijack.example/" + key;
    ASSERT_EQ(WriteShellLink(hijacked, programs, arguments), 0);
    ShortcutSource::KnownLinks forged = *keptLinks();
    forged[hijacked].stamp = StampOf(hijacked);
    forged[hijacked].link.arguments.clear();
    const std::string bytes = EncodeKnownLinks(forged);
    kept.Write("shortcuts.kept", key.empty() ? bytes : SealBytes(key, bytes));
    host.log.clear();
    host.pageQuestions.clear();
    NewRun();
    host.answers = {kNo};
    engine->StartupCheck();
    EXPECT_EQ(source->opened(), 10);
    ASSERT_EQ(host.pageQuestions.size(), 1u);
    EXPECT_EQ(host.pageQuestions[0].newValue, Text(hijacked, programs, arguments));
    EXPECT_NE(std::find(host.log.begin(), host.log.end(),
                        " - Kept shortcut readings in " + kept.File("shortcuts.kept") +
                            " do not carry the guard's seal - not used, the shortcuts are read "
                            "again"),
              host.log.end());
  }
}

// A watched folder that is missing, made, emptied and deleted, and made again with a
// shortcut in it: each step moves the source's stamp, by notification (well before the
// listing that comes every so many calls without one). Wine keeps a folder that is
// deleted while a notification handle holds it until that handle is closed, and tells
// nothing meanwhile: there the deletion shows at the first listing without a notification.
TEST(ShortcutFolders, AFolderMadeDeletedAndMadeAgainIsStillWatched) {
  TempDir root, apps;
  const std::string chrome = apps.File("chrome.exe");
  apps.Write("chrome.exe", "MZ");
  const std::string quick = root.File("Quick Launch");
  ShortcutSource source({{quick, true}}, "");
  SourceReader reader;
  std::optional<PlaceStamp> stamp = source.Stamp(reader);
  ASSERT_TRUE(stamp);
  EXPECT_TRUE(source.Read(reader)->items.empty());
  auto movedWithin = [&](int calls) {
    for (int i = 0; i < calls; ++i) {
      std::optional<PlaceStamp> now = source.Stamp(reader);
      if (now != stamp) {
        stamp = now;
        return true;
      }
      // The notification may trail the change by a moment under Wine.
      ::Sleep(20);
    }
    return false;
  };
  constexpr int kNotified = 10;
  EXPECT_FALSE(movedWithin(kNotified));

  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(::CreateDirectoryW(Widen(quick).c_str(), nullptr)) << round;
    EXPECT_TRUE(movedWithin(kNotified)) << "round " << round << ": the folder made";
    ASSERT_EQ(MakeShellLink(quick + "\\Chrome.lnk", chrome, "http://x.example/", "", ""), 0);
    EXPECT_TRUE(movedWithin(kNotified)) << "round " << round << ": a shortcut made in it";
    EXPECT_EQ(source.Read(reader)->items.size(), 1u);
    ASSERT_TRUE(::DeleteFileW(Widen(quick + "\\Chrome.lnk").c_str()));
    EXPECT_TRUE(movedWithin(kNotified)) << "round " << round << ": the shortcut deleted";
    EXPECT_TRUE(source.Read(reader)->items.empty());
    ASSERT_TRUE(::RemoveDirectoryW(Widen(quick).c_str()));
    EXPECT_TRUE(movedWithin(FolderSignals::kRearmEvery))
        << "round " << round << ": the empty folder deleted";
    EXPECT_EQ(::GetFileAttributesW(Widen(quick).c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

TEST(ShortcutFolders, KeptReadingsReadBackAsTheyWere) {
  ShortcutSource::KnownLinks links;
  links["C:\\Users\\u\\Desktop\\Chrome.lnk"] = {
      {true, false, 1234, 0x01DB0000AAAA0001ull, 0xFEDCBA9876543210ull},
      true,
      {"C:\\Program Files\\Google\\Chrome\\chrome.exe", "--flag \"a b\" http://x.example/\n2",
       "C:\\icon.ico,0", ""}};
  links["C:\\\xE6\xA1\x8C\\broken.lnk"] = {{true, false, 30, 7, 0}, false, {}};
  EXPECT_EQ(DecodeKnownLinks(EncodeKnownLinks(links)), links);
  EXPECT_EQ(DecodeKnownLinks(EncodeKnownLinks({})), ShortcutSource::KnownLinks{});
  const std::string whole = EncodeKnownLinks(links);
  for (const std::string& broken :
       {whole.substr(0, whole.size() - 1), "x" + whole, std::string("quillfence links 1\0", 19),
        whole.substr(0, whole.find("1234")) + "12x4" + whole.substr(whole.find("1234") + 4)}) {
    EXPECT_FALSE(DecodeKnownLinks(broken)) << broken;
  }
}

// Links that cannot be read (cut short, not a link, huge, a folder) are no crash and no
// question; a watched shortcut broken in place keeps its last good state. Targets in any
// script are read and written back whole.
TEST_F(ShortcutPlaceTest, BrokenLinksKeepTheLastGoodStateAndTargetsInAnyScriptRoundTrip) {
  const std::string chrome = desktop.File("Chrome.lnk");
  ASSERT_EQ(MakeShellLink(chrome, programs, "", "", ""), 0);
  const std::string whole = ReadFileBytes(chrome, 1 << 20).bytes;
  desktop.Write("not a link.lnk", "[InternetShortcut]\r\nURL=http://x.example/\r\n");
  desktop.Write("huge.lnk", whole + std::string(3 << 20, '\0'));
  ASSERT_TRUE(::CreateDirectoryA(desktop.File("folder.lnk").c_str(), nullptr));
  engine->StartupCheck();
  const PlaceState good = engine->PlaceBaseline(row);
  ASSERT_EQ(good.items.size(), 1u);

  for (const std::string& broken :
       {whole.substr(0, 30), std::string("L\0\0\0", 4), std::string(), std::string(200, '\xFF')}) {
    desktop.Write("Chrome.lnk", broken);
    engine->CheckSettings();
    EXPECT_TRUE(host.pageQuestions.empty());
    EXPECT_EQ(engine->PlaceBaseline(row), good);
  }

  // Whole again, with a target and arguments outside any one code page. Wine names such a
  // file only where the Unix side has a UTF-8 locale, which the code page 932 run may lack.
  if (::GetACP() != 1252) GTEST_SKIP() << "file names outside ASCII need the Western run";
  const std::string unicode = apps.File("\xD0\x91\xD1\x80\xD0\xB0\xD1\x83\xD0\xB7\xD0\xB5\xD1\x80");
  ASSERT_TRUE(::CreateDirectoryW(Widen(unicode).c_str(), nullptr));
  const std::string target = unicode + "\\chrome.exe";
  ReplaceFileBytes(target, "MZ");
  const std::string arguments = "http://\xE4\xBE\x8B\xE5\xAD\x90.example/ --lang=\xC3\xA9";
  ASSERT_EQ(MakeShellLink(chrome, target, arguments, "", ""), 0);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].newValue, Text(chrome, target, arguments));
  EXPECT_EQ(Read(chrome).target, programs);

  ASSERT_EQ(WriteShellLink(chrome, target, arguments), 0);
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(WriteShellLink(chrome, programs, ""), 0);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 3u);
  LinkTarget link = Read(chrome);
  EXPECT_EQ(link.target, target);
  EXPECT_EQ(link.arguments, arguments);
  ASSERT_TRUE(::RemoveDirectoryA(desktop.File("folder.lnk").c_str()));
}

// A link put back with its old size and last write time (written elsewhere, dated back,
// renamed over it): after the folder's notification the guard knows it by what it is, in
// a run and at the next start alike.
TEST_F(ShortcutPlaceTest, ALinkRewrittenWithItsOldSizeAndTimeIsStillAsked) {
  const std::string chrome = desktop.File("Chrome.lnk");
  ASSERT_EQ(MakeShellLink(chrome, programs, "http://good.example/1", "", ""), 0);
  UniqueHandle reported(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  ChangeWatch watch(
      {}, [&] { ::SetEvent(reported.get()); }, [&] { return engine->WatchedFolders(); });
  ASSERT_TRUE(watch.Start());
  engine->SetFolderChanges(&watch);
  engine->StartupCheck();
  engine->CheckSettings();

  // Each rewrite keeps the link's size and time.
  const auto rewrite = [&](const std::string& arguments) {
    const FileStamp before = StampOf(chrome);
    const std::string made = apps.File("made.lnk");
    ASSERT_EQ(MakeShellLink(made, programs, arguments, "", ""), 0);
    ASSERT_EQ(StampOf(made).size, before.size);
    RenameOverKeepingTime(made, chrome);
    ASSERT_EQ(StampOf(chrome).writeTime, before.writeTime);
  };
  rewrite("http://evil.example/1");
  ASSERT_EQ(::WaitForSingleObject(reported.get(), 5000), WAIT_OBJECT_0);
  watch.TakeChange();
  host.answers = {kNo};
  engine->CheckOnChange();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].newValue, Text(chrome, programs, "http://evil.example/1"));

  engine->SetFolderChanges(nullptr);
  watch.Stop();

  // Changed so while the guard was not running: the start looks at every link once.
  rewrite("http://evil.example/2");
  NewRun();
  ChangeWatch again(
      {}, [&] { ::SetEvent(reported.get()); }, [&] { return engine->WatchedFolders(); });
  ASSERT_TRUE(again.Start());
  engine->SetFolderChanges(&again);
  host.answers = {kNo};
  engine->StartupCheck();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(host.pageQuestions[1].newValue, Text(chrome, programs, "http://evil.example/2"));
  engine->SetFolderChanges(nullptr);
  again.Stop();
}

// A hijacked link padded past the cap (the shell still follows it) cannot be read: said
// once with the reason and shown as partial protection; once it can be read, its change
// is asked about.
TEST_F(ShortcutPlaceTest, ALinkPastTheCapIsSaidAndShownAsPartialProtection) {
  const std::string chrome = desktop.File("Chrome.lnk");
  ASSERT_EQ(MakeShellLink(chrome, programs, "", "", ""), 0);
  engine->StartupCheck();
  ASSERT_EQ(WriteShellLink(chrome, programs, "http://hijack.example/"), 0);
  const std::string hijacked = ReadFileBytes(chrome, 1 << 20).bytes;
  ASSERT_EQ(ReplaceFileBytes(chrome, hijacked + std::string(kLinkMaxBytes, '\0')), 0u);
  host.log.clear();
  for (int pass = 0; pass < 3; ++pass) engine->CheckSettings();
  EXPECT_TRUE(host.pageQuestions.empty());
  EXPECT_EQ(host.log, std::vector<std::string>{UnreadableMessage(chrome, kLinkTooLarge)});
  ASSERT_FALSE(host.partial.empty());
  EXPECT_TRUE(host.partial.back());

  ASSERT_EQ(ReplaceFileBytes(chrome, hijacked), 0u);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].newValue, Text(chrome, programs, "http://hijack.example/"));
  EXPECT_EQ(Read(chrome).arguments, "");
  EXPECT_FALSE(host.partial.back());
}

// A folder tree crowded past the cap, in a folder listed before the browser's: the
// browser's link read before stays watched whatever the crowd (its hijack is asked once, and YES
// holds), and the tree is said once not to be read whole.
TEST_F(ShortcutPlaceTest, ACrowdedFolderKeepsTheBrowsersLinksWatched) {
  const std::string chrome = start.File("Browsers\\zz Chrome.lnk");
  ASSERT_EQ(MakeShellLink(chrome, programs, "", "", ""), 0);
  engine->StartupCheck();
  ASSERT_TRUE(::CreateDirectoryA(start.File("Accessories").c_str(), nullptr));
  for (std::size_t i = 0; i < ShortcutSource::kMostOpened + 100; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "Accessories\\a%05zu.lnk", i);
    start.Write(name, "x");
  }
  host.log.clear();
  engine->CheckSettings();
  EXPECT_TRUE(host.pageQuestions.empty());
  EXPECT_EQ(host.log, std::vector<std::string>{UnreadableMessage(
                          start.path(), static_cast<std::int32_t>(kErrorTooMany))});
  ASSERT_FALSE(host.partial.empty());
  EXPECT_TRUE(host.partial.back());

  ASSERT_EQ(WriteShellLink(chrome, programs, "http://hijack.example/"), 0);
  host.answers = {kYes};
  for (int pass = 0; pass < 3; ++pass) engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].newValue, Text(chrome, programs, "http://hijack.example/"));
  EXPECT_EQ(Read(chrome).arguments, "");
}

// A record written before the row existed: the present shortcuts are taken without a
// question, and the log says so once.
TEST_F(ShortcutPlaceTest, ARecordOfAnEarlierBuildTakesThePresentShortcutsOnce) {
  engine->StartupCheck();
  {
    UniqueHkey key;
    ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_SET_VALUE, key.put()), 0);
    ASSERT_EQ(::RegDeleteValueA(key.get(), table[row].recordName.c_str()), 0);
  }
  const std::string hijacked = desktop.File("Chrome.lnk");
  ASSERT_EQ(MakeShellLink(hijacked, programs, "http://present.example/", "", ""), 0);
  Restart();
  host.log.clear();
  engine->StartupCheck();
  EXPECT_TRUE(host.pageQuestions.empty());
  EXPECT_EQ(host.log, std::vector<std::string>{" - Browser shortcuts not in the stored record - "
                                               "present state taken as baseline"});
  EXPECT_EQ(
      engine->PlaceBaseline(row).items,
      (std::vector<NamedValue>{{hijacked, Text(hijacked, programs, "http://present.example/")}}));
}

TEST(ShortcutTexts, BrowsersAndAddressesAreTold) {
  const struct {
    const char* path;
    bool browser;
  } programs[] = {
      {"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe", true},
      {"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\MSEDGE.EXE", true},
      {"C:\\Program Files\\Mozilla Firefox\\firefox.exe,0", true},
      {"\"C:\\Opera\\opera.exe\"", true},
      {"C:\\Tools\\chrome.exe.bak", false},
      {"C:\\Tools\\notchrome.exe", false},
      {"C:\\a,b\\vivaldi.exe", true},
      {"", false},
  };
  for (const auto& each : programs)
    EXPECT_EQ(IsBrowserProgram(each.path), each.browser) << each.path;

  EXPECT_EQ(UrlsIn("--new-window \"http://a.example/x\" www.b.example --x=https://c.example"),
            (std::vector<std::string>{"http://a.example/x", "www.b.example"}));
  std::string target, arguments;
  ASSERT_TRUE(
      ParseShortcutText(ShortcutText("C:\\D\\x.lnk", "C:\\t.exe", "a\nb"), target, arguments));
  EXPECT_EQ(target, "C:\\t.exe");
  EXPECT_EQ(arguments, "a b");
}

}  // namespace
}  // namespace quillfence::test
