// The splash: the program's first window. Unless the command line asks for no splash it
// shows for about a second and then brings up the main window; with "-NOSPLASH" it only
// loads the main window and closes.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/layout.h"
#include "win/unique.h"
#include "win/window.h"

namespace quillfence {

inline constexpr char kSplashCredit[] = "Written by the Quillfence team";
inline constexpr UINT_PTR kSplashTimer = 1;
inline constexpr UINT kSplashMs = 1000;

// True when the command line (the text after the program's name) is the no-splash switch:
// blanks around it and letter case do not matter; anything else shows the splash.
bool IsNoSplash(const std::string& commandLine);

class SplashWindow : public Window<SplashWindow> {
 public:
  static constexpr char kClassName[] = "QuillfenceSplash";

  // showMain loads (when needed) and shows the main window; it runs inside the timer tick.
  explicit SplashWindow(std::function<void()> showMain);

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  std::function<void()> showMain_;
  WindowLayout layout_;
  bool ticked_ = false;
};

}  // namespace quillfence
