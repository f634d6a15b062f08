// The main window's part in being one guard per session (the request to come to the front)
// and in keeping the history file (the system menu item, every log line appended).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "engine/options.h"
#include "support/sandbox.h"
#include "support/ui_driver.h"
#include "test_form.h"
#include "ui/main_window.h"

namespace quillfence::test {
using namespace std::string_literals;
namespace {

void AskToComeToTheFront(const Form1& form) {
  ::SendMessageW(form.hwnd(), ::RegisterWindowMessageW(kBringToFrontMessage), 0, 0);
}

TEST(BringToFront, ShowsTheWindowFromEveryState) {
  RegistrySandbox sandbox;
  SetStartMinimized(true);
  struct Case {
    const char* state;
    bool displayFirst;
    bool minimizeFirst;
  } cases[] = {
      /* 0 */ {"starting, to go to the tray", false, false},
      /* 1 */ {"in the tray", true, false},
      /* 2 */ {"shown", true, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].state);
    TestForm form;
    form.Load();
    if (cases[i].displayFirst) {
      form.Display();  // goes to the tray: the option is set
      ASSERT_TRUE(form.inTray());
    }
    if (cases[i].minimizeFirst) {
      AskToComeToTheFront(form);
      ASSERT_FALSE(form.inTray());
    }
    AskToComeToTheFront(form);
    form.Display();  // the start-up's own showing, where it is still due
    PumpFor(50);
    EXPECT_TRUE(::IsWindowVisible(form.hwnd()));
    EXPECT_FALSE(::IsIconic(form.hwnd()));
    EXPECT_FALSE(form.inTray());
    NOTIFYICONDATAA record = form.tray().record();
    EXPECT_FALSE(::Shell_NotifyIconA(NIM_MODIFY, &record)) << "the tray icon is still there";
  }
}

std::string ReadWholeFile(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::wstring MenuText(HMENU menu, UINT id) {
  wchar_t text[128] = {};
  ::GetMenuStringW(menu, id, text, 128, MF_BYCOMMAND);
  return text;
}

TEST(History, OfferedInTheSystemMenuAndFedWithEveryLogLineInUtf8) {
  RegistrySandbox sandbox;
  TempDir dir;
  std::wstring path(dir.path().begin(), dir.path().end());
  path += L"\\history.log";
  TestForm form;
  form.AddLogLine(" - before the history was kept");
  EXPECT_EQ(MenuText(::GetSystemMenu(form.hwnd(), FALSE), kSysOpenHistory), L"");
  EXPECT_EQ(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);

  form.KeepHistory(path);
  EXPECT_EQ(MenuText(::GetSystemMenu(form.hwnd(), FALSE), kSysOpenHistory), L"Open &History File");
  // Log lines are UTF-8 and reach the file as they are, in any script.
  const std::string utf8 =
      " - caf\xC3\xA9 \xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80 \xF0\x9F\x98\x80";
  form.AddLogLine(utf8);
  std::string text = ReadWholeFile(path);
  EXPECT_EQ(text.find("before"), std::string::npos);
  EXPECT_NE(text.find(utf8 + "\r\n"), std::string::npos) << text;
  EXPECT_EQ(form.LogLines().size(), 2u);

  // Text from outside that would forge a second line, or reorder this one, is shown: one
  // entry stays one line in the window and in the file.
  form.AddLogLine(" - New extension detected: Docs\r\n12:00:00 - action: keep\xE2\x80\xAE"s + '\0' +
                  "x");
  const std::string shown =
      " - New extension detected: Docs<U+000D><U+000A>12:00:00 - action: "
      "keep<U+202E><U+0000>x";
  ASSERT_EQ(form.LogLines().size(), 3u);
  EXPECT_NE(form.LogLines().back().find(shown), std::string::npos) << form.LogLines().back();
  text = ReadWholeFile(path);
  EXPECT_NE(text.find(shown + "\r\n"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

}  // namespace
}  // namespace quillfence::test
