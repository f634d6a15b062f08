// What the settings layer's registry code shares: the HKEY for a 32-bit root handle value
// such as 0x80000002, the access bits that choose a registry view, and reading one value
// whole.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "settings/registry_location.h"
#include "settings/registry_view.h"

namespace quillfence {

HKEY RootHandle(std::int32_t handleValue);
HKEY RootHandle(RegistryRoot root);

// KEY_WOW64_64KEY, KEY_WOW64_32KEY or nothing; added to every access mask of a key that
// is reached through the view, relative opens included.
REGSAM ViewAccess(RegistryView view);

// Reads a value into data, whose size on entry is the room of the first query (at least
// one byte is given, so that the query reads rather than only measures). A value that
// another program makes longer between two queries is asked for again with its new size,
// a few times, rather than read as missing or chased for ever. On success data holds
// exactly the value's bytes; otherwise the registry's status (ERROR_MORE_DATA after the
// last try).
LONG QueryWholeValue(HKEY key, const wchar_t* name, DWORD& type, std::vector<BYTE>& data);

}  // namespace quillfence
