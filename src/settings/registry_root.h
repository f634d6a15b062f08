// The HKEY for a 32-bit root handle value such as 0x80000002.
#pragma once

#include <windows.h>

#include <cstdint>

namespace quillfence {

HKEY RootHandle(std::int32_t handleValue);

}  // namespace quillfence
