/*
 * Thin wrappers over SetWindowPos that change only a window's topmost band, never its position or
 * size, and activate or not as each caller needs.
 */
#include "ui/stay_on_top.h"

namespace quillfence {

BOOL SetTopmost(HWND window, bool topmost) {
  return ::SetWindowPos(window, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                        SWP_NOSIZE | SWP_NOMOVE);
}

void SetTopmostWhileHidden(HWND window) {
  UINT flags = SWP_NOSIZE | SWP_NOMOVE;
  if (!::IsWindowVisible(window)) flags |= SWP_NOACTIVATE;
  ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, flags);
}

void ShowAndKeepOnTop(HWND handle, HWND window) {
  ::ShowWindow(handle, SW_SHOWNORMAL);
  SetTopmost(window, true);
}

}  // namespace quillfence
