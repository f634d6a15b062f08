// The program's options as stored beside the record. The windows read and write them
// only through these; a write returns 0, or the Windows error that refused it.
#pragma once

#include <cstdint>

namespace quillfence {

// "Start up minimized to system tray."
bool StartMinimized();
std::int32_t SetStartMinimized(bool minimized);

// "Watch browser policies": on unless the user turned it off.
bool ReadWatchPolicies();
std::int32_t WriteWatchPolicies(bool on);

// Whether a switchable group is watched, by its option value name: on unless the user
// turned it off.
bool ReadWatchOption(const char* option);
std::int32_t WriteWatchOption(const char* option, bool on);

}  // namespace quillfence
