#include "engine/options.h"

#include "engine/names.h"
#include "settings/modRegistry.h"

namespace quillfence {
namespace {

constexpr char kWatchPoliciesValue[] = "WatchPolicies";

}  // namespace

bool StartMinimized() {
  return ReadBool("HKCU", kSettingsKey, kMinimizedValue, false);
}

void SetStartMinimized(bool minimized) {
  WriteSetting("HKCU", kSettingsKey, kMinimizedValue, "B", minimized);
}

bool ReadWatchPolicies() {
  return ReadBool("HKCU", kSettingsKey, kWatchPoliciesValue, true);
}

void WriteWatchPolicies(bool on) {
  WriteSetting("HKCU", kSettingsKey, kWatchPoliciesValue, "B", on);
}

}  // namespace quillfence
