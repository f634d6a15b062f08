// The settings dialog: start minimised to the notification area, start with Windows, and
// which switchable groups of places are watched (browser policies, extensions, browser
// settings, shortcuts, network).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/policies.h"
#include "engine/watched_place.h"
#include "ui/layout.h"
#include "win/unique.h"
#include "win/window.h"

namespace quillfence {

enum SettingsControl : int {
  kSettingsCheck1 = 300,
  kSettingsSave,
  kSettingsClose,
  kSettingsStartWithWindows,
  kSettingsPolicies,
  // The check boxes of the switchable groups after the policies, in SwitchableGroups()
  // order.
  kSettingsExtensions,
  kSettingsBrowserSettings,
  kSettingsShortcuts,
  kSettingsNetwork,
};

inline constexpr char kSetByOrganization[] = " (Set by your organization)";

class SettingsWindow : public Window<SettingsWindow> {
 public:
  static constexpr char kClassName[] = "QuillfenceSettings";

  // Loads the dialog (reading the stored options and the Run value) and shows it modelessly.
  // Saving hands each group's option to setWatchGroup (the engine, which stores it and takes
  // the group's present state as its baseline when it is turned on, and returns 0 or the
  // Windows error of what it could not store), or stores it when none. When something
  // could not be written, a message box says what and why, and the dialog stays open.
  using SetWatchGroup = std::function<std::int32_t(PlaceGroup, bool)>;
  // An option the organisation's policies set shows as set, greyed, with kSetByOrganization
  // after its text; saving leaves it alone.
  explicit SettingsWindow(SetWatchGroup setWatchGroup = {}, const Policies& policies = {});

  bool open() const { return hwnd() != nullptr; }
  // The policies changed while the dialog is open.
  void ShowPolicies(const Policies& policies);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void Save();

  SetWatchGroup setWatchGroup_;
  Policies policies_;
  WindowLayout layout_;
};

}  // namespace quillfence
