/*
 * Turns a colour scheme plus back and fore colours into the six drawing colours, deriving shades
 * with a clamped shift of each channel.
 */
#include "controls/button_colors.h"

#include <algorithm>

namespace quillfence {

COLORREF AdjustColor(COLORREF color, std::int32_t delta, bool proportional) {
  // 64-bit so that no delta overflows; the channels are clamped anyway.
  std::int64_t red = color & 255;
  // A COLORREF holds red in the low byte, green in the next and blue in the third, so division and
  // modulo pick them out: 0x123456 gives red 0x56, green 0x34, blue 0x12.
  std::int64_t green = (color / 256) % 256;
  std::int64_t blue = (color / 65536) % 256;
  red += delta;
  green += delta;
  if (proportional) {
    // Blue moves in proportion to itself: blue 128 with delta 48 gains 128 * 48 / 192 = 32 and
    // becomes 160, while blue 0 stays 0 for any delta.
    blue += blue * delta / 192;
  } else {
    blue += delta;
  }
  auto clamp = [](std::int64_t v) {
    return static_cast<COLORREF>(std::clamp<std::int64_t>(v, 0, 255));
  };
  return clamp(red) + 256 * clamp(green) + 65536 * clamp(blue);
}

ButtonColors DeriveButtonColors(std::int32_t colorScheme, COLORREF backColor, COLORREF foreColor) {
  ButtonColors c;
  switch (colorScheme) {
    case 2:
      c.FaceColor = backColor;
      // Each shade is the back colour shifted evenly: a face of 128 in every channel gives shadow
      // 64, light 159, highlight 175, and dark shadow 0 after clamping -64.
      c.ShadowColor = AdjustColor(c.FaceColor, -64, false);
      c.LightColor = AdjustColor(c.FaceColor, 31, false);
      c.HighlightColor = AdjustColor(c.FaceColor, 47, false);
      c.DarkShadowColor = AdjustColor(c.FaceColor, -192, false);
      c.TextColor = foreColor;
      break;
    case 3:
      c.FaceColor = 0xC0C0C0;
      c.ShadowColor = 0x808080;
      c.LightColor = 0xDFDFDF;
      c.HighlightColor = 0xFFFFFF;
      c.DarkShadowColor = 0;
      c.TextColor = 0;
      break;
    default:
      c.FaceColor = ::GetSysColor(COLOR_BTNFACE);
      c.ShadowColor = ::GetSysColor(COLOR_BTNSHADOW);
      c.LightColor = ::GetSysColor(COLOR_3DLIGHT);
      c.HighlightColor = ::GetSysColor(COLOR_BTNHIGHLIGHT);
      c.DarkShadowColor = ::GetSysColor(COLOR_3DDKSHADOW);
      c.TextColor = ::GetSysColor(COLOR_BTNTEXT);
      break;
  }
  return c;
}

}  // namespace quillfence
