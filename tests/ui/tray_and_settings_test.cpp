#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/autostart.h"
#include "engine/names.h"
#include "engine/options.h"
#include "settings/modRegistry.h"
#include "support/sandbox.h"
#include "support/ui_driver.h"
#include "test_form.h"
#include "ui/main_window.h"
#include "ui/settings_window.h"
#include "ui/splash_window.h"
#include "win/text.h"

namespace quillfence::test {
namespace {

void ForgetRecord() {
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
}

TEST(TrayIcon, RecordIsTheFirstLayoutWithTheTip) {
  RegistrySandbox sandbox;
  TestForm form;
  form.Load();
  const NOTIFYICONDATAA& record = form.tray().record();
  EXPECT_EQ(record.cbSize, static_cast<DWORD>(NOTIFYICONDATAA_V1_SIZE));
  EXPECT_EQ(record.hWnd, form.hwnd());
  EXPECT_EQ(record.uID, 1u);
  EXPECT_EQ(record.uFlags, 7u);
  EXPECT_EQ(record.uCallbackMessage, 512u);
  EXPECT_NE(record.hIcon, nullptr);
  EXPECT_EQ(std::string(record.szTip, 64),
            " Quillfence " + std::string(1, '\0') + std::string(51, ' '));
}

TEST(TrayIcon, MinimiseHidesAndOnlyReleaseCodesRestore) {
  RegistrySandbox sandbox;
  TestForm form;
  form.Load();
  form.Display();
  ASSERT_TRUE(::IsWindowVisible(form.hwnd()));
  struct Case {
    UINT code;
    bool restores;
  } cases[] = {
      /* 0 */ {WM_MOUSEMOVE, false},     /* 1 */ {WM_LBUTTONDOWN, false},
      /* 2 */ {WM_LBUTTONUP, true},      /* 3 */ {WM_LBUTTONDBLCLK, true},
      /* 4 */ {WM_RBUTTONDOWN, false},   /* 5 */ {WM_RBUTTONUP, true},
      /* 6 */ {WM_RBUTTONDBLCLK, false}, /* 7 */ {WM_MBUTTONDOWN, false},
      /* 8 */ {WM_MBUTTONUP, false},     /* 9 */ {WM_MBUTTONDBLCLK, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    ClickControl(form.Control(kForm1Minimize));  // "Minimize to Tray"
    PumpFor(50);
    ASSERT_FALSE(::IsWindowVisible(form.hwnd()));
    ASSERT_TRUE(form.inTray());
    ::SendMessageA(form.hwnd(), kTrayCallbackMessage, kTrayIconId, cases[i].code);
    EXPECT_EQ(::IsWindowVisible(form.hwnd()) != FALSE, cases[i].restores);
    EXPECT_EQ(form.inTray(), !cases[i].restores);
    if (cases[i].restores) {
      EXPECT_FALSE(::IsIconic(form.hwnd()));
    }
    if (!cases[i].restores) ::SendMessageA(form.hwnd(), kTrayCallbackMessage, 1, WM_LBUTTONUP);
  }
}

TEST(TrayIcon, ShellRestartPutsTheIconBack) {
  RegistrySandbox sandbox;
  TestForm form;
  form.Load();
  form.Display();
  ::ShowWindow(form.hwnd(), SW_MINIMIZE);  // the title bar's minimise box
  ASSERT_TRUE(form.inTray());
  NOTIFYICONDATAA record = form.tray().record();
  ASSERT_TRUE(::Shell_NotifyIconA(NIM_DELETE, &record));  // the shell forgot it
  ::SendMessageA(form.hwnd(), ::RegisterWindowMessageA("TaskbarCreated"), 0, 0);
  EXPECT_TRUE(::Shell_NotifyIconA(NIM_MODIFY, &record));  // present again
  ::SendMessageA(form.hwnd(), kTrayCallbackMessage, 1, WM_LBUTTONUP);
  EXPECT_FALSE(::Shell_NotifyIconA(NIM_MODIFY, &record));
}

TEST(TrayIcon, MinimizedOptionStartsInTheTray) {
  RegistrySandbox sandbox;
  ASSERT_EQ(WriteSetting("HKCU", kSettingsKey, kMinimizedValue, "B", true), 0);
  TestForm form;
  form.Load();
  form.Display();
  EXPECT_TRUE(form.inTray());
  EXPECT_FALSE(::IsWindowVisible(form.hwnd()));
  form.Display();  // a second showing leaves it there
  EXPECT_FALSE(::IsWindowVisible(form.hwnd()));
}

TEST(CommandLine, OnlyTheSwitchAloneSuppressesTheSplash) {
  struct Case {
    const char* line;
    bool noSplash;
  } cases[] = {
      /* 0 */ {"-NOSPLASH", true},     /* 1 */ {"-nosplash", true},
      /* 2 */ {"  -NoSplash  ", true}, /* 3 */ {"", false},
      /* 4 */ {"/NOSPLASH", false},    /* 5 */ {"-NOSPLASHX", false},
      /* 6 */ {"-NOSPLASH -x", false}, /* 7 */ {"\t-NOSPLASH", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_EQ(IsNoSplash(cases[i].line), cases[i].noSplash);
  }
}

TEST(SettingsWindow, SaveAlwaysWritesCloseWritesNothing) {
  RegistrySandbox sandbox;
  auto stored = [] { return ReadBool("HKCU", kSettingsKey, kMinimizedValue, false); };
  auto check = [](SettingsWindow& w) { return ::GetDlgItem(w.hwnd(), kSettingsCheck1); };
  {
    SettingsWindow dialog;
    EXPECT_EQ(::SendMessageA(check(dialog), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    ClickControl(check(dialog));
    ClickControl(::GetDlgItem(dialog.hwnd(), kSettingsSave));
    EXPECT_FALSE(dialog.open());
  }
  EXPECT_TRUE(stored());
  {
    SettingsWindow dialog;
    EXPECT_EQ(::SendMessageA(check(dialog), BM_GETCHECK, 0, 0), BST_CHECKED);
    ClickControl(check(dialog));
    ClickControl(::GetDlgItem(dialog.hwnd(), kSettingsClose));
    EXPECT_FALSE(dialog.open());
  }
  EXPECT_TRUE(stored());
  ForgetRecord();
  {
    SettingsWindow dialog;  // unchanged, saved anyway
    ClickControl(::GetDlgItem(dialog.hwnd(), kSettingsSave));
  }
  DWORD type = 0;
  std::string bytes;
  EXPECT_TRUE(GetRawValue(HKEY_CURRENT_USER, kSettingsKey, kMinimizedValue, &type, &bytes));
  EXPECT_EQ(bytes, std::string(2, '\0'));
}

// The policy option is on by default; the dialog hands the choice to whoever watches the
// policies (the engine), and stores it itself only when nobody does.
TEST(SettingsWindow, PolicyOptionIsOnByDefaultAndHandedOver) {
  RegistrySandbox sandbox;
  auto policies = [](SettingsWindow& w) { return ::GetDlgItem(w.hwnd(), kSettingsPolicies); };
  std::vector<bool> handed;
  {
    SettingsWindow dialog([&](PlaceGroup group, bool on) {
      if (group == PlaceGroup::kBrowserPolicy) handed.push_back(on);
      return 0;
    });
    EXPECT_EQ(WindowText(policies(dialog)), "Watch browser policies");
    EXPECT_EQ(::SendMessageA(policies(dialog), BM_GETCHECK, 0, 0), BST_CHECKED);
    ClickControl(policies(dialog));
    ClickControl(::GetDlgItem(dialog.hwnd(), kSettingsSave));
  }
  EXPECT_EQ(handed, std::vector<bool>{false});
  EXPECT_TRUE(ReadWatchPolicies());
  {
    SettingsWindow dialog;
    ClickControl(policies(dialog));
    ClickControl(::GetDlgItem(dialog.hwnd(), kSettingsSave));
  }
  EXPECT_FALSE(ReadWatchPolicies());
  {
    SettingsWindow dialog([&](PlaceGroup group, bool on) {
      if (group == PlaceGroup::kBrowserPolicy) handed.push_back(on);
      return 0;
    });
    EXPECT_EQ(::SendMessageA(policies(dialog), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    ClickControl(::GetDlgItem(dialog.hwnd(), kSettingsClose));
  }
  EXPECT_EQ(handed.size(), 1u);
}

// Answers the message box that the dialog shows from inside its click, from the box's own
// modal loop: presses OK and keeps what the box said. Gives up after two seconds.
class MessageBoxAnswerer {
 public:
  MessageBoxAnswerer() { Look(); }
  const std::string& text() const { return text_; }
  bool answered() const { return answered_; }

 private:
  void Look() {
    RunSoon([this] {
      HWND box = ::FindWindowA("#32770", "Settings");
      if (!box) {
        if (++looks_ < 40) Look();
        return;
      }
      ::EnumChildWindows(
          box,
          [](HWND child, LPARAM self) {
            reinterpret_cast<MessageBoxAnswerer*>(self)->text_ += WindowText(child) + "|";
            return TRUE;
          },
          reinterpret_cast<LPARAM>(this));
      answered_ = true;
      ::SendMessageA(box, WM_COMMAND, IDOK, 0);
    });
  }
  std::string text_;
  bool answered_ = false;
  int looks_ = 0;
};

// An option that cannot be written (the Run key or the guard's own key refuses this user)
// is named in a message box with the Windows error, and the dialog stays open with the
// user's choices; once the registry allows it, the same Save stores them and closes.
TEST(SettingsWindow, WhatCannotBeSavedIsShownAndTheDialogStaysOpen) {
  RegistrySandbox sandbox;
  auto run = std::make_unique<LockedKey>(HKEY_CURRENT_USER, Narrow(kRunKey));
  SettingsWindow dialog;
  ClickControl(::GetDlgItem(dialog.hwnd(), kSettingsStartWithWindows));
  {
    MessageBoxAnswerer box;
    ClickControl(::GetDlgItem(dialog.hwnd(), kSettingsSave));
    ASSERT_TRUE(box.answered()) << "no message box";
    EXPECT_NE(box.text().find("Start Quillfence when I log on (error 5"), std::string::npos)
        << box.text();
    EXPECT_EQ(box.text().find("minimized"), std::string::npos) << box.text();
  }
  ASSERT_TRUE(dialog.open());
  EXPECT_EQ(
      ::SendMessageA(::GetDlgItem(dialog.hwnd(), kSettingsStartWithWindows), BM_GETCHECK, 0, 0),
      BST_CHECKED);
  EXPECT_FALSE(StartsWithWindows());
  run.reset();
  ClickControl(::GetDlgItem(dialog.hwnd(), kSettingsSave));
  EXPECT_FALSE(dialog.open());
  EXPECT_TRUE(StartsWithWindows());

  // The guard's own key: every option stored there is named.
  LockedKey own(HKEY_CURRENT_USER, kSettingsKey);
  SettingsWindow again;
  MessageBoxAnswerer box;
  ClickControl(::GetDlgItem(again.hwnd(), kSettingsSave));
  ASSERT_TRUE(box.answered()) << "no message box";
  EXPECT_NE(box.text().find("Start up minimized to system tray (error 5"), std::string::npos)
      << box.text();
  EXPECT_NE(box.text().find("Watch browser policies (error 5"), std::string::npos) << box.text();
  EXPECT_NE(box.text().find("Watch extensions (error 5"), std::string::npos) << box.text();
  EXPECT_TRUE(again.open());
}

// Seven options and two buttons: every control lies inside the dialog, no button covers
// an option, and the options come in tab order above the buttons.
TEST(SettingsWindow, OptionsAndButtonsFitWithoutOverlap) {
  RegistrySandbox sandbox;
  SettingsWindow dialog;
  RECT client;
  ASSERT_TRUE(::GetClientRect(dialog.hwnd(), &client));
  const int ids[] = {kSettingsCheck1,
                     kSettingsStartWithWindows,
                     kSettingsPolicies,
                     kSettingsExtensions,
                     kSettingsBrowserSettings,
                     kSettingsShortcuts,
                     kSettingsNetwork,
                     kSettingsSave,
                     kSettingsClose};
  constexpr std::size_t kOptions = 7;
  std::vector<RECT> rects;
  for (int id : ids) {
    HWND control = ::GetDlgItem(dialog.hwnd(), id);
    ASSERT_NE(control, nullptr) << id;
    RECT r;
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, dialog.hwnd(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_TRUE(r.left >= client.left && r.top >= client.top && r.right <= client.right &&
                r.bottom <= client.bottom)
        << id << ": " << r.left << "," << r.top << "-" << r.right << "," << r.bottom;
    // The options' rows are 360 twips apart with boxes 375 high, as the first option
    // always was; only the buttons must stay clear of them.
    for (std::size_t i = 0; i < rects.size() && rects.size() >= kOptions; ++i) {
      RECT overlap;
      EXPECT_FALSE(::IntersectRect(&overlap, &rects[i], &r)) << ids[i] << " and " << id;
    }
    rects.push_back(r);
  }
  for (std::size_t i = 1; i < kOptions; ++i) EXPECT_LT(rects[i - 1].top, rects[i].top) << i;
  EXPECT_LT(rects[kOptions - 1].bottom, rects[kOptions].top);
  EXPECT_EQ(WindowText(::GetDlgItem(dialog.hwnd(), kSettingsStartWithWindows)),
            "Start Quillfence when I log on.");
  EXPECT_EQ(::GetWindow(::GetDlgItem(dialog.hwnd(), kSettingsStartWithWindows), GW_HWNDNEXT),
            ::GetDlgItem(dialog.hwnd(), kSettingsPolicies));
}

}  // namespace
}  // namespace quillfence::test

namespace quillfence::test {
namespace {

// The splash stays up while the main window's start-up runs inside its tick, which runs
// once even when the start-up keeps the message loop busy past the next second.
TEST(SplashWindow, OneTickShowsTheMainWindowThenCloses) {
  int shown = 0;
  bool visibleMeanwhile = false;
  std::unique_ptr<SplashWindow> splash;
  splash = std::make_unique<SplashWindow>([&] {
    ++shown;
    visibleMeanwhile = ::IsWindowVisible(splash->hwnd()) != FALSE;
    PumpFor(1300);  // a start-up question open across the next tick
  });
  HWND window = splash->hwnd();
  ::ShowWindow(window, SW_SHOW);
  EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(window); }, 5000));
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(visibleMeanwhile);
}

}  // namespace
}  // namespace quillfence::test

namespace quillfence::test {
namespace {

// Each switchable group has its box, ticked from its stored option; saving hands every
// group's choice over, and without a receiver stores it.
TEST(SettingsWindow, EveryGroupIsSwitchedAndStored) {
  RegistrySandbox sandbox;
  WriteWatchOption("WatchShortcuts", false);
  std::vector<std::pair<PlaceGroup, bool>> handed;
  {
    SettingsWindow dialog([&](PlaceGroup group, bool on) {
      handed.emplace_back(group, on);
      return 0;
    });
    EXPECT_EQ(WindowText(::GetDlgItem(dialog.hwnd(), kSettingsExtensions)), "Watch extensions");
    EXPECT_EQ(::SendMessageA(::GetDlgItem(dialog.hwnd(), kSettingsShortcuts), BM_GETCHECK, 0, 0),
              BST_UNCHECKED);
    EXPECT_EQ(::SendMessageA(::GetDlgItem(dialog.hwnd(), kSettingsNetwork), BM_GETCHECK, 0, 0),
              BST_CHECKED);
    ClickControl(::GetDlgItem(dialog.hwnd(), kSettingsExtensions));
    ClickControl(::GetDlgItem(dialog.hwnd(), kSettingsSave));
  }
  EXPECT_EQ(handed, (std::vector<std::pair<PlaceGroup, bool>>{
                        {PlaceGroup::kBrowserPolicy, true},
                        {PlaceGroup::kExtensions, false},
                        {PlaceGroup::kBrowserSettings, true},
                        {PlaceGroup::kShortcuts, false},
                        {PlaceGroup::kNetwork, true},
                    }));
  {
    SettingsWindow dialog;
    ClickControl(::GetDlgItem(dialog.hwnd(), kSettingsNetwork));
    ClickControl(::GetDlgItem(dialog.hwnd(), kSettingsSave));
  }
  EXPECT_FALSE(ReadWatchOption("WatchNetwork"));
  EXPECT_TRUE(ReadWatchOption("WatchExtensions"));
}

}  // namespace
}  // namespace quillfence::test
