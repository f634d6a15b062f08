/*
 * Reads and changes the user's Run value directly through the Win32 registry calls, with the exe
 * path taken from the running module. Disabling treats a missing key or value as already done.
 * Enabling creates the key when needed and stores the quoted path followed by -NOSPLASH as REG_SZ.
 */
#include "engine/autostart.h"

#include <windows.h>

#include "win/unique.h"

namespace quillfence {
namespace {

std::wstring ExePath() {
  // Paths may be longer than MAX_PATH; grow until the whole path fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // When the path is cut short, the call returns the buffer size, so length < size proves that
    // it fit. For example, a 300-character path fails at 260, then fits at 520.
    DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring CommandFor(const std::wstring& exePath) {
  return L"\"" + exePath + L"\" -NOSPLASH";
}

}  // namespace

std::wstring StartCommand() {
  return CommandFor(ExePath());
}

bool StartsWithWindows() {
  UniqueHkey key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) {
    return false;
  }
  return ::RegQueryValueExW(key.get(), kRunValueName, nullptr, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

bool SetStartWithWindows(bool enabled) {
  UniqueHkey key;
  if (!enabled) {
    LONG opened = ::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, key.put());
    // With no Run key there is no value to remove, so the start is already off.
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    if (opened != ERROR_SUCCESS) return false;
    LONG deleted = ::RegDeleteValueW(key.get(), kRunValueName);
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
  }
  std::wstring exePath = ExePath();
  if (exePath.empty()) return false;
  std::wstring command = CommandFor(exePath);
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The REG_SZ size is given in bytes and counts the terminating null: a 40-character command
  // stores 82 bytes.
  auto bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
  return ::RegSetValueExW(key.get(), kRunValueName, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(command.c_str()), bytes) == ERROR_SUCCESS;
}

}  // namespace quillfence
