// Registry change notifications against the real registry: what is reported, how often,
// and that a watch survives its keys being deleted and created again.
#include "settings/change_watch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "support/sandbox.h"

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
        [folders] { return folders; });
    ASSERT_TRUE(watch_->Start());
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
  test::TempDir first, later;
  const std::string other = "Software\\Quillfence Test\\Other";
  CreateKey(HKEY_CURRENT_USER, kMain);
  CreateKey(HKEY_CURRENT_USER, other);
  std::vector<WatchedFolder> folders = {{first.path(), false}};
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
    folders.push_back({later.path(), false});
  }
  const int before = reports_;
  watch_->AskFoldersAgain();
  EXPECT_FALSE(Reported(kReportStaysAway)) << "asking for the folders reported a change";
  EXPECT_EQ(reports_, before);
  WriteFile(later.File("Preferences"), "{}");
  EXPECT_TRUE(Reported(kReportComes)) << "a folder asked for later";
  watch_->Stop();
}

}  // namespace
}  // namespace quillfence
