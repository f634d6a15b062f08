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

std::int32_t SetStartMinimized(bool minimized) {
  return WriteSetting(SettingsLocation(), kMinimizedValue, "B", minimized);
}

bool ReadWatchPolicies() {
  return ReadBool(SettingsLocation(), kWatchPoliciesValue, true);
}

std::int32_t WriteWatchPolicies(bool on) {
  return WriteSetting(SettingsLocation(), kWatchPoliciesValue, "B", on);
}

}  // namespace quillfence
