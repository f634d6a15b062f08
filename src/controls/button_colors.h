// Colour arithmetic of the button: the channel shift and the six drawing colours.
#pragma once

#include <windows.h>

#include <cstdint>

namespace quillfence {

struct ButtonColors {
  COLORREF FaceColor = 0;
  COLORREF LightColor = 0;
  COLORREF HighlightColor = 0;
  COLORREF ShadowColor = 0;
  COLORREF DarkShadowColor = 0;
  COLORREF TextColor = 0;
};

// Shifts each channel by delta and clamps it to 0..255; when proportional, the blue channel
// moves by blue * delta / 192 instead (truncated toward zero).
COLORREF AdjustColor(COLORREF color, std::int32_t delta, bool proportional);

// The six colours of a colour scheme: 2 from the back and fore colours, 3 fixed greys,
// anything else the desktop's current button colours.
ButtonColors DeriveButtonColors(std::int32_t colorScheme, COLORREF backColor, COLORREF foreColor);

}  // namespace quillfence
