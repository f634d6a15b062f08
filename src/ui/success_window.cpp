/*
 * Keeps at most one success notice alive. Show loads it on first use through Load, sets the label
 * text, shows it and arms a timer whose tick destroys the window. The static pointer current links
 * Show to the live window, and OnFinalDestroy clears it so the next Show loads afresh.
 * ActiveAtLoad is a process-wide slot that outlives each notice and records the active window
 * after every load.
 */
#include "ui/success_window.h"

#include <memory>

#include "ui/layout.h"
#include "ui/pictures.h"
#include "ui/stay_on_top.h"
#include "win/text.h"

namespace quillfence {
namespace {

// The open notice.
SuccessWindow* current = nullptr;

}  // namespace

HWND& SuccessWindow::ActiveAtLoad() {
  static HWND active = nullptr;
  return active;
}

SuccessWindow* SuccessWindow::Load() {
  constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  SuccessWindow* window = CreateOwned(std::unique_ptr<SuccessWindow>(new SuccessWindow()),
                                      WS_EX_TOOLWINDOW, "Quillfence", kStyle, 0, 0, 0, 0, nullptr);
  if (!window) return nullptr;
  static const std::vector<ControlSpec> specs = {
      {kSuccessMessage, "message", ControlKind::kLabel, 120, 120, 4455, 495,
       "Old <> restored (<name of page>)", kSansSerif825, kCentered | kWraps},
  };
  window->layout_.Create(window->hwnd(), specs, 4710, 1485);
  HWND& activeAtLoad = ActiveAtLoad();
  ::ShowWindow(activeAtLoad, SW_SHOWNORMAL);
  SetTopmostWhileHidden(window->hwnd());
  activeAtLoad = ::GetActiveWindow();
  return window;
}

SuccessWindow* SuccessWindow::Current() {
  return current;
}

void SuccessWindow::Show(const std::string& text) {
  // SetTimer below, called with the same id on the same window, replaces the pending timer, so a
  // repeated Show restarts the countdown.
  if (!current) current = Load();
  if (!current) return;
  ::SetDlgItemTextW(current->hwnd(), kSuccessMessage, Widen(text).c_str());
  ::ShowWindow(current->hwnd(), SW_SHOW);
  ::SetTimer(current->hwnd(), kSuccessTimer, kSuccessTimeoutMs, nullptr);
}

void SuccessWindow::OnFinalDestroy() {
  if (current == this) current = nullptr;
}

LRESULT SuccessWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The layout sees each message first; any message it consumes never reaches the cases below.
  if (layout_.HandleMessage(message, wParam, lParam)) return 0;
  switch (message) {
    case WM_TIMER:
      // Timer ids other than the notice's own fall through to return 0 without closing the window.
      if (wParam == kSuccessTimer) {
        ::KillTimer(hwnd(), kSuccessTimer);
        ::DestroyWindow(hwnd());
      }
      return 0;
    case WM_CTLCOLORSTATIC:
      // Labels paint on the stock white brush, which the system owns, so nothing here has to free
      // it.
      return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
    case WM_PAINT: {
      PaintDc paint(hwnd());
      // The picture is 64 pixels at 96 dpi.
      DrawTick(paint.get(), layout_.Px(1920), layout_.Px(480), layout_.Scale(64));
      return 0;
    }
  }
  return DefaultProc(message, wParam, lParam);
}

}  // namespace quillfence
