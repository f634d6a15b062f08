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
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_EQ(SuccessWindow::Current(), nullptr);
}

TEST(SuccessWindow, SecondNoticeReplacesTheTextAndRestartsTheTime) {
  SuccessWindow::Show("first");
  HWND window = SuccessWindow::Current()->hwnd();
  PumpFor(1500);
  SuccessWindow::Show("second");
  EXPECT_EQ(SuccessWindow::Current()->hwnd(), window);
  EXPECT_EQ(WindowText(::GetDlgItem(window, kSuccessMessage)), "second");
  PumpFor(1000);  // 2.5 s after the first: still open because the time restarted
  EXPECT_TRUE(::IsWindow(window));
  EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(window); }, 3000));
}

}  // namespace
}  // namespace quillfence::test
