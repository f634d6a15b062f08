#include "ui/message_loop.h"

namespace quillfence {

void DeliverMessage(MSG& msg) {
  // The top-level window that holds the message's window; IsDialogMessage dispatches
  // everything of that window itself, so a message it takes is finished.
  HWND root = msg.hwnd ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  if (root && ::GetWindowThreadProcessId(root, nullptr) == ::GetCurrentThreadId() &&
      ::IsDialogMessageW(root, &msg)) {
    return;
  }
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
}

}  // namespace quillfence
