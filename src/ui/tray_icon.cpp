#include "ui/tray_icon.h"

#include <cstring>

namespace quillfence {

void TrayIcon::Fill(HWND window, HICON icon) {
  data_ = NOTIFYICONDATAA{};
  // The first layout of the record, as every version of the shell accepts it.
  data_.cbSize = NOTIFYICONDATAA_V1_SIZE;
  data_.hWnd = window;
  data_.uID = kTrayIconId;
  data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data_.uCallbackMessage = kTrayCallbackMessage;
  data_.hIcon = icon;
  // The tip ends at its NUL; the rest of the 64 characters is blanks.
  std::memset(data_.szTip, ' ', 64);
  std::memcpy(data_.szTip, kTrayTip, sizeof(kTrayTip));
}

bool TrayIcon::Add() {
  return ::Shell_NotifyIconA(NIM_ADD, &data_) != FALSE;
}

bool TrayIcon::Delete() {
  return ::Shell_NotifyIconA(NIM_DELETE, &data_) != FALSE;
}

}  // namespace quillfence
