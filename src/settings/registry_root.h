// What the settings layer's registry code shares: the HKEY for a 32-bit root handle value
// such as 0x80000002, and the access bits that choose a registry view. The code is
// RegistryKey's (registry_key.cpp).
#pragma once

#include <windows.h>

#include <cstdint>

#include "settings/registry_location.h"
#include "settings/registry_view.h"

namespace quillfence {

HKEY RootHandle(std::int32_t handleValue);
HKEY RootHandle(RegistryRoot root);

// KEY_WOW64_64KEY, KEY_WOW64_32KEY or nothing; added to every access mask of a key that
// is reached through the view, relative opens included.
REGSAM ViewAccess(RegistryView view);

}  // namespace quillfence
