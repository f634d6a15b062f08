#include <gtest/gtest.h>

#include "alert_driver.h"
#include "support/place_rows.h"
#include "engine/names.h"
#include "support/registry_values.h"
#include "support/sandbox.h"
#include "support/trace.h"
#include "support/ui_driver.h"
#include "test_form.h"
#include "ui/main_window.h"
#include "win/text.h"

namespace quillfence::test {
namespace {

struct Row {
  const char* caption;
  bool timer;
  COLORREF lamp;
  const char* status;
};
constexpr Row kOnRow{"Stop Protection", true, 0x0000FF00,
                     "Quillfence is currently protecting your system."};
constexpr Row kOffRow{"Start Protection", false, 0x000000FF,
                      "Quillfence is currently DISABLED. Your system is receiving NO protection."};

// Failures name the caller's line.
void ExpectRow(Form1& form, const Row& row, test::Where where = test::Where::current()) {
  test::CallerTrace trace(where, "ExpectRow");
  EXPECT_EQ(WindowText(form.Control(kForm1Toggle)), row.caption);
  EXPECT_EQ(form.protection().timerEnabled(), row.timer);
  EXPECT_EQ(form.lampColor(), row.lamp);
  EXPECT_EQ(WindowText(form.Control(kForm1Status)), row.status);
}

TEST(Form1, ToggleTwiceReturnsToTheOnRow) {
  TestForm form;
  ASSERT_NE(form.hwnd(), nullptr);
  ExpectRow(form, {kOnRow.caption, false, kOnRow.lamp, kOnRow.status});
  form.protection().EnableTimer1(true);
  ExpectRow(form, kOnRow);
  ClickControl(form.Control(kForm1Toggle));
  ExpectRow(form, kOffRow);
  ClickControl(form.Control(kForm1Toggle));
  ExpectRow(form, kOnRow);
}

// Timer1 enabled while protection is off (by whoever): the press still follows the choice,
// taking the "Start Protection" branch back to the On row.
TEST(Form1, ToggleAfterStartUpReenabledTheTimer) {
  TestForm form;
  ClickControl(form.Control(kForm1Toggle));
  form.protection().EnableTimer1(true);
  EXPECT_EQ(WindowText(form.Control(kForm1Toggle)), "Start Protection");
  ClickControl(form.Control(kForm1Toggle));
  ExpectRow(form, kOnRow);
}

// What the toggle does to the guard, seen from outside: with protection off a changed
// page is not asked about however many ticks of the real Timer1 go by; turned on again,
// the next tick asks.
TEST(Form1, ToggleStopsAndStartsTheChecks) {
  RegistrySandbox sandbox;
  SetPageValue(Page::kStart, "http://home.example/");
  TestForm form;
  form.Load();
  AlertAnswerer answerer(/*yes=*/false);
  ClickControl(form.Control(kForm1Toggle));
  ASSERT_EQ(WindowText(form.Control(kForm1Toggle)), kStartProtection);
  SetPageValue(Page::kStart, "http://while-off.example/");
  // Past three periods: a running timer would have ticked at least twice.
  PumpFor(3 * kTimer1Ms + 200);
  EXPECT_TRUE(answerer.answered().empty()) << "asked while protection was off";
  EXPECT_EQ(PageBaseline(form.protection().engine(), Page::kStart), "http://home.example/");

  ClickControl(form.Control(kForm1Toggle));
  ASSERT_EQ(WindowText(form.Control(kForm1Toggle)), kStopProtection);
  EXPECT_TRUE(PumpUntil([&] { return !answerer.answered().empty(); }, 4 * kTimer1Ms + 2000))
      << "no question after protection was turned on again";
  EXPECT_EQ(answerer.answered(), std::vector<std::string>{"http://while-off.example/"});
  EXPECT_EQ(PageBaseline(form.protection().engine(), Page::kStart), "http://while-off.example/");
}

// Presses "Stop Protection" once, as soon as an alert is open.
class StopWhenAsked {
 public:
  explicit StopWhenAsked(Form1& form) : form_(form) {
    current_ = this;
    timer_ = ::SetTimer(nullptr, 0, 20, &OnTick);
  }
  ~StopWhenAsked() {
    ::KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  StopWhenAsked(const StopWhenAsked&) = delete;
  StopWhenAsked& operator=(const StopWhenAsked&) = delete;

 private:
  static void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD) {
    if (current_) current_->Tick();
  }
  void Tick() {
    if (pressed_ || OpenAlerts().empty()) return;
    pressed_ = true;
    ClickControl(form_.Control(kForm1Toggle));
  }

  static inline StopWhenAsked* current_ = nullptr;
  Form1& form_;
  UINT_PTR timer_ = 0;
  bool pressed_ = false;
};

// "Stop Protection" pressed while an alert of the start-up check waits: once it is
// answered nothing more is asked, and protection stays off after start-up; the changes
// not yet asked about are asked once protection is started again.
TEST(Form1, StopProtectionFromAnAlertEndsTheCheck) {
  RegistrySandbox sandbox;
  SetPageValue(Page::kSearch, "http://search.example/");
  SetPageValue(Page::kStart, "http://home.example/");
  {
    TestForm first;
    first.Load();  // stores the record
    first.protection().EnableTimer1(false);
  }
  SetPageValue(Page::kSearch, "http://search.changed.example/");
  SetPageValue(Page::kStart, "http://home.changed.example/");
  TestForm form;
  AlertAnswerer answerer(/*yes=*/false, /*delayMs=*/300);
  {
    StopWhenAsked stop(form);
    form.Load();
  }
  EXPECT_EQ(answerer.answered(), std::vector<std::string>{"http://search.changed.example/"});
  ExpectRow(form, kOffRow);
  PumpFor(3 * kTimer1Ms + 200);
  EXPECT_EQ(answerer.answered().size(), 1u) << "asked while protection was off";

  ClickControl(form.Control(kForm1Toggle));
  ExpectRow(form, kOnRow);
  EXPECT_TRUE(PumpUntil([&] { return answerer.answered().size() >= 2; }, 4 * kTimer1Ms + 2000));
  EXPECT_EQ(answerer.answered(), (std::vector<std::string>{"http://search.changed.example/",
                                                           "http://home.changed.example/"}));
  form.protection().EnableTimer1(false);
}

// The check period, pinned by a number of its own rather than by kTimer1Ms: with the
// change notifications stopped, the timer alone is to find a browser policy forced just
// after a tick within 2 s. A period of 5 s would leave such a policy in place that long.
TEST(Form1, TheTimerAloneFindsAPolicyChangeWithinTwoSeconds) {
  RegistrySandbox sandbox;
  TestForm form;
  form.Load();
  ASSERT_TRUE(form.protection().engine().watchPolicies());
  ASSERT_TRUE(form.protection().timerEnabled());
  form.protection().StopChangeWatch();
  ASSERT_FALSE(form.protection().changeWatchRunning());
  AlertAnswerer answerer(/*yes=*/false);
  // A report posted before the watch stopped runs a check too: let it pass, then start the
  // clock right after a tick, so that the change waits a whole period for the next one.
  PumpFor(100);
  std::uint64_t checks = form.protection().engine().checksRun();
  ASSERT_TRUE(PumpUntil([&] { return form.protection().engine().checksRun() > checks; }, 15000))
      << "the timer never ticked";
  DWORD changedAt = ::GetTickCount();
  SetRawValue(HKEY_CURRENT_USER, "SOFTWARE\\Policies\\Google\\Chrome", "HomepageLocation", REG_SZ,
              std::string("http://forced.example/") + '\0');
  bool asked = PumpUntil([&] { return !answerer.answered().empty(); }, 2000);
  EXPECT_TRUE(asked) << "the policy change was not asked about within 2000 ms ("
                     << ::GetTickCount() - changedAt << " ms after the change)";
  EXPECT_EQ(answerer.answered(), std::vector<std::string>{"http://forced.example/"});
}

// A watched place that cannot be read: the status and the lamp say that the protection is
// partial while it lasts, and the change log says which place and why; turned off and on
// again the window still says so; readable again, the On row comes back.
TEST(Form1, AnUnreadablePlaceShowsPartialProtection) {
  RegistrySandbox sandbox;
  SetPageValue(Page::kStart, "http://home.example/");
  TestForm form;
  form.Load();
  form.protection().EnableTimer1(false);
  form.protection().StopChangeWatch();
  ExpectRow(form, {kOnRow.caption, false, kOnRow.lamp, kOnRow.status});
  // Replaced by a key this user may not open (the guard keeps the key it had open).
  ASSERT_EQ(::RegDeleteTreeA(HKEY_CURRENT_USER, kIeMainKey), ERROR_SUCCESS);
  SetPageValue(Page::kStart, "http://home.example/");
  {
    LockedKey locked(HKEY_CURRENT_USER, kIeMainKey);
    form.protection().engine().CheckSettings();
    const Row partial{kStopProtection, false, kLampPartial, kStatusPartial};
    ExpectRow(form, partial);
    const std::vector<std::string> log = form.LogLines();
    ASSERT_EQ(log.size(), kPageCount);
    EXPECT_NE(
        log[2].find(" - Cannot read HKCU\\Software\\Microsoft\\Internet Explorer\\Main\\Start "
                    "Page (error 5"),
        std::string::npos)
        << log[2];
    ClickControl(form.Control(kForm1Toggle));
    ExpectRow(form, kOffRow);
    ClickControl(form.Control(kForm1Toggle));
    form.protection().EnableTimer1(false);
    ExpectRow(form, partial);
  }
  form.protection().engine().CheckSettings();
  ExpectRow(form, {kOnRow.caption, false, kOnRow.lamp, kOnRow.status});
  EXPECT_EQ(form.LogLines().size(), 2 * kPageCount);
}

// Ticks keep coming while an alert waits for its answer. With Timer1 at a 10 ms period
// and two pages changed, the second question opens only after the first is answered:
// never two alerts at once.
TEST(Form1, TicksDuringAnAlertNeverOpenASecondOne) {
  RegistrySandbox sandbox;
  SetPageValue(Page::kSearch, "http://search.example/");
  SetPageValue(Page::kStart, "http://home.example/");
  TestForm form;
  form.Load();
  AlertAnswerer answerer(/*yes=*/false, /*delayMs=*/400);
  ::SetTimer(form.hwnd(), kTimer1, 10, nullptr);
  SetPageValue(Page::kSearch, "http://search.changed.example/");
  SetPageValue(Page::kStart, "http://home.changed.example/");
  EXPECT_TRUE(PumpUntil([&] { return answerer.answered().size() >= 2; }, 4000));
  PumpFor(300);  // more ticks after both answers: nothing left to ask
  EXPECT_EQ(answerer.mostOpen(), 1u) << "a second alert opened while one was waiting";
  EXPECT_EQ(answerer.answered(), (std::vector<std::string>{"http://search.changed.example/",
                                                           "http://home.changed.example/"}));
  EXPECT_EQ(form.LogLines().size(), 2u);
  form.protection().EnableTimer1(false);
}

TEST(Form1, LogLinesAreTimeOfDayThenMessageInOrder) {
  TestForm form;
  form.AddLogLine(" - New BHO detected - action: keep");
  form.AddLogLine(" - New IE homepage detected - action: restore");
  std::vector<std::string> lines = form.LogLines();
  ASSERT_EQ(lines.size(), 2u);
  char time[80];
  ASSERT_GT(::GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, time, sizeof(time)), 0);
  // The seconds may have moved on between the two calls: compare the shape.
  std::string expected = std::string(time) + " - New BHO detected - action: keep";
  EXPECT_EQ(lines[0].size(), expected.size()) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" - New BHO detected - action: keep")) << lines[0];
  EXPECT_NE(lines[0][0], ' ');
  EXPECT_TRUE(lines[1].ends_with(" - New IE homepage detected - action: restore")) << lines[1];
}

TEST(Form1, LogLinesKeepTextOutsideTheCodePage) {
  TestForm form;
  const std::wstring message = L" - \x043F\x0440\x0438 \x30C6\x30B9\x30C8 \xD83D\xDE00";
  form.AddLogLine(Narrow(message));
  std::vector<std::string> lines = form.LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(Narrow(message))) << lines[0];
  HWND list = form.Control(kForm1List1);
  wchar_t shown[256] = {};
  ASSERT_LT(::SendMessageW(list, LB_GETTEXTLEN, 0, 0), 256);
  ::SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(shown));
  EXPECT_TRUE(std::wstring(shown).ends_with(message));
}

}  // namespace
}  // namespace quillfence::test

namespace quillfence::test {
namespace {

// Designed positions in twips become client pixels at 15 twips a pixel, written out.
TEST(Form1, ControlsSitWhereTheyWereDesigned) {
  TestForm form;
  struct Case {
    int id;
    int left, top, width, height;  // pixels (twips / 15)
    const char* text;
  } cases[] = {
      /* 0 */ {kForm1Frame3, 32, 48, 209, 113, ""},            // 480, 720, 3135, 1695
      /* 1 */ {kForm1Check1, 40, 79, 89, 17, "Default Page"},  // 600, 1185, 1335, 255
      /* 2 */ {kForm1BhoDate, 392, 124, 81, 17, ""},           // 5880, 1860, 1215, 255
      /* 3 */ {kForm1List1, 48, 200, 417, 82, ""},             // 720, 3000, 6255, 1230
      /* 4 */
      {kForm1Status, 32, 304, 449, 17, "Quillfence is currently protecting your system."},
      /* 5 */ {kForm1Toggle, 32, 336, 121, 25, "Stop Protection"},     // 480, 5040, 1815, 375
      /* 6 */ {kForm1Settings, 168, 336, 97, 25, "Settings"},          // 2520, 5040, 1455, 375
      /* 7 */ {kForm1Minimize, 280, 336, 97, 25, "Minimize to Tray"},  // 4200, 5040
      /* 8 */ {kForm1Exit, 392, 336, 81, 25, "Exit"},                  // 5880, 5040, 1215, 375
      /* 9 */ {kForm1ExtensionDate, 392, 139, 81, 17, ""},             // 5880, 2085, 1215, 255
  };
  RECT client;
  ::GetClientRect(form.hwnd(), &client);
  EXPECT_EQ(client.right, 511);   // 7665 twips
  EXPECT_EQ(client.bottom, 373);  // 5595 twips: the bottom row of buttons fits
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    HWND control = form.Control(cases[i].id);
    ASSERT_NE(control, nullptr);
    RECT r;
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, form.hwnd(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, cases[i].left);
    EXPECT_EQ(r.top, cases[i].top);
    EXPECT_EQ(r.right - r.left, cases[i].width);
    EXPECT_EQ(r.bottom - r.top, cases[i].height);
    EXPECT_EQ(WindowText(control), cases[i].text);
  }
  LONG_PTR style = ::GetWindowLongPtrA(form.hwnd(), GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_EQ(WindowText(form.hwnd()), "Quillfence");
  EXPECT_FALSE(::IsWindowEnabled(form.Control(kForm1Check5)));
  EXPECT_EQ(::SendMessageA(form.Control(kForm1Check5), BM_GETCHECK, 0, 0), BST_CHECKED);
}

}  // namespace
}  // namespace quillfence::test

namespace quillfence::test {
namespace {

// The switchable groups show beside the IE kinds, ticked while watched; the settings
// dialog switches them, and the main window follows at once.
TEST(Form1, ShowsTheGroupsTheSettingsDialogSwitches) {
  RegistrySandbox sandbox;
  TestForm form;
  form.Load();
  // One box per group of the table, in its order, under the names the window has always
  // shown.
  const char* const names[] = {"Browser Policies", "Extensions", "Browser Settings", "Shortcuts",
                               "Network"};
  ASSERT_EQ(SwitchableGroups().size(), std::size(names));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const HWND box = form.Control(GroupBox(i));
    EXPECT_EQ(WindowText(box), names[i]) << i;
    EXPECT_FALSE(::IsWindowEnabled(box)) << i;
    EXPECT_EQ(::SendMessageA(box, BM_GETCHECK, 0, 0), BST_CHECKED) << i;
  }
  ClickControl(form.Control(kForm1Settings));
  ASSERT_TRUE(
      PumpUntil([&] { return form.settingsWindow() && form.settingsWindow()->open(); }, 5000));
  HWND dialog = form.settingsWindow()->hwnd();
  ClickControl(::GetDlgItem(dialog, kSettingsExtensions));
  ClickControl(::GetDlgItem(dialog, kSettingsSave));
  EXPECT_FALSE(form.protection().engine().watchGroup(PlaceGroup::kExtensions));
  EXPECT_EQ(::SendMessageA(form.Control(GroupBox(1)), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(::SendMessageA(form.Control(GroupBox(0)), BM_GETCHECK, 0, 0), BST_CHECKED);
}

}  // namespace
}  // namespace quillfence::test
