/*
 * Tells WinINet, for the whole process, that Internet settings changed and then asks it to
 * refresh, keeping each call's Windows error.
 */
#include "settings/internet_settings.h"

#include <windows.h>
#include <wininet.h>

namespace quillfence {

InternetTold TellInternetSettingsChanged() {
  InternetTold told;
  if (!::InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0)) {
    told.settingsChanged = static_cast<std::int32_t>(::GetLastError());
  }
  // The refresh is sent even when the first call failed.
  if (!::InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0)) {
    told.refresh = static_cast<std::int32_t>(::GetLastError());
  }
  return told;
}

}  // namespace quillfence
