/*
 * Reads and writes the program's options as booleans under the user's settings key; a value the
 * user never wrote falls back to MachineDefault's value for it when there is one, and otherwise to
 * a fixed default.
 */
#include "engine/options.h"

#include "engine/names.h"
#include "engine/policies.h"
#include "settings/modRegistry.h"

namespace quillfence {
namespace {

constexpr char kWatchPoliciesValue[] = "WatchPolicies";

RegistryLocation SettingsLocation() {
  return {RegistryRoot::kCurrentUser, kSettingsKey, RegistryView::kDefault};
}

}  // namespace

bool StartMinimized() {
  // Start minimized defaults to false when neither the user nor MachineDefault set it.
  return ReadBool(SettingsLocation(), kMinimizedValue,
                  MachineDefault(kMinimizedValue).value_or(false));
}

std::int32_t SetStartMinimized(bool minimized) {
  return WriteSetting(SettingsLocation(), kMinimizedValue, "B", minimized);
}

bool ReadWatchPolicies() {
  // The policies switch is one more switchable option, stored under its own value name.
  return ReadWatchOption(kWatchPoliciesValue);
}

std::int32_t WriteWatchPolicies(bool on) {
  return WriteWatchOption(kWatchPoliciesValue, on);
}

bool ReadWatchOption(const char* option) {
  // Switchable groups default to watched (true) when nothing is stored for them.
  return ReadBool(SettingsLocation(), option, MachineDefault(option).value_or(true));
}

std::int32_t WriteWatchOption(const char* option, bool on) {
  return WriteSetting(SettingsLocation(), option, "B", on);
}

}  // namespace quillfence
