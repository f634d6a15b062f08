// Renders every window of the program into BMP files, for the README and for reviews.
// Run under a display (Xvfb is fine) in a throw-away prefix: it writes settings.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "places/watched_places.h"
#include "app/guard.h"
#include "engine/names.h"
#include "settings/modRegistry.h"
#include "ui/alert_window.h"
#include "ui/answers.h"
#include "ui/main_window.h"
#include "ui/settings_window.h"
#include "ui/splash_window.h"
#include "ui/success_window.h"
#include "win/unique.h"

namespace {

using namespace quillfence;

void Pump(DWORD milliseconds) {
  DWORD start = ::GetTickCount();
  while (::GetTickCount() - start < milliseconds) {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
    ::Sleep(10);
  }
}

// Copies the window's area of the screen into a 24-bit BMP file.
void Capture(HWND window, const std::string& path) {
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Pump(300);
  RECT r;
  ::GetWindowRect(window, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  WindowDc screen(nullptr);
  UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  UniqueBitmap bitmap(::CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  SelectGuard select(memory.get(), bitmap.get());
  ::BitBlt(memory.get(), 0, 0, w, h, screen.get(), r.left, r.top, SRCCOPY);
  ::GdiFlush();
  int stride = ((w * 3 + 3) / 4) * 4;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
  file.bfSize = file.bfOffBits + static_cast<DWORD>(stride * h);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof(file));
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
  out.write(static_cast<const char*>(bits), stride * h);
  std::printf("%s\n", path.c_str());
}

// Shows an alert for the question, captures it, and answers NO.
void CaptureAlert(AlertKind kind, const std::function<void(AlertWindow&)>& fill,
                  const std::string& path) {
  AlertWindow alert(kind);
  fill(alert);
  ::ShowWindow(alert.hwnd(), SW_SHOW);
  Capture(alert.hwnd(), path);
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : ".";
  // With a suffix (run at another DPI), only the main window and the page alert with and
  // without the spyware line, named with it: main-on-150.bmp.
  std::string suffix = argc > 2 ? argv[2] : "";
  bool all = suffix.empty();
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);

  if (all) {
    SplashWindow splash([] {});
    ::ShowWindow(splash.hwnd(), SW_SHOW);
    Capture(splash.hwnd(), folder + "\\splash.bmp");
  }
  Guard guard;
  Form1& form = guard.form();
  form.Load();
  form.Display();
  form.AddLogLine(" - New IE homepage detected - action: restore");
  form.AddLogLine(" - New BHO detected (64-bit) - action: keep");
  Capture(form.hwnd(), folder + "\\main-on" + suffix + ".bmp");
  if (all) {
    form.ToggleProtection();
    Capture(form.hwnd(), folder + "\\main-off.bmp");
    form.ToggleProtection();
  }

  const Question page{&PageRow(Page::kStart),
                      "http://www.example.com/",
                      "http://search-hijack.example/start?id=77",
                      "",
                      "",
                      "",
                      ""};
  auto fillPage = [&](AlertWindow& a, bool spyware) {
    a.SetLabel(kAlertMainWarning, page.place->heading);
    a.SetLabel(kAlertSubtitleMain, page.place->sentence);
    a.SetLabel(kAlertOldValue, page.oldValue);
    a.SetLabel(kAlertNewValue, page.newValue);
    if (spyware) {
      a.ShowSpyware(std::string(kSpywareLinePrefix) + "SearchHijack Toolbar.");
    }
  };
  CaptureAlert(
      AlertKind::kPage, [&](AlertWindow& a) { fillPage(a, false); },
      folder + "\\alert" + suffix + ".bmp");
  CaptureAlert(
      AlertKind::kPage, [&](AlertWindow& a) { fillPage(a, true); },
      folder + "\\alert-spyware" + suffix + ".bmp");
  if (!all) return 0;
  auto fillBho = [&](AlertWindow& a, bool spyware) {
    a.SetLabel(kAlertNewBho, "{8A5C2F11-3B7E-4C19-9D42-6E0F1A2B3C4D} (32-bit)");
    a.SetLabel(kAlertProgId, "ShopBar.Helper.1");
    a.SetLabel(kAlertLocation, "C:\\Program Files\\ShopBar\\shopbar.dll");
    if (spyware) a.ShowSpyware(std::string(kSpywareLinePrefix) + "StatCounter Helper.");
  };
  CaptureAlert(
      AlertKind::kBho, [&](AlertWindow& a) { fillBho(a, false); }, folder + "\\bhoalert.bmp");
  CaptureAlert(
      AlertKind::kBho, [&](AlertWindow& a) { fillBho(a, true); },
      folder + "\\bhoalert-spyware.bmp");

  SuccessWindow::Show("Old IE Homepage restored (http://www.example.com/)");
  Capture(SuccessWindow::Current()->hwnd(), folder + "\\success.bmp");
  {
    SettingsWindow settings;
    Capture(settings.hwnd(), folder + "\\settings.bmp");
  }
  return 0;
}
