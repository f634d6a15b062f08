// Keeping a window above all others.
#pragma once

#include <windows.h>

namespace quillfence {

// SetWindowPos to the topmost (or not topmost) band without moving or sizing; it also
// activates the window.
BOOL SetTopmost(HWND window, bool topmost);

// Puts a window that is loaded but not yet shown into the topmost band. Unlike SetTopmost
// it does not activate: a hidden window that took the activation would record itself as
// the window that was active when it was loaded.
void SetTopmostWhileHidden(HWND window);

// Shows and activates `handle` in its normal state, then puts `window` back on top.
void ShowAndKeepOnTop(HWND handle, HWND window);

}  // namespace quillfence
