// Creates the push buttons of our windows. Clicks arrive at the parent as
// WM_COMMAND/BN_CLICKED with the button's id.
#pragma once

#include <windows.h>

namespace quillfence {

HWND CreateDialogButton(HWND parent, int id, int x, int y, int width, int height,
                        const char* caption, HFONT font);

// Tells one of those buttons the DPI its window is laid out for; other windows ignore it.
void SetButtonDpi(HWND button, UINT dpi);

}  // namespace quillfence
