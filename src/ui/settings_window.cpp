/*
 * Builds the settings dialog from a control table, fills its check boxes from the stored options,
 * the Run value and the policies, and writes them back on "Save Settings". The constructor lays
 * out the controls and shows the current state. ShowPolicies can run again later to grey and label
 * the options the policies force, and it remembers those policies so that Save leaves forced
 * options unwritten. The window destroys itself on "Close", on Esc, or after a save in which
 * nothing failed.
 */
#include "ui/settings_window.h"

#include <string>
#include <utility>

#include "desktop/autostart.h"
#include "engine/options.h"
#include "settings/registry_values.h"
#include "ui/layout.h"
#include "win/error_words.h"
#include "win/text.h"

namespace quillfence {
namespace {

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;

}  // namespace

namespace {

// The check box of each switchable group, in SwitchableGroups() order.
int GroupControl(std::size_t index) {
  // Index 0 maps to kSettingsPolicies (304), index 1 to kSettingsExtensions (305), index 2 to 306,
  // and so on, in the enum's order.
  return index == 0 ? kSettingsPolicies : kSettingsExtensions + static_cast<int>(index) - 1;
}

// One option row: 360 twips.
constexpr int kRow = 360;

}  // namespace

SettingsWindow::SettingsWindow(SetWatchGroup setWatchGroup, const Policies& policies)
    : setWatchGroup_(std::move(setWatchGroup)) {
  CreateFor(WS_EX_TOOLWINDOW, "Settings", kStyle, 0, 0, 0, 0, nullptr);
  if (!hwnd()) return;
  const std::vector<GroupInfo>& groups = SwitchableGroups();
  // The buttons and the dialog's bottom move down by a row for every group after the
  // first.
  const int extra = kRow * static_cast<int>(groups.size() - 1);
  // Both tables are built for the first dialog and reused by every later one. The specs hold
  // pointers into names, so names must live as long as they do.
  static std::vector<ControlSpec> specs;
  static std::vector<std::string> names;
  if (specs.empty()) {
    specs = {
        {kSettingsCheck1, "Check1", ControlKind::kCheckBox, 480, 240, 3015, 375,
         "Start up minimized to system tray.", kSansSerif825, kLeft, 0},
        {kSettingsStartWithWindows, "Check2", ControlKind::kCheckBox, 480, 600, 3015, 375,
         "Start Quillfence when I log on.", kSansSerif825, kLeft, 1},
    };
    // Reserving keeps the strings from moving while more are pushed, so the c_str pointers already
    // stored in specs stay valid.
    names.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      names.push_back("Check" + std::to_string(i + 3));
      specs.push_back({GroupControl(i), names.back().c_str(), ControlKind::kCheckBox, 480,
                       960 + kRow * static_cast<int>(i), 3015, 375, groups[i].check, kSansSerif825,
                       kLeft, static_cast<int>(i) + 2});
    }
    // In the tab order the two fixed boxes take 0 and 1, the groups take 2 onward, and the two
    // buttons come last.
    const int tab = static_cast<int>(groups.size()) + 2;
    specs.push_back({kSettingsSave, "chameleonButton1", ControlKind::kButton, 360, 1680 + extra,
                     1575, 375, "Save Settings", kSansSerif825, kLeft, tab});
    specs.push_back({kSettingsClose, "chameleonButton2", ControlKind::kButton, 2760, 1680 + extra,
                     1575, 375, "Close", kSansSerif825, kLeft, tab + 1});
  }
  layout_.Create(hwnd(), specs, 4680, 2175 + extra);
  if (StartMinimized()) {
    ::SendMessageA(::GetDlgItem(hwnd(), kSettingsCheck1), BM_SETCHECK, BST_CHECKED, 0);
  }
  if (StartsWithWindows()) {
    ::SendMessageA(::GetDlgItem(hwnd(), kSettingsStartWithWindows), BM_SETCHECK, BST_CHECKED, 0);
  }
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (ReadWatchOption(groups[i].option)) {
      ::SendMessageA(::GetDlgItem(hwnd(), GroupControl(i)), BM_SETCHECK, BST_CHECKED, 0);
    }
  }
  ShowPolicies(policies);
  ::ShowWindow(hwnd(), SW_SHOW);
}

void SettingsWindow::ShowPolicies(const Policies& policies) {
  // An option no longer set by policy shows the user's own choice again.
  auto show = [&](int id, const char* text, std::optional<bool> forced, bool chosen) {
    HWND box = ::GetDlgItem(hwnd(), id);
    const bool managed = forced.has_value();
    // A disabled box is taken to be one the previous call had forced, since only this lambda
    // disables the boxes.
    const bool wasManaged = !::IsWindowEnabled(box);
    // Otherwise the check is left alone, so a tick the user changed but has not saved survives a
    // policy refresh.
    if (managed || wasManaged) {
      const bool on = managed ? *forced : chosen;
      ::SendMessageA(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ::EnableWindow(box, !managed);
    // The caption is set on every call, so the suffix disappears once the policy no longer sets
    // the option.
    const std::string caption = managed ? std::string(text) + kSetByOrganization : text;
    ::SetWindowTextW(box, Widen(caption).c_str());
  };
  show(kSettingsStartWithWindows, "Start Quillfence when I log on.", policies.startWithWindows,
       StartsWithWindows());
  const std::vector<GroupInfo>& groups = SwitchableGroups();
  for (std::size_t i = 0; i < groups.size(); ++i) {
    show(GroupControl(i), groups[i].check, policies.watchOf(groups[i].group),
         ReadWatchOption(groups[i].option));
  }
  // Save reads these to skip the forced options.
  policies_ = policies;
}

LRESULT SettingsWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The layout sees every message first; a message it handles goes no further.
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
      // A stock brush gives the static controls a white background and needs no deleting.
      return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
  }
  return DefaultProc(message, wParam, lParam);
}

void SettingsWindow::Save() {
  auto ticked = [&](int id) {
    // An indeterminate state and an unchecked one both count as off.
    return ::SendMessageA(::GetDlgItem(hwnd(), id), BM_GETCHECK, 0, 0) == BST_CHECKED;
  };
  // Every option is written, also after one has failed; each failure is named.
  std::string failures;
  // A status of 0 means success; any other status adds one line naming the option and the words
  // for its error.
  auto note = [&](const char* option, std::int32_t status) {
    if (status == 0) return;
    failures += std::string("\n- ") + option + " (" + ErrorWords(status) + ")";
  };
  note("Start up minimized to system tray", SetStartMinimized(ticked(kSettingsCheck1)));
  // What the organisation sets is not the user's to save.
  if (!policies_.startWithWindows) {
    std::int32_t runStatus = 0;
    // The Run value's status comes back through the out-parameter rather than as the return value.
    SetStartWithWindows(ticked(kSettingsStartWithWindows), &runStatus);
    note("Start Quillfence when I log on", runStatus);
  }
  const std::vector<GroupInfo>& groups = SwitchableGroups();
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (policies_.watchOf(groups[i].group)) continue;
    const bool on = ticked(GroupControl(i));
    // With no setWatchGroup given, WriteWatchOption stores the option directly.
    note(groups[i].check, setWatchGroup_ ? setWatchGroup_(groups[i].group, on)
                                         : WriteWatchOption(groups[i].option, on));
  }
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
