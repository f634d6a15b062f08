// The word to WinINet that the system's Internet settings changed, so that programs that
// run take the new ones without a restart. The settings themselves are registry values,
// read and written through RegistryKey.
#pragma once

#include <cstdint>

namespace quillfence {

// What WinINet answered to INTERNET_OPTION_SETTINGS_CHANGED and then to
// INTERNET_OPTION_REFRESH, both for the whole process (no handle): 0 or the Windows error.
struct InternetTold {
  std::int32_t settingsChanged = 0;
  std::int32_t refresh = 0;
};
InternetTold TellInternetSettingsChanged();

}  // namespace quillfence
