/*
 * Tests the alert window behind AskQuestion. Each test schedules a step with RunSoon that runs
 * while AskQuestion waits for an answer. The step finds the alert by class and caption, checks its
 * labels, and answers with a button click or a close message. After AskQuestion returns, the
 * Answered, AnswerYes and AnswerNo values show which answer was recorded. Further tests cover the
 * window remembered as active at load for each alert kind, and the point sizes of the label fonts.
 */
#include <gtest/gtest.h>

#include "places/watched_places.h"
#include "engine/names.h"
#include "support/ui_driver.h"
#include "ui/alert_window.h"
#include "ui/answers.h"

namespace quillfence::test {
namespace {

// FindWindowA matches both the class and the caption, so only an alert titled kAlertCaption is
// found; null means no such alert is open.
HWND FindAlert() {
  return ::FindWindowA(AlertWindow::kClassName, kAlertCaption);
}

// The seven fields are the row, old value, new value and spyware line, then three strings left
// empty here. The BHO test below fills the fifth and sixth, and they come back in kAlertProgId and
// kAlertLocation.
Question StartPageQuestion(std::string spyware = "") {
  return Question{&PageRow(Page::kStart),
                  "http://old.example/?a=1&b=2",
                  "http://new.example/",
                  std::move(spyware),
                  "",
                  "",
                  ""};
}

TEST(AlertWindow, PageAlertShowsTheQuestionTopmostAndYesAnswers) {
  bool checked = false;
  // The step runs while AskQuestion below is waiting. An ASSERT inside it ends only the step, so
  // checked is what proves the step got as far as finding the alert.
  RunSoon([&] {
    HWND alert = FindAlert();
    ASSERT_NE(alert, nullptr);
    checked = true;
    EXPECT_TRUE(::IsWindowVisible(alert));
    EXPECT_TRUE(IsTopmost(alert));
    EXPECT_TRUE(::GetWindowLongPtrA(alert, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);  // no taskbar
    // While the alert is still open, no answer has been recorded yet.
    EXPECT_EQ(Answered, kFalse);
    struct Expected {
      int id;
      const char* text;
    } labels[] = {
        /* 0 */ {kAlertMainWarning, "WARNING! Your IE homepage has been changed!"},
        /* 1 */
        {kAlertSubtitleMain, "Your Internet Explorer current user homepage has been changed from"},
        /* 2 */ {kAlertOldValue, "http://old.example/?a=1&b=2"},
        /* 3 */ {kAlertNewValue, "http://new.example/"},
        /* 4 */ {kAlertLabel6, "WOULD YOU LIKE TO UNDO THE CHANGE?"},
        /* 5 */ {kAlertYes, "YES - UNDO CHANGE"},
        /* 6 */ {kAlertNo, "NO - KEEP NEW"},
    };
    for (size_t i = 0; i < std::size(labels); ++i) {
      SCOPED_TRACE("label " + std::to_string(i));
      EXPECT_EQ(WindowText(::GetDlgItem(alert, labels[i].id)), labels[i].text);
    }
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(alert, kAlertSpyware)));
    // Clicking YES ends the wait, so AskQuestion returns true and the alert is already gone when
    // it does.
    ClickControl(::GetDlgItem(alert, kAlertYes));
  });
  EXPECT_TRUE(AskQuestion(StartPageQuestion()));
  EXPECT_TRUE(checked);
  EXPECT_EQ(Answered, kTrue);
  EXPECT_EQ(AnswerYes, kTrue);
  EXPECT_EQ(AnswerNo, kFalse);
  EXPECT_EQ(FindAlert(), nullptr);  // unloaded by its answer
}

// The spyware line shows the question's spyware text. A second question with an empty one must
// hide the line again rather than keep the state left by the first.
TEST(AlertWindow, NoAnswersAndSpywareLineIsHiddenAgainAtTheNextQuestion) {
  RunSoon([&] {
    HWND alert = FindAlert();
    ASSERT_NE(alert, nullptr);
    HWND spyware = ::GetDlgItem(alert, kAlertSpyware);
    EXPECT_TRUE(::IsWindowVisible(spyware));
    EXPECT_EQ(WindowText(spyware), "identified: Sample");
    ClickControl(::GetDlgItem(alert, kAlertNo));
  });
  EXPECT_FALSE(AskQuestion(StartPageQuestion("identified: Sample")));
  EXPECT_EQ(AnswerNo, kTrue);
  EXPECT_EQ(AnswerYes, kFalse);

  RunSoon([&] {
    HWND alert = FindAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(alert, kAlertSpyware)));
    ClickControl(::GetDlgItem(alert, kAlertNo));
  });
  EXPECT_FALSE(AskQuestion(StartPageQuestion()));
}

TEST(AlertWindow, ClosingWithoutAButtonAnswersYes) {
  // Each row is a message and its wParam: a plain WM_CLOSE, and the close command of the system
  // menu.
  const UINT closes[][2] = {
      /* 0 */ {WM_CLOSE, 0},
      /* 1 */ {WM_SYSCOMMAND, SC_CLOSE},
  };
  for (size_t i = 0; i < std::size(closes); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    // The message is posted rather than sent, so the alert handles it from its own wait inside
    // AskQuestion.
    RunSoon([&] { ::PostMessageA(FindAlert(), closes[i][0], closes[i][1], 0); });
    EXPECT_TRUE(AskQuestion(StartPageQuestion()));
    // Answered is set while AnswerNo stays false, the same outcome as clicking YES.
    EXPECT_EQ(Answered, kTrue);
    EXPECT_EQ(AnswerNo, kFalse);
  }
}

TEST(AlertWindow, BhoAlertShowsClassInformationAndBothSpywareLines) {
  RunSoon([&] {
    HWND alert = FindAlert();
    ASSERT_NE(alert, nullptr);
    // The new value gets the suffix " (64-bit)" because the question's row is the BHO row for the
    // 64-bit registry view.
    EXPECT_EQ(WindowText(::GetDlgItem(alert, kAlertNewBho)), "{0000-1111} (64-bit)");
    EXPECT_EQ(WindowText(::GetDlgItem(alert, kAlertProgId)), "Bad.Helper");
    EXPECT_EQ(WindowText(::GetDlgItem(alert, kAlertLocation)), "n/a");
    EXPECT_EQ(WindowText(::GetDlgItem(alert, kAlertLabel10)), "NEW BHO DETECTED!");
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(alert, kAlertSpyware)));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(alert, kAlertSpyware2)));
    EXPECT_EQ(WindowText(::GetDlgItem(alert, kAlertYes)), "YES - REMOVE BHO");
    ClickControl(::GetDlgItem(alert, kAlertYes));
  });
  EXPECT_TRUE(AskQuestion(Question{&BhoRow(RegistryView::k64Bit), "", "{0000-1111}", "identified",
                                   "Bad.Helper", "n/a", ""}));
}

// The window active at load is remembered per kind, outlives the alert, and is shown
// again by the keep-on-top tick and by the next load.
TEST(AlertWindow, ActiveAtLoadIsKeptPerKindAndShownAgain) {
  // Both remembered windows are cleared first, because they outlive each alert and could otherwise
  // still hold a window from an earlier test.
  AlertWindow::ActiveAtLoad(AlertKind::kPage) = nullptr;
  AlertWindow::ActiveAtLoad(AlertKind::kBho) = nullptr;
  HWND owner = ::CreateWindowExA(0, "STATIC", "main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  ::ShowWindow(owner, SW_SHOW);
  ::SetActiveWindow(owner);
  ASSERT_EQ(::GetActiveWindow(), owner);

  bool shownAgain = false;
  RunSoon([&] {
    char name[64] = {};
    ::GetClassNameA(AlertWindow::ActiveAtLoad(AlertKind::kPage), name, sizeof(name));
    EXPECT_EQ(AlertWindow::ActiveAtLoad(AlertKind::kPage), owner) << name;
    // Only the kind being loaded is recorded; the BHO slot stays null.
    EXPECT_EQ(AlertWindow::ActiveAtLoad(AlertKind::kBho), nullptr);
    ::ShowWindow(owner, SW_HIDE);
    // The owner was hidden just above. By the time this inner step runs, after a delay of 200, the
    // keep-on-top tick must have shown it again. Answering NO then ends the wait.
    RunSoon(
        [&] {
          shownAgain = ::IsWindowVisible(owner);
          ClickControl(::GetDlgItem(FindAlert(), kAlertNo));
        },
        200);
  });
  AskQuestion(StartPageQuestion());
  EXPECT_TRUE(shownAgain);
  EXPECT_EQ(AlertWindow::ActiveAtLoad(AlertKind::kPage), owner);

  // The next load starts by showing the remembered window in its normal state.
  ::ShowWindow(owner, SW_HIDE);
  // Merely constructing an alert of the same kind shows the hidden remembered window again, with
  // no question asked.
  AlertWindow next(AlertKind::kPage);
  EXPECT_TRUE(::IsWindowVisible(owner));
  ::DestroyWindow(owner);
}

}  // namespace
}  // namespace quillfence::test

namespace quillfence::test {
namespace {

// Point sizes become pixel heights at 96 dots per inch.
TEST(AlertWindow, LabelFontsHaveTheirPointSizes) {
  AlertWindow alert(AlertKind::kPage);
  // An lfHeight is negative for a character height in pixels: points times 96/72. So 18 points
  // give -24, 8.25 give -11, and 9 give -12.
  struct Case {
    int id;
    LONG height;
    LONG weight;
    bool italic;
  } cases[] = {
      /* 0 */ {kAlertLabel1, -24, FW_BOLD, false},       // Arial 18 bold
      /* 1 */ {kAlertLabel2, -11, FW_NORMAL, false},     // Arial 8.25
      /* 2 */ {kAlertMainWarning, -12, FW_BOLD, false},  // Arial 9 bold
      /* 3 */ {kAlertOldValue, -11, FW_NORMAL, true},    // Arial 8.25 italic
      /* 4 */ {kAlertYes, -11, FW_BOLD, false},          // MS Sans Serif 8.25 bold
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    // Each label's font is fetched with WM_GETFONT and read into a LOGFONTA by GetObjectA.
    HFONT font = reinterpret_cast<HFONT>(
        ::SendMessageA(::GetDlgItem(alert.hwnd(), cases[i].id), WM_GETFONT, 0, 0));
    LOGFONTA info{};
    ASSERT_TRUE(::GetObjectA(font, sizeof(info), &info));
    EXPECT_EQ(info.lfHeight, cases[i].height);
    EXPECT_EQ(info.lfWeight, cases[i].weight);
    EXPECT_EQ(info.lfItalic != 0, cases[i].italic);
  }
}

}  // namespace
}  // namespace quillfence::test
