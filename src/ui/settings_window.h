// The settings dialog: start minimised to the notification area, start with Windows.
#pragma once

#include <windows.h>

#include <vector>

#include "win/unique.h"
#include "win/window.h"

namespace quillfence {

enum SettingsControl : int {
  kSettingsCheck1 = 300,
  kSettingsSave,
  kSettingsClose,
  kSettingsStartWithWindows
};

class SettingsWindow : public Window<SettingsWindow> {
 public:
  static constexpr char kClassName[] = "QuillfenceSettings";

  // Loads the dialog (reading the stored option and the Run value) and shows it
  // modelessly.
  SettingsWindow();

  bool open() const { return hwnd() != nullptr; }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  std::vector<UniqueFont> fonts_;
};

}  // namespace quillfence
