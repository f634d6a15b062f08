// The program's one option, "Start up minimized to system tray.", as stored beside the
// record. The windows read and write it only through these.
#pragma once

namespace quillfence {

bool StartMinimized();
void SetStartMinimized(bool minimized);

}  // namespace quillfence
