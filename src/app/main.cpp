#include <windows.h>

#include "ui/main_window.h"
#include "win/fatal.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using namespace quillfence;
  try {
    Form1 form;
    form.Load();
    ::ShowWindow(form.hwnd(), SW_SHOW);
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
  } catch (...) {
    FatalCurrentException();
  }
}
