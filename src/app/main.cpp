// The program's start: the splash first, then the main window, then the message loop.
#include <windows.h>
#include <objbase.h>

#include <memory>

#include "app/guard.h"
#include "app/single_instance.h"
#include "desktop/history_file.h"
#include "ui/message_loop.h"
#include "ui/splash_window.h"
#include "win/fatal.h"

namespace {

// The text after the program's name on the command line.
std::string Arguments() {
  const char* line = ::GetCommandLineA();
  bool quoted = false;
  while (*line && (quoted || (*line != ' ' && *line != '\t'))) {
    if (*line == '"') quoted = !quoted;
    ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using namespace quillfence;
  try {
    // A second start, with whatever command line, shows the running guard and ends: two
    // guards would ask twice about every change and undo each other's answers.
    GuardInstance instance;
    if (!instance.Claim()) return 0;
    // The buttons hand accessibility clients their objects through COM, which needs this
    // thread in an apartment.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Guard guard;
    Form1& form = guard.form();
    if (!form.hwnd())
      throw Error(static_cast<std::int32_t>(::GetLastError()), "",
                  "The main window could not be created.");
    instance.Publish(form.hwnd());
    form.KeepHistory(HistoryFile::DefaultPath());
    // A program that holds the guard's lock may be one that wants the guard off.
    if (instance.lockHeldElsewhere()) form.AddLogLine(kLogLockHeldElsewhere);
    auto showMain = [&form] {
      if (!form.loaded()) form.Load();
      form.Display();
    };
    std::unique_ptr<SplashWindow> splash;
    if (IsNoSplash(Arguments())) {
      // Loaded unseen; the start-up check shows it when it has questions. The guard never
      // runs with neither a window nor an icon, so a first run shows it now.
      showMain();
    } else {
      splash = std::make_unique<SplashWindow>(showMain);
      ::ShowWindow(splash->hwnd(), SW_SHOW);
    }
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      DeliverMessage(msg);
    }
    return static_cast<int>(msg.wParam);
  } catch (...) {
    FatalCurrentException();
  }
}
