// Leak probe for registry keys.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

namespace quillfence::test {

// The handle a fresh open of HKCU\Probe receives (the key must exist). The handle table
// hands out the lowest free slot, so a handle leaked in between shows up as a different
// value.
inline std::uintptr_t NextHandle() {
  HKEY key = nullptr;
  EXPECT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, "Probe", 0, KEY_READ, &key), ERROR_SUCCESS);
  ::RegCloseKey(key);
  return reinterpret_cast<std::uintptr_t>(key);
}

}  // namespace quillfence::test
