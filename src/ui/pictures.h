// Our own pictures, drawn with GDI at their design size.
#pragma once

#include <windows.h>

namespace quillfence {

// A warning triangle with an exclamation mark filling the square (left, top, size).
void DrawWarningTriangle(HDC dc, int left, int top, int size, COLORREF fill);

// A white tick on a black square.
void DrawTick(HDC dc, int left, int top, int size);

inline constexpr COLORREF kWarningRed = RGB(0xD8, 0x10, 0x10);
inline constexpr COLORREF kWarningGreen = RGB(0x10, 0xA0, 0x30);

}  // namespace quillfence
