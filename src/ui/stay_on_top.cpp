#include "ui/stay_on_top.h"

namespace quillfence {

BOOL SetTopmost(HWND window, bool topmost) {
  return ::SetWindowPos(window, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                        SWP_NOSIZE | SWP_NOMOVE);
}

void ShowAndKeepOnTop(HWND handle, HWND window) {
  ::ShowWindow(handle, SW_SHOWNORMAL);
  SetTopmost(window, true);
}

}  // namespace quillfence
