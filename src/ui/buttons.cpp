#include "ui/buttons.h"

namespace quillfence {

HWND CreateDialogButton(HWND parent, int id, int x, int y, int width, int height,
                        const char* caption, HFONT font) {
  HWND button = ::CreateWindowExA(0, "BUTTON", caption,
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, x, y, width,
                                  height, parent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                  ::GetModuleHandleA(nullptr), nullptr);
  if (button && font) ::SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  return button;
}

}  // namespace quillfence
