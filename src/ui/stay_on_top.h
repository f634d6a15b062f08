// Keeping a window above all others.
#pragma once

#include <windows.h>

namespace quillfence {

// SetWindowPos to the topmost (or not topmost) band without moving or sizing; it also
// activates the window.
BOOL SetTopmost(HWND window, bool topmost);

// Shows and activates `handle` in its normal state, then puts `window` back on top.
void ShowAndKeepOnTop(HWND handle, HWND window);

}  // namespace quillfence
