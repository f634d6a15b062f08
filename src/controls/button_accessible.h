// What screen readers and other accessibility clients see of a chameleonButton: a push
// button named by its caption, focusable, and focused, pressed or unavailable as it is.
#pragma once

#include <windows.h>

#include <string>

namespace quillfence {

// The caption as it is read: an ampersand that marks the access key is left out, and
// "&&" reads as one "&".
std::string SpokenCaption(const std::string& caption);

// Answers WM_GETOBJECT for a button window: its client object, built over the system's
// standard object for the window (which gives the location, the parent and navigation).
// Other objects are the default window procedure's.
LRESULT AnswerButtonGetObject(HWND button, WPARAM wParam, LPARAM lParam);

}  // namespace quillfence
