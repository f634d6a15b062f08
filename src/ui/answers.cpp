#include "ui/answers.h"

#include "ui/message_loop.h"

namespace quillfence {

std::int16_t AnswerYes = kFalse;
std::int16_t AnswerNo = kFalse;
std::int16_t Answered = kFalse;

void SetAnswer(bool yes) {
  Answered = kTrue;
  if (yes) {
    AnswerYes = kTrue;
    AnswerNo = kFalse;
  } else {
    AnswerNo = kTrue;
    AnswerYes = kFalse;
  }
}

bool WaitForAnswer(HWND window) {
  AnswerYes = kFalse;
  AnswerNo = kFalse;
  Answered = kFalse;
  ::ShowWindow(window, SW_SHOW);
  ::MessageBeep(MB_OK);
  // Blocking on the queue instead of spinning: every timer and input still arrives, and
  // the wait costs nothing while the user reads the alert.
  MSG msg;
  while (Answered != kTrue) {
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // The program is ending while a question is open: nothing is left to decide.
      ::ExitProcess(static_cast<UINT>(msg.wParam));
    }
    if (got == -1) break;
    DeliverMessage(msg);
  }
  return AnswerYes == kTrue;
}

}  // namespace quillfence
