#include "engine/options.h"

#include "engine/names.h"
#include "settings/modRegistry.h"

namespace quillfence {
namespace {

constexpr char kWatchPoliciesValue[] = "WatchPolicies";

RegistryLocation SettingsLocation() {
  return {RegistryRoot::kCurrentUser, kSettingsKey, RegistryView::kDefault};
}

}  // namespace

bool StartMinimized() {
  return ReadBool(SettingsLocation(), kMinimizedValue, false);
}

void SetStartMinimized(bool minimized) {
  WriteSetting(SettingsLocation(), kMinimizedValue, "B", minimized);
}

bool ReadWatchPolicies() {
  return ReadBool(SettingsLocation(), kWatchPoliciesValue, true);
}

void WriteWatchPolicies(bool on) {
  WriteSetting(SettingsLocation(), kWatchPoliciesValue, "B", on);
}

}  // namespace quillfence
