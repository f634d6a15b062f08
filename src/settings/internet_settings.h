// The system's Internet settings as the network rows read and write them: every value of
// a key with its registry type and bytes (the connection settings are binary), one value
// written back as it was, and the word to WinINet that the settings changed, so that
// programs that run take the new ones without a restart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/registry_location.h"

namespace quillfence {

struct RawValue {
  std::string name;  // UTF-8
  std::uint32_t type = 0;
  std::string bytes;  // as the registry holds them
  bool operator==(const RawValue&) const = default;
};

// Every value of the key. A missing key is no failure (0, no values); otherwise the
// Windows error that kept the key from being read.
std::int32_t ReadRawValues(const RegistryLocation& location, std::vector<RawValue>& values);

// Writes one value with the given type and bytes, creating the key when missing.
std::int32_t WriteRawValue(const RegistryLocation& location, const RawValue& value);

// What WinINet answered to INTERNET_OPTION_SETTINGS_CHANGED and then to
// INTERNET_OPTION_REFRESH, both for the whole process (no handle): 0 or the Windows error.
struct InternetTold {
  std::int32_t settingsChanged = 0;
  std::int32_t refresh = 0;
};
InternetTold TellInternetSettingsChanged();

}  // namespace quillfence
