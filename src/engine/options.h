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

}  // namespace quillfence
