// The settings dialog: start minimised to the notification area, start with Windows, and
// whether the browser policies are watched.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/layout.h"
#include "win/unique.h"
#include "win/window.h"

namespace quillfence {

enum SettingsControl : int {
  kSettingsCheck1 = 300,
  kSettingsSave,
  kSettingsClose,
  kSettingsStartWithWindows,
  kSettingsPolicies
};

class SettingsWindow : public Window<SettingsWindow> {
 public:
  static constexpr char kClassName[] = "QuillfenceSettings";

  // Loads the dialog (reading the stored options and the Run value) and shows it modelessly.
  // Saving hands the policy option to setWatchPolicies (the engine, which stores it and takes
  // the present policies as their baseline when it is turned on, and returns 0 or the
  // Windows error of what it could not store), or stores it when none. When something
  // could not be written, a message box says what and why, and the dialog stays open.
  explicit SettingsWindow(std::function<std::int32_t(bool)> setWatchPolicies = {});

  bool open() const { return hwnd() != nullptr; }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void Save();

  std::function<std::int32_t(bool)> setWatchPolicies_;
  WindowLayout layout_;
};

}  // namespace quillfence
