// Pages in any script are shown as they are: the alert's labels, the change log and the
// success notice hold exactly the text the engine gave them.
#include <gtest/gtest.h>

#include "places/watched_places.h"
#include "engine/names.h"
#include "support/ui_driver.h"
#include "ui/alert_window.h"
#include "ui/answers.h"
#include "ui/success_window.h"
#include "win/text.h"

namespace quillfence::test {
namespace {

const std::wstring kTexts[] = {
    L"http://caf\x00E9.example/\x00E0",                            // Latin-1
    L"http://\x043F\x0440\x0438\x043C\x0435\x0440.\x0440\x0444/",  // Cyrillic
    L"http://\x4F8B\x3048.\x30C6\x30B9\x30C8/",                    // Japanese
    L"http://smile.example/\xD83D\xDE00",                          // emoji
};

std::wstring WideText(HWND window) {
  wchar_t buffer[1024] = {};
  ::GetWindowTextW(window, buffer, 1024);
  return buffer;
}

TEST(UnicodeText, AlertShowsOldAndNewPagesExactly) {
  // Adjacent texts are paired as old and new page, so four texts give three cases: 0→1, 1→2 and
  // 2→3.
  for (size_t i = 0; i + 1 < std::size(kTexts); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    // Stays false unless the queued check found the alert, so the expectation after `AskQuestion`
    // fails if the check never ran.
    bool checked = false;
    RunSoon([&] {
      HWND alert = ::FindWindowW(nullptr, Widen(kAlertCaption).c_str());
      ASSERT_NE(alert, nullptr);
      checked = true;
      EXPECT_TRUE(::IsWindowUnicode(alert));
      EXPECT_TRUE(WideText(::GetDlgItem(alert, kAlertOldValue)) == kTexts[i]);
      EXPECT_TRUE(WideText(::GetDlgItem(alert, kAlertNewValue)) == kTexts[i + 1]);
      // The UTF-8 reading of the same label must agree with the wide one, so both conversion paths
      // are covered.
      EXPECT_EQ(WindowText(::GetDlgItem(alert, kAlertNewValue)), Narrow(kTexts[i + 1]));
      // Answering No closes the alert so that `AskQuestion` can return.
      ClickControl(::GetDlgItem(alert, kAlertNo));
    });
    AskQuestion(
        Question{&PageRow(Page::kStart), Narrow(kTexts[i]), Narrow(kTexts[i + 1]), "", "", "", ""});
    EXPECT_TRUE(checked);
  }
}

TEST(UnicodeText, SuccessNoticeShowsTheRestoredPageExactly) {
  // Each `Show` is followed by a read through `Current()`, so every text is checked in the window
  // that is current at that moment.
  for (const std::wstring& text : kTexts) {
    SuccessWindow::Show("Old IE Homepage restored (" + Narrow(text) + ")");
    HWND window = SuccessWindow::Current()->hwnd();
    EXPECT_TRUE(WideText(::GetDlgItem(window, kSuccessMessage)) ==
                L"Old IE Homepage restored (" + text + L")");
  }
  ::SendMessageW(SuccessWindow::Current()->hwnd(), WM_TIMER, kSuccessTimer, 0);
}

}  // namespace
}  // namespace quillfence::test
