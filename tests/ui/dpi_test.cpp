// Every window at 100 %, 150 % and 200 %: each control inside its window and each text
// inside its control. The larger sizes run in a child process of this program started
// with the desktop's DPI (HKCU\Control Panel\Desktop LogPixels) set, which a process reads
// when it starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/names.h"
#include "support/ui_driver.h"
#include "test_form.h"
#include "ui/alert_window.h"
#include "ui/layout.h"
#include "ui/main_window.h"
#include "ui/settings_window.h"
#include "ui/splash_window.h"
#include "ui/success_window.h"
#include "win/text.h"

namespace quillfence::test {
namespace {

constexpr char kExpectedDpiVariable[] = "QF_EXPECTED_DPI";

std::string ClassOf(HWND window) {
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof(name));
  return name;
}

std::string Describe(HWND control) {
  return ClassOf(control) + " id " + std::to_string(::GetDlgCtrlID(control)) + " \"" +
         WindowText(control) + "\"";
}

// The room a text takes in the control's own font: one line, or wrapped to the width.
SIZE TextSize(HWND control, const std::string& text, bool wraps, int width) {
  HDC dc = ::GetDC(control);
  HGDIOBJ old =
      ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0)));
  RECT r{0, 0, width, 0};
  UINT format = DT_CALCRECT | DT_NOPREFIX | (wraps ? DT_WORDBREAK : DT_SINGLELINE);
  std::wstring wide = Widen(text);
  ::DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &r, format);
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Every visible control lies inside the client area, and its text inside the control.
void ExpectFits(HWND window, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_NE(window, nullptr);
  UINT dpi = WindowDpi(window);
  if (const char* expected = std::getenv(kExpectedDpiVariable)) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(expected)));
  }
  auto scale = [dpi](int pixels) { return ::MulDiv(pixels, static_cast<int>(dpi), 96); };
  RECT client;
  ::GetClientRect(window, &client);
  int checked = 0;
  for (HWND c = ::GetWindow(window, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    if (!(::GetWindowLongPtrA(c, GWL_STYLE) & WS_VISIBLE)) continue;
    ++checked;
    SCOPED_TRACE(Describe(c));
    RECT r;
    ::GetWindowRect(c, &r);
    ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_GE(r.left, client.left);
    EXPECT_GE(r.top, client.top);
    EXPECT_LE(r.right, client.right);
    EXPECT_LE(r.bottom, client.bottom);
    int width = r.right - r.left, height = r.bottom - r.top;
    std::string text = WindowText(c);
    // What shows is the ink: a trailing blank that runs over the edge is not seen.
    text.erase(text.find_last_not_of(' ') + 1);
    if (text.empty()) continue;
    std::string kind = ClassOf(c);
    LONG style = static_cast<LONG>(::GetWindowLongPtrA(c, GWL_STYLE));
    // The room the control leaves around its text.
    int room = width, roomHeight = height;
    bool wraps = false;
    if (kind == "Static") {
      wraps =
          (style & SS_TYPEMASK) != SS_LEFTNOWORDWRAP && (style & SS_ENDELLIPSIS) != SS_ENDELLIPSIS;
    } else if (kind == "Button" && (style & BS_TYPEMASK) == BS_GROUPBOX) {
      room = width - scale(16);
    } else if (kind == "Button") {
      room = width - scale(13) - scale(4);  // the box and the gap after it
    } else if (kind == "QuillfenceChameleonButton") {
      room = width - 2 * scale(4);  // inside the focus frame
      roomHeight = height - 2 * scale(4);
    }
    SIZE size = TextSize(c, text, wraps, room);
    EXPECT_LE(size.cx, room) << "text \"" << text << "\" is " << size.cx << " wide in " << room;
    EXPECT_LE(size.cy, roomHeight)
        << "text \"" << text << "\" is " << size.cy << " high in " << roomHeight;
  }
  EXPECT_GT(checked, 0);
}

// The rules the alert draws (y in twips, across the window from 120 to 6720): no visible
// control covers one, or the control's background would hide it there.
void ExpectRulesShow(HWND alert, std::initializer_list<int> rules) {
  UINT dpi = WindowDpi(alert);
  for (HWND c = ::GetWindow(alert, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    if (!(::GetWindowLongPtrA(c, GWL_STYLE) & WS_VISIBLE)) continue;
    RECT r;
    ::GetWindowRect(c, &r);
    ::MapWindowPoints(nullptr, alert, reinterpret_cast<POINT*>(&r), 2);
    for (int rule : rules) {
      int y = TwipsToPixels(rule, dpi);
      EXPECT_FALSE(r.top <= y && y < r.bottom)
          << Describe(c) << " covers the rule at " << rule << " twips (pixel row " << y << ")";
    }
  }
}

void FillPage(AlertWindow& alert, Page page, const char* spyware) {
  const WatchedPage& info = PageInfo(page);
  alert.SetLabel(kAlertMainWarning, info.heading);
  alert.SetLabel(kAlertSubtitleMain, info.sentence);
  alert.SetLabel(kAlertOldValue, "http://www.example.com/");
  alert.SetLabel(kAlertNewValue, "http://search.example/start?id=77");
  if (spyware) alert.ShowSpyware(std::string(kSpywareLinePrefix) + spyware + ".");
}

// Run in every process of this program: at 96 dpi in the test run, and at the DPI the
// parent asks for in the children below.
TEST(WindowsFit, EveryWindowAndItsTexts) {
  {
    TestForm form;
    ExpectFits(form.hwnd(), "Form1, protection on");
    // The dates as the databases write them.
    for (int id : {kForm1DefaultPageDate, kForm1SearchPageDate, kForm1HomePageDate, kForm1BhoDate,
                   kForm1ExtensionDate}) {
      ::SetWindowTextA(form.Control(id), "2026-12-31");
    }
    form.ToggleProtection();
    ExpectFits(form.hwnd(), "Form1, protection off, dates shown");
  }
  // The longest names in the shipped databases (the page lists and the BHO list), and the
  // one the screenshots show.
  for (const char* name : {"Sample", "QuickSeekr Redirector", "SearchHijack Toolbar"}) {
    for (Page page : {Page::kSearch, Page::kDefault, Page::kStart}) {
      AlertWindow alert(AlertKind::kPage);
      FillPage(alert, page, name);
      ExpectFits(alert.hwnd(), std::string(PageInfo(page).heading) + ", spyware " + name);
      ExpectRulesShow(alert.hwnd(), {1200, 3120});
    }
  }
  for (const char* name : {"ShopBar", "StatCounter Helper", "SearchHijack Toolbar"}) {
    AlertWindow alert(AlertKind::kBho);
    // The class identifier may carry the registry view it was found in.
    alert.SetLabel(kAlertNewBho, "{8A5C2F11-3B7E-4C19-9D42-6E0F1A2B3C4D} (64-bit)");
    alert.SetLabel(kAlertProgId, "ShopBar.Helper.1");
    alert.SetLabel(kAlertLocation, "C:\\Program Files\\ShopBar\\shopbar.dll");
    alert.ShowSpyware(std::string(kSpywareLinePrefix) + name + ".");
    ExpectFits(alert.hwnd(), std::string("bhoalert, spyware ") + name);
    ExpectRulesShow(alert.hwnd(), {1200, 3720});
  }
  {
    SettingsWindow settings;
    ExpectFits(settings.hwnd(), "settings");
  }
  {
    SplashWindow splash([] {});
    ExpectFits(splash.hwnd(), "frmSplash");
  }
  SuccessWindow::Show(std::string(PageInfo(Page::kDefault).successPrefix) +
                      "http://www.example.com/)");
  ASSERT_NE(SuccessWindow::Current(), nullptr);
  ExpectFits(SuccessWindow::Current()->hwnd(), "success");
  ::DestroyWindow(SuccessWindow::Current()->hwnd());
}

// Controls are placed and fonts made at the window's DPI, and again when it changes.
TEST(WindowsFit, DpiChangeLaysTheWindowOutAgain) {
  AlertWindow alert(AlertKind::kPage);
  UINT from = WindowDpi(alert.hwnd());
  for (UINT dpi : {from * 3 / 2, from * 2, from}) {
    SCOPED_TRACE("dpi " + std::to_string(dpi));
    RECT suggested;
    ::GetWindowRect(alert.hwnd(), &suggested);
    ::SendMessageA(alert.hwnd(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(&suggested));
    RECT client;
    ::GetClientRect(alert.hwnd(), &client);
    EXPECT_EQ(client.right, TwipsToPixels(6900, dpi));
    EXPECT_EQ(client.bottom, TwipsToPixels(4845, dpi));
    HWND yes = ::GetDlgItem(alert.hwnd(), kAlertYes);
    RECT r;
    ::GetWindowRect(yes, &r);
    ::MapWindowPoints(nullptr, alert.hwnd(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, TwipsToPixels(840, dpi));
    EXPECT_EQ(r.top, TwipsToPixels(4320, dpi));
    EXPECT_EQ(r.right - r.left, TwipsToPixels(2175, dpi));
    LOGFONTA font{};
    ::GetObjectA(reinterpret_cast<HFONT>(
                     ::SendMessageA(::GetDlgItem(alert.hwnd(), kAlertLabel1), WM_GETFONT, 0, 0)),
                 sizeof(font), &font);
    EXPECT_EQ(font.lfHeight, -::MulDiv(1800, static_cast<int>(dpi), 7200));  // Arial 18
  }
}

// HKCU\Control Panel\Desktop LogPixels set for as long as it lives, then put back.
class DesktopDpi {
 public:
  explicit DesktopDpi(DWORD dpi) {
    ::RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr);
    DWORD size = sizeof(old_);
    had_ = ::RegQueryValueExA(key_, "LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_),
                              &size) == ERROR_SUCCESS;
    ::RegSetValueExA(key_, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                     sizeof(dpi));
  }
  ~DesktopDpi() {
    if (had_) {
      ::RegSetValueExA(key_, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_),
                       sizeof(old_));
    } else {
      ::RegDeleteValueA(key_, "LogPixels");
    }
    ::RegCloseKey(key_);
  }
  DesktopDpi(const DesktopDpi&) = delete;
  DesktopDpi& operator=(const DesktopDpi&) = delete;

 private:
  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool had_ = false;
};

// Runs this program's tests named by `filter` in a new process; its exit code and output.
std::pair<DWORD, std::string> RunChild(const std::string& filter) {
  char exe[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string command = "\"" + std::string(exe) + "\" --gtest_brief=1 --gtest_filter=" + filter;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  ::CreatePipe(&read, &write, &inherit, 0);
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = write;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  BOOL started = ::CreateProcessA(exe, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &startup, &process);
  ::CloseHandle(write);
  std::string output;
  if (!started) {
    ::CloseHandle(read);
    return {~0u, "could not start the child: error " + std::to_string(::GetLastError())};
  }
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(read, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    output.append(buffer, got);
  }
  ::CloseHandle(read);
  ::WaitForSingleObject(process.hProcess, 120000);
  DWORD code = ~0u;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return {code, output};
}

TEST(Dpi, EveryWindowFitsAt150And200Percent) {
  if (std::getenv(kExpectedDpiVariable)) GTEST_SKIP() << "inside a child already";
  for (DWORD dpi : {144u, 192u}) {
    SCOPED_TRACE("dpi " + std::to_string(dpi));
    DesktopDpi desktop(dpi);
    ::SetEnvironmentVariableA(kExpectedDpiVariable, std::to_string(dpi).c_str());
    auto [code, output] = RunChild("WindowsFit.*");
    ::SetEnvironmentVariableA(kExpectedDpiVariable, nullptr);
    EXPECT_EQ(code, 0u) << output;
  }
}

}  // namespace
}  // namespace quillfence::test
