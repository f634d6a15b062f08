// The notification-area icon of the main window: added when the window is minimised
// (and hidden), deleted when a click on it brings the window back.
#pragma once

#include <windows.h>
#include <shellapi.h>

namespace quillfence {

// The icon's callback message: the shell's notifications arrive as mouse moves whose x
// is the mouse message.
inline constexpr UINT kTrayCallbackMessage = WM_MOUSEMOVE;
inline constexpr UINT kTrayIconId = 1;
inline constexpr char kTrayTip[] = " Quillfence ";

class TrayIcon {
 public:
  // Fills the record once; later calls only add and delete with it.
  void Fill(HWND window, HICON icon);
  bool Add();
  bool Delete();
  const NOTIFYICONDATAA& record() const { return data_; }

  // The mouse messages over the icon that bring the window back.
  static bool IsRestoreCode(UINT code) {
    return code == WM_LBUTTONUP || code == WM_LBUTTONDBLCLK || code == WM_RBUTTONUP;
  }

 private:
  NOTIFYICONDATAA data_{};
};

}  // namespace quillfence
