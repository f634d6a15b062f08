// The window shape of each button style: the control's rectangle minus a few corner pixels.
#pragma once

#include <windows.h>

#include <cstdint>

namespace quillfence {

// A new region that the caller owns (hand it to SetWindowRgn, which takes it over). The
// corners are cut in pixels at 96 dpi and grow with `dpi`.
HRGN MakeButtonShape(std::int32_t buttonType, int width, int height, UINT dpi = 96);

}  // namespace quillfence
