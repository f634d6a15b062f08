// The guard as a desktop program: one guard per session whatever starts it, the Run value
// behind the settings dialog's box, and a history file that outlives the program.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "places/page_names.h"
#include "app/single_instance.h"
#include "build_settings.h"
#include "cipher/clsCryptAPI2.h"
#include "desktop/autostart.h"
#include "desktop/history_file.h"
#include "engine/names.h"
#include "engine/record_names.h"
#include "guard_process.h"
#include "support/sandbox.h"
#include "ui/alert_window.h"
#include "ui/main_window.h"
#include "ui/settings_window.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence::test {
namespace {

constexpr DWORD kTimeoutMs = 15000;

void SetStartPage(const std::string& value) {
  SetRawValue(HKEY_CURRENT_USER, kIeMainKey, "Start Page", REG_SZ, value + std::string(1, '\0'));
}

BOOL CALLBACK CountAlerts(HWND window, LPARAM param) {
  char text[256] = {};
  ::GetWindowTextA(window, text, sizeof(text));
  if (::IsWindowVisible(window) && std::string(text) == kAlertCaption) {
    ++*reinterpret_cast<int*>(param);
  }
  return TRUE;
}

// Visible alerts of every process in the session.
int AlertCount() {
  int count = 0;
  ::EnumWindows(&CountAlerts, reinterpret_cast<LPARAM>(&count));
  return count;
}

// The start page in the stored record, deciphered.
std::string StoredStartPage() {
  clsCryptAPI2 cipher;
  cipher.SessionStart();
  DWORD type = 0;
  std::string bytes;
  GetRawValue(HKEY_CURRENT_USER, kSettingsKey, kSavedStartPageValue, &type, &bytes);
  if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  return cipher.DecryptString(bytes, build::kDatabasePassword);
}

// What a button sends its window when pressed. Real mouse input would race with the
// pointer warp on a loaded machine; the program's handling is the same.
void PressButton(HWND window, int id) {
  ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(window, id)));
}

HWND MainWindowOf(const GuardProcess& guard) {
  return WaitForWindow(guard.id(), "Quillfence", kTimeoutMs, kMainWindowClass);
}

// A guard on a stored record: the first start stores it, so later starts ask nothing.
class DesktopEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
    SetStartPage("http://home.example/");
  }
  void TearDown() override { SetStartWithWindows(false); }
};

TEST_F(DesktopEndToEnd, SecondStartsShowTheRunningGuardAndEndOneAlertPerChange) {
  GuardProcess guard("-NOSPLASH");
  HWND main = MainWindowOf(guard);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(WaitFor([] { return KeyExists(HKEY_CURRENT_USER, kSettingsKey); }, kTimeoutMs));

  // Whatever the command line, the later start hands over and ends; the running guard's
  // window comes back from the notification area.
  const char* lines[] = {/* 0 */ "", /* 1 */ "-NOSPLASH", /* 2 */ "/unknown \"two words\""};
  for (size_t i = 0; i < std::size(lines); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << lines[i]);
    ::PostMessageA(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);  // its minimise box
    ASSERT_TRUE(WaitFor([&] { return !::IsWindowVisible(main); }, kTimeoutMs));
    GuardProcess second(lines[i]);
    DWORD exitCode = 0xdeadbeef;
    EXPECT_TRUE(second.WaitForExit(kTimeoutMs, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(main) && !::IsIconic(main); }, kTimeoutMs));
  }

  ::Sleep(700);  // the running guard has its baselines
  SetStartPage("http://hijack.example/");
  HWND alert = WaitForWindow(guard.id(), kAlertCaption, kTimeoutMs);
  ASSERT_NE(alert, nullptr);
  ::Sleep(1500);  // three more ticks: a second guard would have asked by now
  EXPECT_EQ(AlertCount(), 1);
  PressButton(alert, kAlertNo);
  EXPECT_TRUE(WaitFor([&] { return !::IsWindow(alert); }, kTimeoutMs));

  // A guard that crashed leaves nothing that keeps the next one from starting (killed
  // once its decision is stored, so that the next start has nothing to ask).
  ASSERT_TRUE(WaitFor([] { return StoredStartPage() == "http://hijack.example/"; }, kTimeoutMs));
  guard.Kill();
  GuardProcess next("-NOSPLASH");
  EXPECT_NE(MainWindowOf(next), nullptr);
  EXPECT_TRUE(next.running());
}

// The main window's change log, read from outside.
std::vector<std::string> LogLinesOf(HWND main) {
  std::vector<std::string> lines;
  HWND list = ::GetDlgItem(main, kForm1List1);
  LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t text[1024] = {};
    if (::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0) >= 1024) continue;
    ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    lines.push_back(Narrow(text));
  }
  return lines;
}

bool LogHolds(HWND main, const std::string& message) {
  for (const std::string& line : LogLinesOf(main)) {
    if (line.size() >= message.size() &&
        line.compare(line.size() - message.size(), message.size(), message) == 0) {
      return true;
    }
  }
  return false;
}

// Another program that takes the guard's lock first, as a way to keep it off: a mutex of
// that name held for good, or another kind of object under the name.
TEST_F(DesktopEndToEnd, ALockHeldByAnotherProgramDoesNotKeepTheGuardOff) {
  struct Case {
    const char* what;
    HANDLE (*take)();
  } cases[] = {
      /* 0 */ {"mutex", [] { return ::CreateMutexW(nullptr, TRUE, kGuardMutexName); }},
      /* 1 */ {"event", [] { return ::CreateEventW(nullptr, TRUE, FALSE, kGuardMutexName); }},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].what);
    UniqueHandle lock(cases[i].take());
    ASSERT_TRUE(lock);
    GuardProcess guard("-NOSPLASH");
    HWND main = MainWindowOf(guard);
    ASSERT_NE(main, nullptr) << "the guard did not start";
    EXPECT_TRUE(WaitFor([&] { return LogHolds(main, kLogLockHeldElsewhere); }, kTimeoutMs));

    // A second start still finds this guard, while the other program holds the lock and
    // after it has let go (when the second start owns the lock itself).
    for (int letGo = 0; letGo < 2; ++letGo) {
      SCOPED_TRACE(letGo ? "after the lock is let go" : "while the lock is held");
      if (letGo) {
        if (std::string(cases[i].what) == "mutex") ::ReleaseMutex(lock.get());
        lock.reset();
      }
      GuardProcess second("-NOSPLASH");
      DWORD exitCode = 0xdeadbeef;
      EXPECT_TRUE(second.WaitForExit(kTimeoutMs, &exitCode)) << "two guards run";
      EXPECT_EQ(exitCode, 0u);
      EXPECT_TRUE(guard.running());
    }
    guard.Kill();
  }
}

TEST_F(DesktopEndToEnd, StartWithWindowsBoxWritesRemovesAndReflectsTheRunValue) {
  SetStartWithWindows(false);
  GuardProcess guard("-NOSPLASH");
  HWND main = MainWindowOf(guard);
  ASSERT_NE(main, nullptr);
  std::string exe = ExeFolder() + "\\quillfence.exe";
  auto runValue = [] {
    DWORD type = 0;
    std::string bytes = "(missing)";
    GetRawValue(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                "Quillfence", &type, &bytes);
    if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return bytes;
  };
  // Each round opens the dialog, checks that the box shows the registry, clicks it and
  // saves.
  struct Round {
    bool shownTicked;
    std::string valueAfter;
  } rounds[] = {
      /* 0 */ {false, "\"" + exe + "\" -NOSPLASH"},
      /* 1 */ {true, "(missing)"},
      /* 2 */ {false, "\"" + exe + "\" -NOSPLASH"},
  };
  for (size_t i = 0; i < std::size(rounds); ++i) {
    SCOPED_TRACE(testing::Message() << "round " << i);
    PressButton(main, kForm1Settings);
    HWND dialog = WaitForWindow(guard.id(), "Settings", kTimeoutMs);
    ASSERT_NE(dialog, nullptr);
    HWND box = ::GetDlgItem(dialog, kSettingsStartWithWindows);
    char text[128] = {};
    ::GetWindowTextA(box, text, sizeof(text));
    EXPECT_STREQ(text, "Start Quillfence when I log on.");
    EXPECT_EQ(::SendMessageA(box, BM_GETCHECK, 0, 0), rounds[i].shownTicked ? BST_CHECKED : 0);
    ::SendMessageA(box, BM_CLICK, 0, 0);
    PressButton(dialog, kSettingsSave);
    ASSERT_TRUE(WaitFor([&] { return !::IsWindow(dialog); }, kTimeoutMs));
    EXPECT_EQ(runValue(), rounds[i].valueAfter);
  }

  // A value written by someone else (the installer, another copy) shows as ticked; Close
  // leaves it alone.
  ASSERT_TRUE(SetStartWithWindows(false));
  SetRawValue(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Quillfence",
              REG_SZ, std::string("\"C:\\Elsewhere\\quillfence.exe\" -NOSPLASH") + '\0');
  PressButton(main, kForm1Settings);
  HWND dialog = WaitForWindow(guard.id(), "Settings", kTimeoutMs);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(::SendMessageA(::GetDlgItem(dialog, kSettingsStartWithWindows), BM_GETCHECK, 0, 0),
            BST_CHECKED);
  PressButton(dialog, kSettingsClose);
  ASSERT_TRUE(WaitFor([&] { return !::IsWindow(dialog); }, kTimeoutMs));
  EXPECT_EQ(runValue(), "\"C:\\Elsewhere\\quillfence.exe\" -NOSPLASH");
}

struct TitleSearch {
  const char* part;
  DWORD excludedProcess;
  HWND found;
};

BOOL CALLBACK MatchTitlePart(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<TitleSearch*>(param);
  char text[512] = {};
  ::GetWindowTextA(window, text, sizeof(text));
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (::IsWindowVisible(window) && owner != search->excludedProcess &&
      std::string(text).find(search->part) != std::string::npos) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

std::string ReadWholeFile(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Answers the start page alert of this guard.
void AnswerStartPageChange(const GuardProcess& guard, const std::string& value, int button) {
  ::Sleep(700);  // the guard has its baselines
  SetStartPage(value);
  HWND alert = WaitForWindow(guard.id(), kAlertCaption, kTimeoutMs);
  ASSERT_NE(alert, nullptr);
  PressButton(alert, button);
  ASSERT_TRUE(WaitFor([&] { return !::IsWindow(alert); }, kTimeoutMs));
}

TEST_F(DesktopEndToEnd, HistoryFileKeepsTheDecisionsOfEarlierRuns) {
  HistoryFile history(HistoryFile::DefaultPath());
  ASSERT_FALSE(history.path().empty());
  ::DeleteFileW(history.path().c_str());
  ::DeleteFileW(history.OldPath().c_str());
  const WatchedPage& start = PageInfo(Page::kStart);
  {
    GuardProcess guard("-NOSPLASH");
    ASSERT_NE(MainWindowOf(guard), nullptr);
    AnswerStartPageChange(guard, "http://kept.example/", kAlertNo);
    // Once the decision is stored, the guard ends the hard way: what it logged is
    // already in the file.
    ASSERT_TRUE(WaitFor([] { return StoredStartPage() == "http://kept.example/"; }, kTimeoutMs));
    guard.Kill();
  }
  std::string text = ReadWholeFile(history.path());
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << "no UTF-8 byte order mark";
  EXPECT_NE(text.find(start.logKeep + std::string("\r\n")), std::string::npos) << text;

  GuardProcess guard("-NOSPLASH");
  ASSERT_NE(MainWindowOf(guard), nullptr);
  AnswerStartPageChange(guard, "http://hijack.example/", kAlertYes);
  ASSERT_TRUE(WaitFor(
      [&] { return ReadWholeFile(history.path()).find(start.logRestore) != std::string::npos; },
      kTimeoutMs));
  text = ReadWholeFile(history.path());
  size_t keep = text.find(start.logKeep);
  size_t restore = text.find(start.logRestore);
  ASSERT_NE(keep, std::string::npos) << text;
  EXPECT_LT(keep, restore) << text;
  // Each line: date and time, then the message the window shows.
  size_t lineStart = text.rfind('\n', restore) + 1;
  std::string stamp = text.substr(lineStart, restore - lineStart);
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")))
      << stamp;

  // The system menu's item opens the file in an editor, another program.
  HWND main = MainWindowOf(guard);
  ASSERT_NE(main, nullptr);
  ::PostMessageA(main, WM_SYSCOMMAND, kSysOpenHistory, 0);
  TitleSearch search{"history.log", guard.id(), nullptr};
  EXPECT_TRUE(WaitFor(
      [&] {
        ::EnumWindows(&MatchTitlePart, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
      },
      kTimeoutMs))
      << "no editor shows history.log";
  if (search.found) {
    DWORD editorId = 0;
    ::GetWindowThreadProcessId(search.found, &editorId);
    UniqueHandle editor(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, editorId));
    if (editor) {
      ::TerminateProcess(editor.get(), 0);
      ::WaitForSingleObject(editor.get(), 5000);
    }
  }
}

}  // namespace
}  // namespace quillfence::test
