// Change notifications against the real registry and file system: what is reported, how
// often, that a watch survives its keys and folders being deleted and created again, that
// it has no bound on how many it watches, and what it says about those it cannot arm.
#include "settings/change_watch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "support/sandbox.h"
#include "win/unique.h"

namespace quillfence {
namespace {

using namespace std::string_literals;
using test::CreateKey;
using test::SetRawValue;

constexpr RegistryRoot kHkcu = RegistryRoot::kCurrentUser;
constexpr RegistryRoot kHklm = RegistryRoot::kLocalMachine;
const std::string kMain = "Software\\Microsoft\\Internet Explorer\\Main";
const std::string kBho =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
// Bounds a wait for a report that must come, so that a missing one fails instead of
// hanging; no speed is judged here.
constexpr DWORD kReportComes = 5000;
// How long a report that must not come is given to show up anyway.
constexpr DWORD kReportStaysAway = 300;

class Watch : public ::testing::Test {
 protected:
  Watch() : reported_(::CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
  ~Watch() override { ::CloseHandle(reported_); }

  void Begin(std::vector<WatchedKey> keys, std::vector<WatchedFolder> folders = {}) {
    watch_ = std::make_unique<ChangeWatch>(
        std::move(keys),
        [this] {
          ++reports_;
          ::SetEvent(reported_);
        },
        [folders] { return folders; },
        [this](const std::string& line) {
          std::lock_guard lock(troublesMutex_);
          troubles_.push_back(line);
        });
    ASSERT_TRUE(watch_->Start());
  }
  std::vector<std::string> Troubles() {
    std::lock_guard lock(troublesMutex_);
    return troubles_;
  }
  bool Reported(DWORD timeoutMs) { return ::WaitForSingleObject(reported_, timeoutMs) == 0; }
  // The receiver's side: take the report, then the registry may be read.
  void Take() { watch_->TakeChange(); }
  void SetMain(const std::string& value) {
    SetRawValue(HKEY_CURRENT_USER, kMain, "Start Page", REG_SZ, value + '\0');
  }

  test::RegistrySandbox sandbox_;
  HANDLE reported_;
  std::atomic<int> reports_{0};
  std::mutex troublesMutex_;
  std::vector<std::string> troubles_;
  std::unique_ptr<ChangeWatch> watch_;
};

TEST_F(Watch, ABurstOfChangesIsOneReportUntilTaken) {
  SetMain("http://start.example/");
  Begin({{{kHkcu, kMain, RegistryView::kDefault}, true}});
  EXPECT_FALSE(Reported(kReportStaysAway)) << "arming reported a change";

  SetMain("http://1.example/");
  ASSERT_TRUE(Reported(kReportComes));
  for (int i = 0; i < 100; ++i) SetMain("http://burst" + std::to_string(i) + ".example/");
  EXPECT_FALSE(Reported(kReportStaysAway));
  EXPECT_EQ(reports_, 1);
  // The watch has been armed again throughout: the next change after taking is reported.
  Take();
  SetMain("http://after.example/");
  EXPECT_TRUE(Reported(kReportComes));
  EXPECT_EQ(reports_, 2);
  // Deleting a value is a change of the key's values too.
  Take();
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, kMain.c_str(), 0, KEY_SET_VALUE, &key), 0);
  ::RegDeleteValueA(key, "Start Page");
  ::RegCloseKey(key);
  EXPECT_TRUE(Reported(kReportComes));
}

TEST_F(Watch, KeyDeletedAndCreatedAgainIsStillWatched) {
  SetMain("http://start.example/");
  Begin({{{kHkcu, kMain, RegistryView::kDefault}, true}});
  ASSERT_EQ(::RegDeleteTreeA(HKEY_CURRENT_USER, kMain.c_str()), 0);
  ASSERT_TRUE(Reported(kReportComes)) << "the deletion went unseen";
  Take();
  CreateKey(HKEY_CURRENT_USER, kMain);
  ASSERT_TRUE(Reported(kReportComes)) << "the new key went unseen";
  Take();
  SetMain("http://spyware.example/");
  EXPECT_TRUE(Reported(kReportComes)) << "a value of the new key went unseen";
}

TEST_F(Watch, ASubtreeWatchSeesValuesAndKeysBelow) {
  const std::string doors = "Software\\Google\\Chrome\\Extensions";
  CreateKey(HKEY_CURRENT_USER, doors + "\\abc");
  Begin({{{kHkcu, doors, RegistryView::kDefault}, true, true}});
  SetRawValue(HKEY_CURRENT_USER, doors + "\\abc", "update_url", REG_SZ, "http://x.example/\0"s);
  ASSERT_TRUE(Reported(kReportComes)) << "a value below went unseen";
  Take();
  CreateKey(HKEY_CURRENT_USER, doors + "\\abc\\deeper");
  ASSERT_TRUE(Reported(kReportComes)) << "a key below went unseen";
  Take();
  // Without the subtree, a value below is no change of the key.
  Begin({{{kHkcu, doors, RegistryView::kDefault}, true}});
  SetRawValue(HKEY_CURRENT_USER, doors + "\\abc", "path", REG_SZ, "C:\\x.crx\0"s);
  EXPECT_FALSE(Reported(kReportStaysAway));
}

TEST_F(Watch, MissingKeyIsWaitedForOnItsNearestAncestor) {
  // Not even the parents exist yet: the first BHO creates the whole branch.
  Begin({{{kHklm, kBho, RegistryView::k64Bit}, false}});
  CreateKey(HKEY_LOCAL_MACHINE, kBho + "\\{FIRST}", KEY_WOW64_64KEY);
  ASSERT_TRUE(Reported(kReportComes));
  Take();
  CreateKey(HKEY_LOCAL_MACHINE, kBho + "\\{SECOND}", KEY_WOW64_64KEY);
  EXPECT_TRUE(Reported(kReportComes));
}

TEST_F(Watch, EachViewIsWatchedOnItsOwn) {
  CreateKey(HKEY_LOCAL_MACHINE, kBho, KEY_WOW64_64KEY);
  CreateKey(HKEY_LOCAL_MACHINE, kBho, KEY_WOW64_32KEY);
  struct Case {
    RegistryView watched;
    REGSAM changed;
    bool reported;
  } cases[] = {
      /* 0 */ {RegistryView::k64Bit, KEY_WOW64_64KEY, true},
      /* 1 */ {RegistryView::k64Bit, KEY_WOW64_32KEY, false},
      /* 2 */ {RegistryView::k32Bit, KEY_WOW64_32KEY, true},
      /* 3 */ {RegistryView::k32Bit, KEY_WOW64_64KEY, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Begin({{{kHklm, kBho, cases[i].watched}, false}});
    CreateKey(HKEY_LOCAL_MACHINE, kBho + "\\{CASE" + std::to_string(i) + "}", cases[i].changed);
    EXPECT_EQ(Reported(cases[i].reported ? kReportComes : kReportStaysAway), cases[i].reported)
        << "case " << i;
    watch_.reset();
  }
}

// A key whose entries are subkeys of values: watched with its subtree, a value set in an
// entry, a value deleted there and an entry deleted each wake the watch; watched for its
// subkeys alone, only entries coming and going do.
TEST_F(Watch, WithItsSubtreeAKeyReportsTheValuesOfItsEntries) {
  const std::string door = "SOFTWARE\\Google\\Chrome\\Extensions";
  const std::string entry = door + "\\abcdefghijklmnopabcdefghijklmnop";
  for (bool subtree : {true, false}) {
    SCOPED_TRACE(subtree ? "with subtree" : "without");
    SetRawValue(HKEY_CURRENT_USER, entry, "update_url", REG_SZ, "https://a.example/\0"s);
    Begin({{{kHkcu, door, RegistryView::kDefault}, subtree, subtree}});
    SetRawValue(HKEY_CURRENT_USER, entry, "update_url", REG_SZ, "https://b.example/\0"s);
    EXPECT_EQ(Reported(subtree ? kReportComes : kReportStaysAway), subtree) << "value set";
    Take();
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, entry.c_str(), 0, KEY_SET_VALUE, &key), 0);
    ::RegDeleteValueA(key, "update_url");
    ::RegCloseKey(key);
    EXPECT_EQ(Reported(subtree ? kReportComes : kReportStaysAway), subtree) << "value deleted";
    Take();
    ASSERT_EQ(::RegDeleteKeyA(HKEY_CURRENT_USER, entry.c_str()), 0);
    EXPECT_TRUE(Reported(kReportComes)) << "entry deleted";
    watch_.reset();
  }
}

TEST_F(Watch, OutlivesTheThreadThatStartedIt) {
  SetMain("http://start.example/");
  std::thread starter([this] { Begin({{{kHkcu, kMain, RegistryView::kDefault}, true}}); });
  starter.join();
  SetMain("http://changed.example/");
  EXPECT_TRUE(Reported(kReportComes));
}

TEST_F(Watch, StoppedWatchReportsNothing) {
  SetMain("http://start.example/");
  Begin({{{kHkcu, kMain, RegistryView::kDefault}, true}});
  watch_->Stop();
  EXPECT_FALSE(watch_->running());
  SetMain("http://changed.example/");
  EXPECT_FALSE(Reported(kReportStaysAway));
  EXPECT_EQ(reports_, 0);
}

}  // namespace
}  // namespace quillfence

namespace quillfence {
namespace {

void WriteFile(const std::string& path, const std::string& text) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
}

// Folders: a file written, a file renamed over another, and a folder that appears later
// (a browser profile made while the guard runs) all wake the watch.
TEST_F(Watch, FoldersReportWritesRenamesAndFoldersThatAppear) {
  test::TempDir temp;
  const std::string profile = temp.path() + "\\User Data\\Profile 1";
  Begin({}, {{temp.path(), false}, {profile, false}});
  EXPECT_FALSE(Reported(kReportStaysAway)) << "arming reported a change";

  WriteFile(temp.File("Preferences"), "{}");
  ASSERT_TRUE(Reported(kReportComes)) << "a file written in a watched folder";
  Take();

  // Write-then-rename, as a browser saves its files.
  WriteFile(temp.File("Preferences.tmp"), "{\"a\":1}");
  ASSERT_TRUE(Reported(kReportComes));
  Take();
  ASSERT_TRUE(::MoveFileExA(temp.File("Preferences.tmp").c_str(), temp.File("Preferences").c_str(),
                            MOVEFILE_REPLACE_EXISTING));
  ASSERT_TRUE(Reported(kReportComes)) << "a file renamed over another";
  Take();

  // The missing profile is waited for on its nearest ancestor, level by level.
  ASSERT_TRUE(::CreateDirectoryA((temp.path() + "\\User Data").c_str(), nullptr));
  ASSERT_TRUE(Reported(kReportComes));
  Take();
  ASSERT_TRUE(::CreateDirectoryA(profile.c_str(), nullptr));
  ASSERT_TRUE(Reported(kReportComes));
  Take();
  WriteFile(profile + "\\Secure Preferences", "{}");
  EXPECT_TRUE(Reported(kReportComes)) << "a file written in a folder that appeared";
  Take();
  watch_->Stop();
  EXPECT_TRUE(::DeleteFileA((profile + "\\Secure Preferences").c_str()));
  EXPECT_TRUE(::RemoveDirectoryA(profile.c_str()));
  EXPECT_TRUE(::RemoveDirectoryA((temp.path() + "\\User Data").c_str()));
}

// A wake arms again only what fired: the other keys and folders stay armed and report their
// own changes after it, one after another in any order. A folder the caller asks to be
// watched later is armed without a report.
TEST_F(Watch, WhatDidNotFireStaysArmedAndFoldersAskedForLaterAreWatched) {
  // The folders' parent is watched for their names: it is the test's own, so that other
  // programs making and deleting folders in the temporary folder stay out of it.
  test::TempDir parent;
  struct Folder {
    std::string path;
    std::string File(const std::string& name) const { return path + "\\" + name; }
  };
  const Folder first{parent.File("first")}, later{parent.File("later")};
  ASSERT_TRUE(::CreateDirectoryA(first.path.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryA(later.path.c_str(), nullptr));
  const std::string other = "Software\\Quillfence Test\\Other";
  CreateKey(HKEY_CURRENT_USER, kMain);
  CreateKey(HKEY_CURRENT_USER, other);
  std::vector<WatchedFolder> folders = {{first.path, false}};
  std::mutex foldersMutex;
  watch_ = std::make_unique<ChangeWatch>(
      std::vector<WatchedKey>{{{kHkcu, kMain, RegistryView::kDefault}, true},
                              {{kHkcu, other, RegistryView::kDefault}, true}},
      [this] {
        ++reports_;
        ::SetEvent(reported_);
      },
      [&] {
        std::lock_guard lock(foldersMutex);
        return folders;
      });
  ASSERT_TRUE(watch_->Start());

  auto setOther = [&](const std::string& text) {
    SetRawValue(HKEY_CURRENT_USER, other, "Value", REG_SZ, text + '\0');
  };
  for (int round = 0; round < 3; ++round) {
    SetMain("http://" + std::to_string(round) + ".example/");
    ASSERT_TRUE(Reported(kReportComes)) << round;
    Take();
    setOther(std::to_string(round));
    ASSERT_TRUE(Reported(kReportComes)) << round << ": the other key";
    Take();
    WriteFile(first.File("file" + std::to_string(round)), "x");
    ASSERT_TRUE(Reported(kReportComes)) << round << ": the folder";
    Take();
  }
  // Both keys changed at once: both are armed again, and each reports what follows.
  SetMain("http://both.example/");
  setOther("both");
  ASSERT_TRUE(Reported(kReportComes));
  ::Sleep(kReportStaysAway);
  Take();
  ::ResetEvent(reported_);
  setOther("after");
  ASSERT_TRUE(Reported(kReportComes)) << "the other key after both fired";
  Take();
  SetMain("http://after.example/");
  ASSERT_TRUE(Reported(kReportComes)) << "the first key after both fired";
  Take();

  {
    std::lock_guard lock(foldersMutex);
    folders.push_back({later.path, false});
  }
  const int before = reports_;
  watch_->AskFoldersAgain();
  EXPECT_FALSE(Reported(kReportStaysAway)) << "asking for the folders reported a change";
  EXPECT_EQ(reports_, before);
  WriteFile(later.File("Preferences"), "{}");
  EXPECT_TRUE(Reported(kReportComes)) << "a folder asked for later";
  watch_->Stop();
}

// Far more keys and folders than one wait takes (64 handles): each key is two
// registrations and each folder one, with their parent folder once. Every one of them is
// waited on, the last armed as well as the first, and a change in any wakes the report
// through its own notification (the watch has no timer).
TEST_F(Watch, EveryKeyAndFolderOfManyWakesTheReport) {
  constexpr int kKeys = 75, kFolders = 75;
  test::TempDir root;
  const std::string keyRoot = "Software\\Quillfence Test\\Many";
  std::vector<WatchedKey> keys;
  std::vector<WatchedFolder> folders;
  auto keyPath = [&](int i) { return keyRoot + "\\Key " + std::to_string(i); };
  auto folderPath = [&](int i) { return root.File("Folder " + std::to_string(i)); };
  for (int i = 0; i < kKeys; ++i) {
    CreateKey(HKEY_CURRENT_USER, keyPath(i));
    keys.push_back({{kHkcu, keyPath(i), RegistryView::kDefault}, true});
  }
  for (int i = 0; i < kFolders; ++i) {
    ASSERT_TRUE(::CreateDirectoryA(folderPath(i).c_str(), nullptr));
    folders.push_back({folderPath(i), false});
  }
  Begin(keys, folders);
  EXPECT_FALSE(Reported(kReportStaysAway)) << "arming reported a change";
  EXPECT_TRUE(Troubles().empty());

  struct Case {
    bool folder;
    int index;
  } cases[] = {
      /* 0 */ {false, kKeys - 1},
      /* 1 */ {true, kFolders - 1},
      /* 2 */ {false, 0},
      /* 3 */ {true, 0},
      /* 4 */ {true, kFolders / 2},
  };
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE("case " + std::to_string(i) + ", round " + std::to_string(round));
      const Case& c = cases[i];
      const std::string folder = folderPath(c.index);
      const std::optional<std::uint64_t> before = watch_->ChangesOf(folder);
      ASSERT_TRUE(before);
      if (c.folder) {
        WriteFile(folder + "\\file" + std::to_string(round), "x");
      } else {
        SetRawValue(HKEY_CURRENT_USER, keyPath(c.index), "Value", REG_SZ,
                    std::to_string(round) + '\0');
      }
      ASSERT_TRUE(Reported(kReportComes));
      Take();
      // Only a folder that changed has its number moved.
      EXPECT_EQ(watch_->ChangesOf(folder) != before, c.folder);
    }
  }
  EXPECT_TRUE(Troubles().empty());
  watch_.reset();
}

// A folder's number moves with what happens in it and to it (a file written, the folder
// gone and made again), not with a file written in another folder; a folder the watch was
// not asked for, or one of a stopped watch, has none.
TEST_F(Watch, AFoldersNumberMovesWithItsOwnChangesAlone) {
  test::TempDir root;
  const std::string first = root.File("First"), second = root.File("Second");
  ASSERT_TRUE(::CreateDirectoryA(first.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryA(second.c_str(), nullptr));
  Begin({}, {{first, false}, {second, false}});
  EXPECT_FALSE(watch_->ChangesOf(root.path()));
  std::optional<std::uint64_t> firstSeen = watch_->ChangesOf(first);
  const std::optional<std::uint64_t> secondSeen = watch_->ChangesOf(second);
  ASSERT_TRUE(firstSeen);
  ASSERT_TRUE(secondSeen);
  auto firstMoved = [&] {
    const std::optional<std::uint64_t> now = watch_->ChangesOf(first);
    const bool moved = now && now != firstSeen;
    firstSeen = now;
    return moved;
  };

  WriteFile(first + "\\Preferences", "{}");
  ASSERT_TRUE(Reported(kReportComes));
  Take();
  EXPECT_TRUE(firstMoved()) << "a file written";
  EXPECT_EQ(watch_->ChangesOf(second), secondSeen);

  ASSERT_TRUE(::DeleteFileA((first + "\\Preferences").c_str()));
  ASSERT_TRUE(Reported(kReportComes));
  Take();
  EXPECT_TRUE(firstMoved()) << "its file deleted";

  // Wine lets a folder go only once every handle on it is closed, so the empty folder is
  // moved aside rather than deleted; either way its parent tells its name has gone.
  ASSERT_TRUE(::MoveFileA(first.c_str(), root.File("Gone").c_str()));
  ASSERT_TRUE(Reported(kReportComes));
  Take();
  EXPECT_TRUE(firstMoved()) << "the folder gone";
  ASSERT_TRUE(::CreateDirectoryA(first.c_str(), nullptr));
  ASSERT_TRUE(Reported(kReportComes));
  Take();
  EXPECT_TRUE(firstMoved()) << "the folder made again";
  WriteFile(first + "\\Preferences", "{}");
  ASSERT_TRUE(Reported(kReportComes));
  Take();
  EXPECT_TRUE(firstMoved()) << "a file written in the folder made again";

  watch_->Stop();
  EXPECT_FALSE(watch_->ChangesOf(first));
  EXPECT_FALSE(watch_->ChangesOf(second));
}

// One number for all the watch arms: it stands while nothing changes, moves with a change
// of any key or folder, and is nothing while something asked for is not armed or once the
// watch has stopped.
TEST_F(Watch, TheNumberOfAllItArmsMovesWithAnyChangeAndCountsOnlyWhileAllIsArmed) {
  test::TempDir root;
  const std::string folder = root.File("Folder");
  ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
  const WatchedKey main{{kHkcu, kMain, RegistryView::kDefault}, true};
  Begin({main}, {{folder, false}});
  EXPECT_TRUE(watch_->Watches(main));
  EXPECT_FALSE(watch_->Watches({{kHkcu, kMain, RegistryView::kDefault}, false}));
  std::optional<std::uint64_t> seen = watch_->AllChanges();
  ASSERT_TRUE(seen);
  ::Sleep(kReportStaysAway);
  EXPECT_EQ(watch_->AllChanges(), seen) << "nothing changed";
  auto moved = [&] {
    const std::optional<std::uint64_t> now = watch_->AllChanges();
    const bool differs = now && now != seen;
    seen = now;
    return differs;
  };
  SetMain("http://moved.example/");
  ASSERT_TRUE(Reported(kReportComes));
  Take();
  EXPECT_TRUE(moved()) << "a key's value set";
  WriteFile(folder + "\\Preferences", "{}");
  ASSERT_TRUE(Reported(kReportComes));
  Take();
  EXPECT_TRUE(moved()) << "a file written";
  watch_->Stop();
  EXPECT_FALSE(watch_->AllChanges()) << "stopped";

  // A key this user may not open: nothing, until it is armed.
  const std::string parent = "Software\\Quillfence Test";
  const std::string locked = parent + "\\Locked";
  auto lockedKey = std::make_unique<test::LockedKey>(HKEY_CURRENT_USER, locked);
  Begin({{{kHkcu, locked, RegistryView::kDefault}, true}});
  EXPECT_FALSE(watch_->AllChanges()) << "a key not armed";
  lockedKey.reset();
  CreateKey(HKEY_CURRENT_USER, parent + "\\Sibling");
  ASSERT_TRUE(Reported(kReportComes));
  ::Sleep(kReportStaysAway);
  Take();
  EXPECT_TRUE(watch_->AllChanges()) << "the key once armed";
  watch_.reset();
}

// A key this user may not open and a folder another program holds without sharing cannot
// be armed: the watch says so once, with the Windows error, however often it tries again,
// and watches them once it can. The key, armed and then locked again, is said again.
TEST_F(Watch, WhatCannotBeArmedIsSaidOnceUntilItIsArmed) {
  test::TempDir root;
  const std::string parent = "Software\\Quillfence Test";
  const std::string locked = parent + "\\Locked";
  const std::string held = root.File("Held");
  ASSERT_TRUE(::CreateDirectoryA(held.c_str(), nullptr));
  auto lockedKey = std::make_unique<test::LockedKey>(HKEY_CURRENT_USER, locked);
  UniqueFile holder(::CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(holder);
  Begin({{{kHkcu, locked, RegistryView::kDefault}, true}}, {{held, false}});
  const std::string keyLine = " - Cannot watch HKCU\\" + locked + " for changes (error 5";
  const std::string folderLine = " - Cannot watch " + held + " for changes (error 32";
  auto said = [&](const std::string& start) {
    int count = 0;
    for (const std::string& line : Troubles()) count += line.starts_with(start);
    return count;
  };
  EXPECT_EQ(said(keyLine), 1);
  EXPECT_EQ(said(folderLine), 1);
  EXPECT_EQ(Troubles().size(), 2u);
  EXPECT_FALSE(watch_->ChangesOf(held)) << "a folder not armed is not watched";

  // Each is tried again when its parent tells of a sibling, and said no more.
  int sibling = 0;
  auto poke = [&] {
    const std::string name = "Sibling " + std::to_string(++sibling);
    CreateKey(HKEY_CURRENT_USER, parent + "\\" + name);
    WriteFile(root.File(name), "x");
    ASSERT_TRUE(Reported(kReportComes));
    ::Sleep(kReportStaysAway);
    Take();
  };
  poke();
  EXPECT_EQ(Troubles().size(), 2u);

  lockedKey.reset();
  holder.reset();
  poke();
  EXPECT_EQ(Troubles().size(), 2u);
  ASSERT_TRUE(watch_->ChangesOf(held));
  SetRawValue(HKEY_CURRENT_USER, locked, "Value", REG_SZ, "armed\0"s);
  EXPECT_TRUE(Reported(kReportComes)) << "the key once it could be opened";
  Take();
  WriteFile(held + "\\file", "x");
  EXPECT_TRUE(Reported(kReportComes)) << "the folder once it was let go";
  Take();

  lockedKey = std::make_unique<test::LockedKey>(HKEY_CURRENT_USER, locked);
  poke();
  EXPECT_EQ(said(keyLine), 2);
  EXPECT_EQ(said(folderLine), 1);
  watch_.reset();
}

}  // namespace
}  // namespace quillfence
