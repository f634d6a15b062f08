/*
 * Checks the notice that SuccessWindow::Show opens: a visible, topmost window titled "Quillfence"
 * that shows the given text and is reached through SuccessWindow::Current until its timer closes
 * it. A second Show while the notice is open keeps the same window, swaps in the new text and
 * starts the two seconds again.
 */
#include <gtest/gtest.h>

#include "support/ui_driver.h"
#include "ui/success_window.h"

namespace quillfence::test {
namespace {

TEST(SuccessWindow, ShowsTopmostAndClosesAtItsTimer) {
  SuccessWindow::Show("Old IE Homepage restored (http://a/)");
  SuccessWindow* notice = SuccessWindow::Current();
  ASSERT_NE(notice, nullptr);
  HWND window = notice->hwnd();
  EXPECT_TRUE(::IsWindowVisible(window));
  EXPECT_TRUE(IsTopmost(window));
  EXPECT_EQ(WindowText(window), "Quillfence");
  EXPECT_EQ(WindowText(::GetDlgItem(window, kSuccessMessage)),
            "Old IE Homepage restored (http://a/)");

  ::SendMessageA(window, WM_TIMER, kSuccessTimer, 0);  // two seconds have passed
  // The timer message is sent by hand, so the window closes at once with no waiting, and Current
  // no longer points at it.
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_EQ(SuccessWindow::Current(), nullptr);
}

// Only lower bounds on the time: a loaded machine may deliver the timer late, never early.
TEST(SuccessWindow, SecondNoticeReplacesTheTextAndRestartsTheTime) {
  DWORD first = ::GetTickCount();
  SuccessWindow::Show("first");
  HWND window = SuccessWindow::Current()->hwnd();
  PumpFor(1500);
  SuccessWindow::Show("second");
  DWORD second = ::GetTickCount();
  EXPECT_EQ(SuccessWindow::Current()->hwnd(), window);
  EXPECT_EQ(WindowText(::GetDlgItem(window, kSuccessMessage)), "second");
  // Past the first notice's two seconds.
  PumpUntil([&] { return ::GetTickCount() - first >= 2300; }, 5000);
  bool open = ::IsWindow(window);
  DWORD sinceSecond = ::GetTickCount() - second;
  // With the first Show at 0 ms and the second at 1500 ms, a check at 2300 ms must still find the
  // window open; a pump that runs late past 3500 ms proves nothing, so no claim is made then.
  if (sinceSecond < 2000) {
    EXPECT_TRUE(open) << "closed " << ::GetTickCount() - first << " ms after the first notice and "
                      << sinceSecond << " ms after the second";
  }
  EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(window); }, 10000)) << "never closed";
}

}  // namespace
}  // namespace quillfence::test
