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
  return ReadWatchOption(kWatchPoliciesValue);
}

void WriteWatchPolicies(bool on) {
  WriteWatchOption(kWatchPoliciesValue, on);
}

bool ReadWatchOption(const char* option) {
  return ReadBool(SettingsLocation(), option, true);
}

void WriteWatchOption(const char* option, bool on) {
  WriteSetting(SettingsLocation(), option, "B", on);
}

}  // namespace quillfence
