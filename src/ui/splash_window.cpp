/*
 * Shows a borderless splash with the program's name and a large green warning triangle, then hands
 * over to the main window on its single timer tick. The constructor lays out the controls and arms
 * the timer. The tick runs showMain_ and then destroys the splash. Painting draws the triangle,
 * which the controls do not show.
 */
#include "ui/splash_window.h"

#include "ui/layout.h"
#include "ui/pictures.h"
#include "win/strings.h"

namespace quillfence {
namespace {

constexpr FontSpec kTahoma1425Bold{"Tahoma", 1425, true};
constexpr FontSpec kTahoma12Bold{"Tahoma", 1200, true};
constexpr FontSpec kTahoma825{"Tahoma", 825};
enum : int { kSplashFrame = 400, kSplashHeader, kSplashVersion, kSplashCreditLabel };

}  // namespace

bool IsNoSplash(const std::string& commandLine) {
  // For example, "  -nosplash " matches, but "-nosplash x" does not.
  return ToUpperAscii(TrimBlanks(commandLine)) == "-NOSPLASH";
}

SplashWindow::SplashWindow(std::function<void()> showMain) : showMain_(std::move(showMain)) {
  constexpr DWORD kStyle = WS_POPUP;
  CreateFor(WS_EX_TOOLWINDOW, "Quillfence", kStyle, 0, 0, 0, 0, nullptr);
  // When the window could not be created, no timer is set and showMain_ never runs.
  if (!hwnd()) return;
  // Controls inside the frame are placed at the frame's position plus their own.
  static const std::vector<ControlSpec> specs = {
      {kSplashFrame, "Frame1", ControlKind::kFrame, 120, 0, 4665, 3435, "", kTahoma825},
      {kSplashHeader, "lblHeader", ControlKind::kLabel, 120 + 120, 360, 4410, 465, "Quillfence",
       kTahoma1425Bold, kCentered},
      {kSplashVersion, "Label1", ControlKind::kLabel, 120 + 120, 720, 4410, 345, "v1.0",
       kTahoma12Bold, kCentered},
      {kSplashCreditLabel, "Label2", ControlKind::kLabel, 120 + 120, 3120, 4410, 345, kSplashCredit,
       kTahoma825, kCentered},
  };
  layout_.Create(hwnd(), specs, 4845, 3570);
  ::SetTimer(hwnd(), kSplashTimer, kSplashMs, nullptr);
}

LRESULT SplashWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (layout_.HandleMessage(message, wParam, lParam)) return 0;
  switch (message) {
    case WM_TIMER:
      if (wParam == kSplashTimer) {
        // The main window's start-up may ask questions inside this tick: one tick only.
        ::KillTimer(hwnd(), kSplashTimer);
        // Killing the timer first, together with this flag, keeps a nested message loop inside
        // showMain_ from starting the main window a second time.
        if (ticked_) return 0;
        ticked_ = true;
        showMain_();
        ::DestroyWindow(hwnd());
      }
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      ::SetTextColor(dc, kGrey);
      ::SetBkMode(dc, TRANSPARENT);
      // Static text is drawn grey and transparent over a white stock brush, which needs no
      // deleting.
      return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
    }
    case WM_PAINT: {
      PaintDc paint(hwnd());
      // The 128 x 128 picture: the guard's triangle, large.
      DrawWarningTriangle(paint.get(), layout_.Px(120 + 1360), layout_.Px(1080), layout_.Scale(128),
                          kWarningGreen);
      return 0;
    }
  }
  return DefaultProc(message, wParam, lParam);
}

}  // namespace quillfence
