// The window shape of each button style: the control's rectangle minus a few corner pixels;
// and the grid of pixels at 96 dpi that the shape and the button's drawing are designed on.
#pragma once

#include <windows.h>

#include <cstdint>

namespace quillfence {

// A surface of width x height pixels at `dpi`, seen as the grid of pixels at 96 dpi it was
// designed on. At another DPI a grid line is a band Scale(1) wide placed from the edge it
// is near, so lines keep their distance from each edge and the middle takes the rounding.
struct DpiGrid {
  int width;
  int height;
  UINT dpi;

  int Scale(int pixelsAt96) const { return ::MulDiv(pixelsAt96, static_cast<int>(dpi), 96); }
  // The surface's size on the grid.
  int Width() const { return dpi == 96 ? width : ::MulDiv(width, 96, static_cast<int>(dpi)); }
  int Height() const { return dpi == 96 ? height : ::MulDiv(height, 96, static_cast<int>(dpi)); }
  // Where grid line x (or y) falls on the surface.
  int ToX(int x) const {
    const int w = Width();
    return 2 * x < w ? Scale(x) : width - Scale(w - x);
  }
  int ToY(int y) const {
    const int h = Height();
    return 2 * y < h ? Scale(y) : height - Scale(h - y);
  }
};

// A new region that the caller owns (hand it to SetWindowRgn, which takes it over). The
// corners are cut in pixels at 96 dpi and grow with `dpi`.
HRGN MakeButtonShape(std::int32_t buttonType, int width, int height, UINT dpi = 96);

}  // namespace quillfence
