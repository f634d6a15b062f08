#include "settings/internet_settings.h"

#include <windows.h>
#include <wininet.h>

#include "settings/registry_root.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence {

std::int32_t ReadRawValues(const RegistryLocation& location, std::vector<RawValue>& values) {
  values.clear();
  HKEY key = nullptr;
  LSTATUS status = ::RegOpenKeyExW(RootHandle(location.root), Widen(location.path).c_str(), 0,
                                   KEY_QUERY_VALUE | ViewAccess(location.view), &key);
  if (status == ERROR_FILE_NOT_FOUND) return 0;
  if (status != ERROR_SUCCESS) return status;
  UniqueHkey owned(key);
  DWORD count = 0, longestName = 0, longestData = 0;
  status = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                              &longestName, &longestData, nullptr, nullptr);
  if (status != ERROR_SUCCESS) return status;
  for (DWORD index = 0;; ++index) {
    // Sizes are asked again when a value grew between the query and the read.
    std::wstring name(longestName + 1, L'\0');
    std::string data(longestData, '\0');
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD dataLength = static_cast<DWORD>(data.size());
    DWORD type = 0;
    status = ::RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                             reinterpret_cast<BYTE*>(data.data()), &dataLength);
    if (status == ERROR_NO_MORE_ITEMS) return 0;
    if (status == ERROR_MORE_DATA) {
      ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &longestName, &longestData, nullptr, nullptr);
      longestName += 16;
      longestData += 16;
      --index;
      continue;
    }
    if (status != ERROR_SUCCESS) return status;
    name.resize(nameLength);
    data.resize(dataLength);
    values.push_back({Narrow(name), type, std::move(data)});
  }
}

std::int32_t WriteRawValue(const RegistryLocation& location, const RawValue& value) {
  HKEY key = nullptr;
  LSTATUS status =
      ::RegCreateKeyExW(RootHandle(location.root), Widen(location.path).c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE | ViewAccess(location.view), nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  UniqueHkey owned(key);
  return ::RegSetValueExW(key, Widen(value.name).c_str(), 0, value.type,
                          reinterpret_cast<const BYTE*>(value.bytes.data()),
                          static_cast<DWORD>(value.bytes.size()));
}

InternetTold TellInternetSettingsChanged() {
  InternetTold told;
  if (!::InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0)) {
    told.settingsChanged = static_cast<std::int32_t>(::GetLastError());
  }
  if (!::InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0)) {
    told.refresh = static_cast<std::int32_t>(::GetLastError());
  }
  return told;
}

}  // namespace quillfence
