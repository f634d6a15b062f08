// What every message loop of the program does with a message it has taken from the queue.
#pragma once

#include <windows.h>

namespace quillfence {

// Gives the platform's dialog navigation the first look at a message for any window of
// this thread (Tab and Shift+Tab move the focus, Esc cancels, Alt+letter presses the
// control with that access key), then translates and dispatches whatever it leaves.
void DeliverMessage(MSG& msg);

}  // namespace quillfence
