// Every window used with the keyboard alone: real key input (SendInput) through the
// program's own message loops.
#include <gtest/gtest.h>

#include <vector>

#include "engine/names.h"
#include "engine/options.h"
#include "support/sandbox.h"
#include "support/trace.h"
#include "support/ui_driver.h"
#include "test_form.h"
#include "ui/alert_window.h"
#include "ui/answers.h"
#include "ui/main_window.h"
#include "ui/message_loop.h"
#include "ui/settings_window.h"

namespace quillfence::test {
namespace {

// A key as the keyboard sends it: down, then up; with Shift held around it when asked.
void Press(WORD key, bool shift = false) {
  if (shift) {
    SendKeys({{VK_SHIFT, false}, {key, false}, {key, true}, {VK_SHIFT, true}});
  } else {
    SendKeys({{key, false}, {key, true}});
  }
}

// The program's loop, for the windows whose loop is the program's main one.
bool PumpProgramLoopUntil(const std::function<bool()>& condition, DWORD timeoutMs = 2000) {
  DWORD start = ::GetTickCount();
  while (!condition()) {
    if (::GetTickCount() - start >= timeoutMs) return condition();
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DeliverMessage(msg);
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

void PumpProgramLoop(DWORD milliseconds) {
  PumpProgramLoopUntil([] { return false; }, milliseconds);
}

std::string Describe(HWND window) {
  if (!window) return "(none)";
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof(name));
  return std::string(name) + " \"" + WindowText(window) + "\" id " +
         std::to_string(::GetDlgCtrlID(window));
}

// Failures name the window that has the focus instead.
void ExpectFocus(HWND expected, Where where = Where::current()) {
  CallerTrace trace(where);
  EXPECT_EQ(::GetFocus(), expected)
      << "focus is on " << Describe(::GetFocus()) << ", expected " << Describe(expected);
}

// Tab from the first control of `order` (which has the focus) through each of the next.
void TabThrough(const std::vector<HWND>& order, Where where = Where::current()) {
  CallerTrace trace(where);
  for (size_t i = 1; i < order.size(); ++i) {
    SCOPED_TRACE("Tab " + std::to_string(i));
    Press(VK_TAB);
    PumpProgramLoopUntil([&] { return ::GetFocus() == order[i]; });
    ExpectFocus(order[i]);
  }
}

HWND FindAlert() {
  return ::FindWindowA(AlertWindow::kClassName, kAlertCaption);
}

Question HomePageQuestion() {
  return Question{
      &PageRow(Page::kStart), "http://old.example/", "http://new.example/", "", "", "", ""};
}

// Closes an alert that is still open after a while, so that a key that went nowhere fails
// its case instead of leaving the wait hanging.
int watchdogGeneration = 0;

void Watchdog() {
  int mine = ++watchdogGeneration;
  RunSoon(
      [mine] {
        if (watchdogGeneration != mine) return;
        if (HWND alert = FindAlert()) {
          ADD_FAILURE() << "the keys did not answer the alert; focus on " << Describe(::GetFocus());
          ::PostMessageA(alert, WM_CLOSE, 0, 0);
        }
      },
      5000);
}

void DisarmWatchdog() {
  ++watchdogGeneration;
}

// An alert answered by keyboard alone: it opens on YES; Tab (or Shift+Tab) `moves` times,
// then the answering key.
TEST(Keyboard, AlertIsAnsweredByKeyboardAlone) {
  struct Case {
    AlertKind kind;
    int moves;  // negative: Shift+Tab
    WORD key;
    bool yes;
  } cases[] = {
      /* 0 */ {AlertKind::kPage, 0, VK_SPACE, true},
      /* 1 */ {AlertKind::kPage, 1, VK_SPACE, false},
      /* 2 */ {AlertKind::kPage, 0, VK_RETURN, true},
      /* 3 */ {AlertKind::kPage, 1, VK_RETURN, false},
      /* 4 */ {AlertKind::kPage, 2, VK_SPACE, true},     // Tab goes round
      /* 5 */ {AlertKind::kPage, -1, VK_RETURN, false},  // Shift+Tab from YES is NO
      /* 6 */ {AlertKind::kPage, 1, VK_ESCAPE, true},    // Esc is what closing does
      /* 7 */ {AlertKind::kBho, 1, VK_SPACE, false},
      /* 8 */ {AlertKind::kBho, 1, VK_RETURN, false},
      /* 9 */ {AlertKind::kBho, 2, VK_RETURN, true},
      /* 10 */ {AlertKind::kBho, 0, VK_ESCAPE, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Case& c = cases[i];
    bool reached = false;
    Watchdog();
    RunSoon([&] {
      HWND alert = FindAlert();
      ASSERT_NE(alert, nullptr);
      ::SetForegroundWindow(alert);
      ExpectFocus(::GetDlgItem(alert, kAlertYes));  // the protective answer first
      for (int n = 0; n < std::abs(c.moves); ++n) Press(VK_TAB, c.moves < 0);
      RunSoon([&, alert] {
        bool onNo = (c.moves % 2) != 0;
        ExpectFocus(::GetDlgItem(alert, onNo ? kAlertNo : kAlertYes));
        reached = true;
        Press(c.key);
      });
    });
    bool yes = c.kind == AlertKind::kPage
                   ? AskQuestion(HomePageQuestion())
                   : AskQuestion(Question{&BhoRow(RegistryView::k64Bit), "", "{0000-1111}", "",
                                          "Bad.Helper", "n/a", ""});
    DisarmWatchdog();
    EXPECT_TRUE(reached);
    EXPECT_EQ(yes, c.yes);
    EXPECT_EQ(Answered, kTrue);
    EXPECT_EQ(AnswerYes, c.yes ? kTrue : kFalse);
    EXPECT_EQ(AnswerNo, c.yes ? kFalse : kTrue);
    EXPECT_EQ(FindAlert(), nullptr);
  }
}

// The arrows move the focus as Tab does, and other keys on the buttons answer nothing.
TEST(Keyboard, AlertArrowsMoveBetweenTheButtons) {
  Watchdog();
  RunSoon([&] {
    HWND alert = FindAlert();
    ASSERT_NE(alert, nullptr);
    ::SetForegroundWindow(alert);
    HWND yes = ::GetDlgItem(alert, kAlertYes), no = ::GetDlgItem(alert, kAlertNo);
    struct Step {
      WORD key;
      HWND focus;
    } steps[] = {
        /* 0 */ {VK_RIGHT, no},
        /* 1 */ {VK_LEFT, yes},
        /* 2 */ {VK_DOWN, no},
        /* 3 */ {VK_UP, yes},
        /* 4 */ {'N', yes},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      Press(steps[i].key);
      PumpProgramLoopUntil([&] { return ::GetFocus() == steps[i].focus; }, 1000);
      ExpectFocus(steps[i].focus);
      EXPECT_EQ(Answered, kFalse);
    }
    ClickControl(no);
  });
  EXPECT_FALSE(AskQuestion(HomePageQuestion()));
  DisarmWatchdog();
}

// The main window opens on its first button; Tab visits the four buttons left to right
// and then the change log, and goes round.
TEST(Keyboard, MainWindowTabOrderAndButtons) {
  RegistrySandbox sandbox;
  TestForm form;
  ASSERT_NE(form.hwnd(), nullptr);
  ::ShowWindow(form.hwnd(), SW_SHOWNORMAL);
  ::SetForegroundWindow(form.hwnd());
  PumpProgramLoop(50);
  HWND toggle = form.Control(kForm1Toggle);
  ExpectFocus(toggle);
  const std::vector<HWND> order = {toggle,
                                   form.Control(kForm1Settings),
                                   form.Control(kForm1Minimize),
                                   form.Control(kForm1Exit),
                                   form.Control(kForm1List1),
                                   toggle};
  TabThrough(order);
  for (size_t i = order.size() - 1; i > 0; --i) {
    SCOPED_TRACE("Shift+Tab " + std::to_string(i));
    Press(VK_TAB, true);
    PumpProgramLoopUntil([&] { return ::GetFocus() == order[i - 1]; });
    ExpectFocus(order[i - 1]);
  }

  // The protection toggle by Space, and back by Enter.
  Press(VK_SPACE);
  PumpProgramLoopUntil([&] { return WindowText(toggle) == kStartProtection; });
  EXPECT_EQ(WindowText(toggle), kStartProtection);
  EXPECT_EQ(form.lampColor(), kLampOff);
  Press(VK_RETURN);
  PumpProgramLoopUntil([&] { return WindowText(toggle) == kStopProtection; });
  EXPECT_EQ(WindowText(toggle), kStopProtection);
  EXPECT_EQ(form.lampColor(), kLampOn);

  // "Minimize to Tray": Tab twice, Enter.
  Press(VK_TAB);
  Press(VK_TAB);
  Press(VK_RETURN);
  PumpProgramLoopUntil([&] { return form.inTray(); });
  EXPECT_TRUE(form.inTray());
  EXPECT_FALSE(::IsWindowVisible(form.hwnd()));
}

// The settings dialog opens from the main window by keyboard, on its first check box;
// Tab goes through the three options to "Save Settings" and "Close" and round again;
// Space ticks a box, Enter on "Save Settings" stores the options. Esc closes without
// storing.
TEST(Keyboard, SettingsDialogByKeyboard) {
  RegistrySandbox sandbox;
  TestForm form;
  ::ShowWindow(form.hwnd(), SW_SHOWNORMAL);
  ::SetForegroundWindow(form.hwnd());
  PumpProgramLoop(50);
  Press(VK_TAB);  // Settings
  Press(VK_SPACE);
  ASSERT_TRUE(
      PumpProgramLoopUntil([&] { return form.settingsWindow() && form.settingsWindow()->open(); }));
  HWND dialog = form.settingsWindow()->hwnd();
  ::SetForegroundWindow(dialog);
  PumpProgramLoop(50);
  HWND check = ::GetDlgItem(dialog, kSettingsCheck1);
  ExpectFocus(check);
  TabThrough({check, ::GetDlgItem(dialog, kSettingsStartWithWindows),
              ::GetDlgItem(dialog, kSettingsPolicies), ::GetDlgItem(dialog, kSettingsExtensions),
              ::GetDlgItem(dialog, kSettingsBrowserSettings),
              ::GetDlgItem(dialog, kSettingsShortcuts), ::GetDlgItem(dialog, kSettingsNetwork),
              ::GetDlgItem(dialog, kSettingsSave), ::GetDlgItem(dialog, kSettingsClose), check});
  Press(VK_SPACE);
  PumpProgramLoopUntil([&] { return ::SendMessageA(check, BM_GETCHECK, 0, 0) == BST_CHECKED; });
  EXPECT_EQ(::SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);

  // Esc: closed, nothing stored.
  Press(VK_ESCAPE);
  PumpProgramLoopUntil([&] { return !form.settingsWindow()->open(); });
  EXPECT_FALSE(form.settingsWindow()->open());
  EXPECT_FALSE(StartMinimized());

  // Again, and this time saved by keyboard.
  ::SetForegroundWindow(form.hwnd());
  PumpProgramLoopUntil([&] { return ::GetFocus() == form.Control(kForm1Settings); });
  ExpectFocus(form.Control(kForm1Settings));  // the main window gives its focus back
  Press(VK_RETURN);
  ASSERT_TRUE(
      PumpProgramLoopUntil([&] { return form.settingsWindow() && form.settingsWindow()->open(); }));
  dialog = form.settingsWindow()->hwnd();
  ::SetForegroundWindow(dialog);
  PumpProgramLoop(50);
  Press(VK_SPACE);  // tick
  Press(VK_TAB);    // Start Quillfence when I log on
  Press(VK_TAB);    // Watch browser policies
  Press(VK_TAB);    // Watch extensions
  Press(VK_TAB);    // Watch browser settings
  Press(VK_TAB);    // Watch browser shortcuts
  Press(VK_TAB);    // Watch proxy, certificates and hosts
  Press(VK_TAB);    // Save Settings
  Press(VK_RETURN);
  PumpProgramLoopUntil([&] { return !form.settingsWindow()->open(); });
  EXPECT_FALSE(form.settingsWindow()->open());
  EXPECT_TRUE(StartMinimized());
}

}  // namespace
}  // namespace quillfence::test
