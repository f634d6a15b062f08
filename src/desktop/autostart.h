// Starting with Windows: one value in the user's Run key that starts this exe without
// its splash. The settings dialog shows and changes it; the installer writes and removes
// the same value.
#pragma once

#include <cstdint>
#include <string>

namespace quillfence {

inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValueName[] = L"Quillfence";

// The value's text: the running exe's full path in quotes, then -NOSPLASH.
std::wstring StartCommand();

// Whether the Run value is present, whatever it names: the box shows what Windows does.
bool StartsWithWindows();

// Writes (this exe) or removes the value; false when the registry refused, with its
// Windows error in *error when given. Removing a value that is not there succeeds.
bool SetStartWithWindows(bool enabled, std::int32_t* error = nullptr);

}  // namespace quillfence
