// Renders every window of the program into BMP files, for the README and for reviews.
// Run under a display (Xvfb is fine) in a throw-away prefix: it writes settings.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "places/watched_places.h"
#include "engine/engine_host.h"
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

// Dispatches this thread's messages for about the given time and sleeps 10 ms between passes so
// the loop does not spin; the unsigned tick difference still works when the counter wraps.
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
  // Gives the redraw time to reach the screen. The pixels are copied from the screen, not from the
  // window, so anything covering the window is captured too.
  Pump(300);
  RECT r;
  ::GetWindowRect(window, &r);
  // The outer size, so the frame is included.
  int w = r.right - r.left, h = r.bottom - r.top;
  WindowDc screen(nullptr);
  // A memory DC compatible with the screen, to hold the DIB section that BitBlt fills.
  UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = w;
  // A positive height makes a bottom-up DIB, which is the row order a BMP file stores, so the bits
  // can be written out unchanged.
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  // bits points into the section's own memory and stays valid only while bitmap lives.
  UniqueBitmap bitmap(::CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  SelectGuard select(memory.get(), bitmap.get());
  ::BitBlt(memory.get(), 0, 0, w, h, screen.get(), r.left, r.top, SRCCOPY);
  ::GdiFlush();
  // GdiFlush above makes the blit finish before bits is read. Each row is padded to a multiple of
  // 4 bytes: a width of 101 gives 303 bytes, rounded up to 304.
  int stride = ((w * 3 + 3) / 4) * 4;
  BITMAPFILEHEADER file{};
  // The "BM" signature, stored little-endian.
  file.bfType = 0x4D42;
  // The pixels follow right after the two headers, since a 24-bit image has no color table.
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
  // fill sets the alert's labels before the window is shown and captured.
  AlertWindow alert(kind);
  fill(alert);
  ::ShowWindow(alert.hwnd(), SW_SHOW);
  Capture(alert.hwnd(), path);
}

// The row of the program's table whose heading holds the words.
const WatchedPlace& RowWithHeading(const std::string& words) {
  // Returns the first row whose heading contains the words. If none matches it falls back to the
  // table's first row, so a Question always gets a place.
  for (const WatchedPlace& place : WatchedPlaces()) {
    if (place.heading.find(words) != std::string::npos) return place;
  }
  return WatchedPlaces().front();
}

// Any attributes at all mean the path names something, whether a file or a folder.
bool Exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Shows the details alert and has it captured from outside, by its own X window: writes
// its X id to <name>.xid and waits (answering messages) until <name>.done appears.
void CaptureByXid(const Question& question, const std::string& folder, const std::string& name) {
  AlertWindow alert(question);
  ::ShowWindow(alert.hwnd(), SW_SHOW);
  ::RedrawWindow(alert.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // Answers messages for a while so the window is drawn before its X id is read.
  Pump(500);
  // The X id is read from a window property; GetPropA gives 0 when the property is not set.
  const auto xid =
      reinterpret_cast<std::uintptr_t>(::GetPropA(alert.hwnd(), "__wine_x11_whole_window"));
  {
    // Written under a .tmp name and then renamed, so a watcher that sees <name>.xid finds the
    // whole number already in it.
    std::ofstream out(folder + "\\" + name + ".xid.tmp");
    out << xid << "\n";
  }
  ::MoveFileExA((folder + "\\" + name + ".xid.tmp").c_str(),
                (folder + "\\" + name + ".xid").c_str(), MOVEFILE_REPLACE_EXISTING);
  // Waits at most 30 seconds for the .done file; after a timeout it carries on as if the capture
  // were done.
  const DWORD start = ::GetTickCount();
  while (!Exists(folder + "\\" + name + ".done") && ::GetTickCount() - start < 30000) Pump(100);
  std::printf("%s\n", name.c_str());
}

// A change of each kind of place, with what a hijacker writes.
void CaptureEveryKind(const std::string& folder, const std::string& suffix) {
  // A look-alike search address, used as the hijacker's value in several of the kinds below.
  const std::string lookAlike =
      "https://www.google.com.search-results-secure.example/?src=hp&q={searchTerms}&uid=7731";
  // name goes into the file name, heading picks the table row, items become the alert's details,
  // and spyware is its spyware line (empty for none).
  struct Kind {
    const char* name;
    const char* heading;
    std::vector<ShownItem> items;
    std::string spyware;
  };
  const Kind kinds[] = {
      {"shortcut",
       "browser shortcut",
       {{"Shortcut",
         {{"File", "C:\\Users\\Ann\\Desktop\\Google Chrome.lnk", false, true},
          {"Target", "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe", false, true},
          {"Arguments", "--no-first-run --load-extension=C:\\ProgramData\\upd\\x " + lookAlike,
           true, true, true},
          {"Arguments before", "(none)", false, false, true},
          {"Start folder", "C:\\Program Files\\Google\\Chrome\\Application"}},
         "YES puts the shortcut's target and arguments back to what they were (no arguments)."}},
       ""},
      {"extension",
       "An extension has been added to Chrome!",
       {{"Chrome, profile Default",
         {{"Name",
           "Google Docs Offline 1.0, from web store (ID ghbmnnjooekpmoecnnnilnnbdlolhkhi, "
           "profile Default)\n\n\n\n\n\n\n\n\xE2\x80\xAE",
           true},
          {"ID", "kpgjlgjfmonmfnhchelbhmfcemgmdafa", false, true},
          {"Version", "1.0"},
          {"Origin", "side-loaded", false, true},
          {"Takes over", "search engine www.google.com.search-results-secure.example", true, true,
           true},
          {"State", "enabled"}},
         "YES asks Chrome to offer a reset at its next start."}},
       ""},
      {"setting",
       "Chrome setting has been changed",
       {{"Chrome, profile Default",
         {{"Setting", "home page", false, true},
          {"Old value", "https://www.google.com/", false, false, true},
          {"New value", lookAlike, true, false, true}},
         "YES asks Chrome to offer a reset at its next start."}},
       std::string(kSpywareLinePrefix) + "SearchResults Secure."},
      {"proxy",
       "proxy settings",
       {{"",
         {{"Name", "ProxyServer", false, true},
          {"Old value", "<none>"},
          {"New value", "ProxyServer: http=127.0.0.1:8877;https=127.0.0.1:8877", true}},
         "YES removes the new value."}},
       ""},
      {"certificate",
       "root certificate",
       {{"Your trusted root certificates",
         {{"Subject", "CN=Secure Search Root CA, O=Search Results Secure", true},
          {"Issuer", "CN=Secure Search Root CA, O=Search Results Secure"},
          {"Thumbprint", "3F1C9A4E0B7D22A1C4E8F05B6D9A7C3E21B4F8D0", false, true},
          {"Valid", "2026-01-01 to 2046-01-01"}},
         "YES deletes the certificate from your root certificates."}},
       ""},
      {"hosts",
       "hosts file",
       {{"",
         {{"Name", "www.google.com", false, true},
          {"Old value", "<none>"},
          {"New value", "203.0.113.7", true}},
         "YES removes the new value."}},
       ""},
  };
  // The kinds are shown one at a time, and each one waits for its own .done file before the next
  // appears.
  for (const Kind& kind : kinds) {
    Question question;
    question.place = &RowWithHeading(kind.heading);
    question.oldValue = kNone;
    question.spywareLine = kind.spyware;
    question.details = kind.items;
    CaptureByXid(question, folder, std::string("alert-") + kind.name + suffix);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The output folder; defaults to the current folder.
  std::string folder = argc > 1 ? argv[1] : ".";
  // With a suffix (run at another DPI), only the main window and the page alert with and
  // without the spyware line, named with it: main-on-150.bmp.
  std::string suffix = argc > 2 ? argv[2] : "";
  // all is true only when no suffix is given. The registry call below deletes the saved settings,
  // so every window starts from its defaults.
  bool all = suffix.empty();
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);

  if (all) {
    // The splash gets an empty callback because only its look is wanted.
    SplashWindow splash([] {});
    ::ShowWindow(splash.hwnd(), SW_SHOW);
    Capture(splash.hwnd(), folder + "\\splash.bmp");
  }
  Guard guard;
  Form1& form = guard.form();
  // Load comes before Display; the two log lines are added after that, so the capture shows them
  // in the log.
  form.Load();
  form.Display();
  form.AddLogLine(" - New IE homepage detected - action: restore");
  form.AddLogLine(" - New BHO detected (64-bit) - action: keep");
  Capture(form.hwnd(), folder + "\\main-on" + suffix + ".bmp");
  if (all) {
    // Protection is turned off for the second capture and then back on, so the later windows see
    // it on.
    form.ToggleProtection();
    Capture(form.hwnd(), folder + "\\main-off.bmp");
    form.ToggleProtection();
  }

  // The start-page question: the place row, then the old value and the new value, with the
  // remaining fields empty.
  const Question page{&PageRow(Page::kStart),
                      "http://www.example.com/",
                      "http://search-hijack.example/start?id=77",
                      "",
                      "",
                      "",
                      ""};
  // Fills the page alert's labels from page; with spyware set it also shows the spyware line with
  // a sample name.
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
  // Without a suffix the detail alerts are named with "-100", e.g. alert-shortcut-100, so they
  // pair with runs at other DPI such as alert-shortcut-150.
  CaptureEveryKind(folder, suffix.empty() ? "-100" : suffix);
  // A run at another DPI stops here, so the BHO alerts and the success and settings windows are
  // captured only at the default.
  if (!all) return 0;
  // Fills the BHO alert with a sample CLSID, ProgID and DLL path, and with spyware set adds a
  // sample spyware line.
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

  // Show creates the window that Current then returns for the capture.
  SuccessWindow::Show("Old IE Homepage restored (http://www.example.com/)");
  Capture(SuccessWindow::Current()->hwnd(), folder + "\\success.bmp");
  {
    // The block ends the settings window's lifetime before main returns.
    SettingsWindow settings;
    Capture(settings.hwnd(), folder + "\\settings.bmp");
  }
  return 0;
}
