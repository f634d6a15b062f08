// The history file on the real file system: UTF-8 lines with date and time that survive a
// new start, a line cut short by a crash, rotation at the size limit, and files that
// cannot be written.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "desktop/history_file.h"
#include "support/sandbox.h"
#include "win/unique.h"

namespace quillfence::test {
namespace {

std::wstring Wide(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

std::string ReadWholeFile(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary);
  out << bytes;
}

// The messages of the file's lines, without the byte order mark and the time stamps.
std::vector<std::string> Messages(const std::string& text) {
  std::vector<std::string> messages;
  static const std::regex line(R"((?:\xEF\xBB\xBF)?\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(.*)\r)");
  std::istringstream in(text);
  std::string each;
  while (std::getline(in, each)) {
    std::smatch match;
    messages.push_back(std::regex_match(each, match, line) ? match[1].str() : "(bad) " + each);
  }
  return messages;
}

TEST(HistoryFile, LinesInUtf8KeptAcrossStartsInAFolderOfItsOwn) {
  // Runs under another code page take it from a Linux locale that is not installed here;
  // Wine then cannot give a file a name outside ASCII at all.
  if (::GetACP() != 1252) GTEST_SKIP() << "file names outside ASCII need the Western run";
  TempDir dir;
  // A folder name outside every ANSI code page: the path goes through wide calls only.
  std::wstring path = Wide(dir.path()) + L"\\Quill\u0416\u2713\\history.log";
  const std::string utf8 = " - caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80";
  {
    HistoryFile history(path);
    ASSERT_TRUE(history.Append(" - first"));
    ASSERT_TRUE(history.Append(utf8));
  }
  HistoryFile again(path);  // a new start appends below
  ASSERT_TRUE(again.Append(" - after restart"));
  std::string text = ReadWholeFile(path);
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_EQ(Messages(text), (std::vector<std::string>{" - first", utf8, " - after restart"}));
  EXPECT_EQ(again.OldPath(), Wide(dir.path()) + L"\\Quill\u0416\u2713\\history.old.log");
}

TEST(HistoryFile, ALineCutShortByACrashLosesOnlyItself) {
  TempDir dir;
  std::wstring path = Wide(dir.File("history.log"));
  HistoryFile history(path);
  ASSERT_TRUE(history.Append(" - whole"));
  std::string text = ReadWholeFile(path);
  WriteWholeFile(path, text + "2026-01-02 03:04:05 - cut sh");
  ASSERT_TRUE(history.Append(" - next"));
  std::vector<std::string> messages = Messages(ReadWholeFile(path));
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], " - whole");
  EXPECT_EQ(messages[1], " - cut sh");  // on a line of its own, followed by the next
  EXPECT_EQ(messages[2], " - next");
}

TEST(HistoryFile, RotatesToTheOldFileAtTheLimitAndKeepsTheLatestLines) {
  TempDir dir;
  std::wstring path = Wide(dir.File("history.log"));
  constexpr std::uint64_t kLimit = 400;
  HistoryFile history(path, kLimit);
  std::vector<std::string> written;
  for (int i = 0; i < 40; ++i) {
    written.push_back(" - line " + std::to_string(i));
    ASSERT_TRUE(history.Append(written.back())) << i;
    EXPECT_LE(ReadWholeFile(path).size(), kLimit) << i;
  }
  std::string old = ReadWholeFile(history.OldPath());
  std::string current = ReadWholeFile(path);
  EXPECT_LE(old.size(), kLimit);
  // The two files together hold the newest lines in order, with none missing between.
  std::vector<std::string> kept = Messages(old);
  for (const std::string& message : Messages(current)) kept.push_back(message);
  ASSERT_GT(kept.size(), 10u);
  std::vector<std::string> newest(written.end() - static_cast<long>(kept.size()), written.end());
  EXPECT_EQ(kept, newest);
  EXPECT_EQ(current.rfind("\xEF\xBB\xBF", 0), 0u);
}

TEST(HistoryFile, AViewerHoldingTheFileDoesNotStopIt) {
  TempDir dir;
  std::wstring path = Wide(dir.File("history.log"));
  HistoryFile history(path, 200);
  ASSERT_TRUE(history.Append(" - before"));
  // An editor that reads the file and shares only reading: no rename, but appends work.
  UniqueFile viewer(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(viewer);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(history.Append(" - while viewed")) << i;
  viewer.reset();
  EXPECT_TRUE(history.Append(" - after"));
  std::vector<std::string> kept = Messages(ReadWholeFile(history.OldPath()));
  for (const std::string& message : Messages(ReadWholeFile(path))) kept.push_back(message);
  EXPECT_EQ(kept.front(), " - before");
  EXPECT_EQ(kept.back(), " - after");
  EXPECT_EQ(kept.size(), 12u);
}

bool IsFolder(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(HistoryFile, ARotationThatStaysBlockedStillKeepsItBoundedWithTheNewestLines) {
  constexpr std::uint64_t kLimit = 400;
  // What stands in the way of each rename the history makes, for the whole run.
  struct Case {
    std::vector<const char*> folders;  // folders named as a file the history renames to
    bool pinOld;                       // history.old.log held by a reader without delete sharing
    bool pinHistory;                   // history.log held so by a viewer
  } cases[] = {
      /* 0 */ {{"history.old.log"}, false, false},
      /* 1 */ {{}, true, false},
      /* 2 */ {{"history.old.log", "history.log.tmp"}, false, false},
      /* 3 */ {{"history.old.log"}, false, true},
      /* 4 */ {{"history.old.log", "history.log.tmp"}, false, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    const Case& row = cases[i];
    TempDir dir;
    std::wstring path = Wide(dir.File("history.log"));
    HistoryFile history(path, kLimit);
    for (const char* folder : row.folders) {
      ASSERT_TRUE(::CreateDirectoryA(dir.File(folder).c_str(), nullptr)) << folder;
    }
    UniqueFile oldReader, viewer;
    if (row.pinOld) {
      dir.Write("history.old.log", "");
      oldReader.reset(::CreateFileW(history.OldPath().c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
      ASSERT_TRUE(oldReader);
    }
    if (row.pinHistory) {
      ASSERT_TRUE(history.EnsureExists());
      viewer.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(viewer);
    }
    std::vector<std::string> written;
    for (int line = 0; line < 100; ++line) {
      written.push_back(" - line " + std::to_string(line));
      ASSERT_TRUE(history.Append(written.back())) << line;
      // Growing a little while a rename fails is allowed, without end is not.
      ASSERT_LE(ReadWholeFile(path).size(), 2 * kLimit) << line;
    }
    // Whatever the two files hold is the newest lines in order, none missing between, and
    // at least a limit's worth of them.
    std::string current = ReadWholeFile(path);
    EXPECT_EQ(current.rfind("\xEF\xBB\xBF", 0), 0u);
    std::vector<std::string> kept;
    if (!IsFolder(history.OldPath())) kept = Messages(ReadWholeFile(history.OldPath()));
    for (const std::string& message : Messages(current)) kept.push_back(message);
    ASSERT_GE(kept.size(), kLimit / 40);
    std::vector<std::string> newest(written.end() - static_cast<long>(kept.size()), written.end());
    EXPECT_EQ(kept, newest);
    // Nothing is left beside it but what the test put there.
    bool tmpIsOurs = std::find(row.folders.begin(), row.folders.end(),
                               std::string("history.log.tmp")) != row.folders.end();
    if (!tmpIsOurs) {
      EXPECT_EQ(::GetFileAttributesW((path + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    }
  }
}

TEST(HistoryFile, FailuresAreReportedNotRaised) {
  TempDir dir;
  dir.Write("plain", "a file, not a folder");
  struct Case {
    std::wstring path;
  } cases[] = {
      /* 0 */ {L""},
      /* 1 */ {Wide(dir.File("plain")) + L"\\history.log"},
      /* 2 */ {Wide(dir.File("missing")) + L"\\deeper\\history.log"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    HistoryFile history(cases[i].path);
    EXPECT_FALSE(history.Append(" - lost")) << "case " << i;
    EXPECT_FALSE(history.EnsureExists()) << "case " << i;
  }
  // Locked by another program without sharing: the line is lost, the next one is not.
  std::wstring path = Wide(dir.File("history.log"));
  HistoryFile history(path);
  UniqueFile locked(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(locked);
  EXPECT_FALSE(history.Append(" - lost"));
  locked.reset();
  EXPECT_TRUE(history.Append(" - kept"));
  EXPECT_EQ(Messages(ReadWholeFile(path)), std::vector<std::string>{" - kept"});
}

TEST(HistoryFile, DefaultsToQuillfenceInLocalAppData) {
  wchar_t* local = nullptr;
  ASSERT_EQ(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local), S_OK);
  std::wstring expected = std::wstring(local) + L"\\Quillfence\\history.log";
  ::CoTaskMemFree(local);
  EXPECT_EQ(HistoryFile::DefaultPath(), expected);
}

}  // namespace
}  // namespace quillfence::test
