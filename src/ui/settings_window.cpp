#include "ui/settings_window.h"

#include <string>
#include <utility>

#include "desktop/autostart.h"
#include "engine/options.h"
#include "settings/registry_values.h"
#include "ui/layout.h"
#include "win/text.h"

namespace quillfence {
namespace {

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;

}  // namespace

SettingsWindow::SettingsWindow(std::function<std::int32_t(bool)> setWatchPolicies)
    : setWatchPolicies_(std::move(setWatchPolicies)) {
  CreateFor(WS_EX_TOOLWINDOW, "Settings", kStyle, 0, 0, 0, 0, nullptr);
  if (!hwnd()) return;
  static const std::vector<ControlSpec> specs = {
      {kSettingsCheck1, "Check1", ControlKind::kCheckBox, 480, 240, 3015, 375,
       "Start up minimized to system tray.", kSansSerif825, kLeft, 0},
      {kSettingsStartWithWindows, "Check2", ControlKind::kCheckBox, 480, 600, 3015, 375,
       "Start Quillfence when I log on.", kSansSerif825, kLeft, 1},
      {kSettingsPolicies, "Check3", ControlKind::kCheckBox, 480, 960, 3015, 375,
       "Watch browser policies", kSansSerif825, kLeft, 2},
      {kSettingsSave, "chameleonButton1", ControlKind::kButton, 360, 1680, 1575, 375,
       "Save Settings", kSansSerif825, kLeft, 3},
      {kSettingsClose, "chameleonButton2", ControlKind::kButton, 2760, 1680, 1575, 375, "Close",
       kSansSerif825, kLeft, 4},
  };
  // Two rows taller than the dialog of one option: the log-on and the policy options.
  layout_.Create(hwnd(), specs, 4680, 2175);
  if (StartMinimized()) {
    ::SendMessageA(::GetDlgItem(hwnd(), kSettingsCheck1), BM_SETCHECK, BST_CHECKED, 0);
  }
  if (StartsWithWindows()) {
    ::SendMessageA(::GetDlgItem(hwnd(), kSettingsStartWithWindows), BM_SETCHECK, BST_CHECKED, 0);
  }
  if (ReadWatchPolicies()) {
    ::SendMessageA(::GetDlgItem(hwnd(), kSettingsPolicies), BM_SETCHECK, BST_CHECKED, 0);
  }
  ::ShowWindow(hwnd(), SW_SHOW);
}

LRESULT SettingsWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (layout_.HandleMessage(message, wParam, lParam)) return 0;
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kSettingsSave) {
        Save();
        return 0;
      }
      // Esc does what "Close" does.
      if (HIWORD(wParam) == BN_CLICKED &&
          (LOWORD(wParam) == kSettingsClose || LOWORD(wParam) == IDCANCEL)) {
        ::DestroyWindow(hwnd());
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
  }
  return DefaultProc(message, wParam, lParam);
}

void SettingsWindow::Save() {
  auto ticked = [&](int id) {
    return ::SendMessageA(::GetDlgItem(hwnd(), id), BM_GETCHECK, 0, 0) == BST_CHECKED;
  };
  // Every option is written, also after one has failed; each failure is named.
  std::string failures;
  auto note = [&](const char* option, std::int32_t status) {
    if (status == 0) return;
    failures += std::string("\n- ") + option + " (error " + std::to_string(status);
    const std::string why = WindowsErrorText(status);
    if (!why.empty()) failures += ": " + why;
    failures += ")";
  };
  note("Start up minimized to system tray", SetStartMinimized(ticked(kSettingsCheck1)));
  std::int32_t runStatus = 0;
  SetStartWithWindows(ticked(kSettingsStartWithWindows), &runStatus);
  note("Start Quillfence when I log on", runStatus);
  const bool policies = ticked(kSettingsPolicies);
  note("Watch browser policies",
       setWatchPolicies_ ? setWatchPolicies_(policies) : WriteWatchPolicies(policies));
  if (failures.empty()) {
    ::DestroyWindow(hwnd());
    return;
  }
  // The dialog stays open with the user's choices, so that they can be saved again once
  // the registry allows it, or given up with "Close".
  const std::string text =
      "These settings could not be saved:\n" + failures + "\n\nThe other settings were saved.";
  ::MessageBoxW(hwnd(), Widen(text).c_str(), L"Settings", MB_OK | MB_ICONERROR);
}

}  // namespace quillfence
