#include "ui/success_window.h"

#include <memory>

#include "ui/layout.h"
#include "ui/pictures.h"
#include "ui/stay_on_top.h"

namespace quillfence {
namespace {

std::unique_ptr<SuccessWindow>& Instance() {
  static std::unique_ptr<SuccessWindow> instance;
  return instance;
}

// Windows whose handle is gone wait here until the next Show deletes them; a window
// object must not delete itself inside its own message handling.
std::unique_ptr<SuccessWindow>& Retired() {
  static std::unique_ptr<SuccessWindow> retired;
  return retired;
}

}  // namespace

HWND& SuccessWindow::ActiveAtLoad() {
  static HWND active = nullptr;
  return active;
}

SuccessWindow::SuccessWindow() {
  constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  RECT r = CenteredWindowRect(4710, 1485, kStyle, WS_EX_TOOLWINDOW);
  CreateFor(WS_EX_TOOLWINDOW, "Quillfence", kStyle, r.left, r.top, r.right - r.left,
            r.bottom - r.top, nullptr);
  if (!hwnd()) return;
  static const std::vector<ControlSpec> specs = {
      {kSuccessMessage, "message", ControlKind::kLabel, 120, 120, 4455, 495,
       "Old <> restored (<name of page>)", kSansSerif825, kCentered | kWraps},
  };
  CreateControls(hwnd(), specs, fonts_);
  HWND& activeAtLoad = ActiveAtLoad();
  ::ShowWindow(activeAtLoad, SW_SHOWNORMAL);
  SetTopmostWhileHidden(hwnd());
  activeAtLoad = ::GetActiveWindow();
}

SuccessWindow* SuccessWindow::Current() {
  SuccessWindow* window = Instance().get();
  return window && window->hwnd() ? window : nullptr;
}

void SuccessWindow::Show(const std::string& text) {
  Retired().reset();
  if (!Current()) Instance().reset(new SuccessWindow());
  SuccessWindow* window = Instance().get();
  if (!window->hwnd()) return;
  ::SetDlgItemTextA(window->hwnd(), kSuccessMessage, text.c_str());
  ::ShowWindow(window->hwnd(), SW_SHOW);
  ::SetTimer(window->hwnd(), kSuccessTimer, kSuccessTimeoutMs, nullptr);
}

void SuccessWindow::OnFinalDestroy() {
  if (Instance().get() == this) Retired() = std::move(Instance());
}

LRESULT SuccessWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kSuccessTimer) {
        ::KillTimer(hwnd(), kSuccessTimer);
        ::DestroyWindow(hwnd());
      }
      return 0;
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
    case WM_PAINT: {
      PaintDc paint(hwnd());
      DrawTick(paint.get(), TwipsToPixels(1920), TwipsToPixels(480), 64);
      return 0;
    }
  }
  return DefaultProc(message, wParam, lParam);
}

}  // namespace quillfence
