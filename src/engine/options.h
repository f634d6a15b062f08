// The program's options as stored beside the record. The windows read and write them
// only through these.
#pragma once

namespace quillfence {

// "Start up minimized to system tray."
bool StartMinimized();
void SetStartMinimized(bool minimized);

// "Watch browser policies": on unless the user turned it off.
bool ReadWatchPolicies();
void WriteWatchPolicies(bool on);

// Whether a switchable group is watched, by its option value name: on unless the user
// turned it off.
bool ReadWatchOption(const char* option);
void WriteWatchOption(const char* option, bool on);

}  // namespace quillfence
