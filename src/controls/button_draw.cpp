// What the button puts on its surface: the primitives and the looks of the seven styles.
// Every primitive makes its own brush or pen and frees it before it returns.
#include <cmath>
#include <utility>

#include "controls/chameleonButton.h"
#include "win/text.h"

namespace quillfence {
namespace {

// The caption is centred on one line inside whatever rectangle the style passes, so the caption
// moves with that rectangle.
constexpr UINT kCaptionFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_EXPANDTABS;

// Rows of the gradient: -(span / height) * row, the quotient in single precision, rounded
// to the nearest integer with halves to even.
std::int32_t GradientShift(int span, int height, int row) {
  // Example: span 25 over height 20 gives step 1.25; row 4 yields -5, and row 2 yields 2.5, which
  // rounds to even and gives -2.
  float step = static_cast<float>(span) / static_cast<float>(height);
  return -static_cast<std::int32_t>(std::nearbyint(static_cast<double>(step) * row));
}

// A colour shifted by `delta`, blue in proportion to itself.
COLORREF ShiftScaled(COLORREF color, std::int32_t delta) {
  return AdjustColor(color, delta, true);
}
// A colour shifted by `delta` in each channel alike.
COLORREF ShiftEven(COLORREF color, std::int32_t delta) {
  return AdjustColor(color, delta, false);
}

}  // namespace

// Built anew on each call from the current size and DPI, so drawing always uses the values set by
// the last Resize or SetDpi.
DpiGrid chameleonButton::Grid() const {
  return {pixelWidth_, pixelHeight_, dpi_};
}

int chameleonButton::GridWidth() const {
  return Grid().Width();
}

int chameleonButton::GridHeight() const {
  return Grid().Height();
}

int chameleonButton::GridToX(int x) const {
  return Grid().ToX(x);
}

int chameleonButton::GridToY(int y) const {
  return Grid().ToY(y);
}

// At 96 dpi the coordinates are surface pixels; at any other DPI they are grid pixels, and each
// edge is mapped separately through GridToX and GridToY.
void chameleonButton::PaintRect(int x, int y, int w, int h, COLORREF color, bool frame) {
  UniqueBrush brush(::CreateSolidBrush(color));
  if (dpi_ == 96) {
    RECT rect{x, y, x + w, y + h};
    if (frame) {
      ::FrameRect(surfaceDc_.get(), &rect, brush.get());
    } else {
      ::FillRect(surfaceDc_.get(), &rect, brush.get());
    }
    return;
  }
  // Stops empty or inverted rectangles before they are mapped onto the grid. At 96 dpi such a
  // rectangle simply has no area.
  if (w <= 0 || h <= 0) return;
  if (!frame) {
    RECT rect{GridToX(x), GridToY(y), GridToX(x + w), GridToY(y + h)};
    ::FillRect(surfaceDc_.get(), &rect, brush.get());
    return;
  }
  // The frame's four sides, each one grid pixel wide.
  const RECT sides[] = {{GridToX(x), GridToY(y), GridToX(x + w), GridToY(y + 1)},
                        {GridToX(x), GridToY(y + h - 1), GridToX(x + w), GridToY(y + h)},
                        {GridToX(x), GridToY(y), GridToX(x + 1), GridToY(y + h)},
                        {GridToX(x + w - 1), GridToY(y), GridToX(x + w), GridToY(y + h)}};
  for (const RECT& side : sides) ::FillRect(surfaceDc_.get(), &side, brush.get());
}

void chameleonButton::PaintLine(int x1, int y1, int x2, int y2, COLORREF color) {
  // Diagonal lines, and every line at 96 dpi, use a real pen. At other DPIs the pen is Scale(1)
  // wide and its endpoints are mapped onto the grid.
  if (dpi_ == 96 || (x1 != x2 && y1 != y2)) {
    UniquePen pen(::CreatePen(PS_SOLID, dpi_ == 96 ? 1 : Scale(1), color));
    SelectGuard select(surfaceDc_.get(), pen.get());
    ::MoveToEx(surfaceDc_.get(), dpi_ == 96 ? x1 : GridToX(x1), dpi_ == 96 ? y1 : GridToY(y1),
               nullptr);
    ::LineTo(surfaceDc_.get(), dpi_ == 96 ? x2 : GridToX(x2), dpi_ == 96 ? y2 : GridToY(y2));
    return;
  }
  // A straight line covers its start and stops before its end, whichever way it runs: on
  // the grid that is a band of grid pixels.
  auto span = [](int a, int b) { return a <= b ? std::pair{a, b} : std::pair{b + 1, a + 1}; };
  auto [left, right] = x1 == x2 ? std::pair{x1, x1 + 1} : span(x1, x2);
  auto [top, bottom] = y1 == y2 ? std::pair{y1, y1 + 1} : span(y1, y2);
  if (right <= left || bottom <= top) return;
  UniqueBrush brush(::CreateSolidBrush(color));
  RECT band{GridToX(left), GridToY(top), GridToX(right), GridToY(bottom)};
  ::FillRect(surfaceDc_.get(), &band, brush.get());
}

// One grid pixel: at 96 dpi a single surface pixel, elsewhere the block between neighbouring grid
// lines.
void chameleonButton::PaintPixel(int x, int y, COLORREF color) {
  if (dpi_ == 96) {
    ::SetPixelV(surfaceDc_.get(), x, y, color);
    return;
  }
  UniqueBrush brush(::CreateSolidBrush(color));
  RECT dot{GridToX(x), GridToY(y), GridToX(x + 1), GridToY(y + 1)};
  ::FillRect(surfaceDc_.get(), &dot, brush.get());
}

// Takes surface pixels, not grid pixels, so callers that measure text can place an exact frame;
// `thickness` is the width of each side.
void chameleonButton::PaintFramePixels(int x, int y, int w, int h, int thickness, COLORREF color) {
  UniqueBrush brush(::CreateSolidBrush(color));
  if (thickness == 1) {
    RECT rect{x, y, x + w, y + h};
    ::FrameRect(surfaceDc_.get(), &rect, brush.get());
    return;
  }
  const RECT sides[] = {{x, y, x + w, y + thickness},
                        {x, y + h - thickness, x + w, y + h},
                        {x, y, x + thickness, y + h},
                        {x + w - thickness, y, x + w, y + h}};
  for (const RECT& side : sides) ::FillRect(surfaceDc_.get(), &side, brush.get());
}

// focusArea_ is in surface pixels and is set by Resize. It is not mapped through the grid.
void chameleonButton::PaintFocus() {
  ::SetTextColor(surfaceDc_.get(), colors_.TextColor);
  ::DrawFocusRect(surfaceDc_.get(), &focusArea_);
}

// Draws with the surface's current font and text colour. The background stays untouched because
// the surface is in transparent mode.
void chameleonButton::PaintCaption(const RECT& rect) {
  RECT r = rect;
  std::wstring caption = Widen(caption_);
  ::DrawTextW(surfaceDc_.get(), caption.c_str(), static_cast<int>(caption.size()), &r,
              kCaptionFormat);
}

void chameleonButton::SetCaptionColor(COLORREF color) {
  ::SetTextColor(surfaceDc_.get(), color);
}

// A type outside 1..7 leaves only the face fill that Repaint has already laid down. A disabled
// button's caption colour is left to each style to set.
void chameleonButton::DrawStyle(ButtonState state) {
  if (buttonType_ < 1 || buttonType_ > 7) return;
  if (enabled_) SetCaptionColor(colors_.TextColor);
  switch (buttonType_) {
    case 1:
      DrawThickBevel(state);
      break;
    case 2:
      DrawStandard3D(state);
      break;
    case 3:
      DrawSoftGradient(state);
      break;
    case 4:
      DrawRoundedBevel(state);
      break;
    case 5:
      DrawBoldEtched(state);
      break;
    case 6:
      DrawLightFlat(state);
      break;
    case 7:
      DrawThinEdge(state);
      break;
  }
}

// G, the face lightened 48 with blue in proportion, is the base colour that every shade of this
// look is derived from.
void chameleonButton::DrawSoftGradient(ButtonState state) {
  const int W = GridWidth(), H = GridHeight();
  const ButtonColors& c = colors_;
  const COLORREF G = ShiftScaled(c.FaceColor, 48);
  auto outline = [&](COLORREF line, COLORREF corner) {
    PaintLine(2, 0, W - 2, 0, line);
    PaintLine(2, H - 1, W - 2, H - 1, line);
    PaintLine(0, 2, 0, H - 2, line);
    PaintLine(W - 1, 2, W - 1, H - 2, line);
    PaintPixel(1, 1, corner);
    PaintPixel(1, H - 2, corner);
    PaintPixel(W - 2, 1, corner);
    PaintPixel(W - 2, H - 2, corner);
  };

  // The disabled look is a flat fill with a greyed caption and a dimmed outline. It has no
  // gradient.
  if (!enabled_) {
    PaintRect(0, 0, W, H, ShiftScaled(G, -24), false);
    SetCaptionColor(ShiftScaled(G, -104));
    PaintCaption(fullRect_);
    outline(ShiftScaled(G, -84), ShiftScaled(G, -72));
    return;
  }

  if (state == ButtonState::Up) {
    // Rows 1..H each take a shift of -(25 / H) * row, so the face darkens downward by up to 25.
    // For H = 20, row 20 gets -25.
    for (int i = 1; i <= H; ++i) PaintLine(0, i, W, i, ShiftScaled(G, GradientShift(25, H, i)));
    SetCaptionColor(c.TextColor);
    PaintCaption(fullRect_);
    // The outline is painted after the gradient so that it covers the ends of the rows.
    outline(0x733C00, 0x7B4D10);
    // hasFocus_ here is already false when showFocusRect_ is off, because Repaint masks it. The
    // highlight also shows on a default button whose focus rectangles are shown.
    if (hasFocus_ || (displayAsDefault_ && showFocusRect_)) {
      PaintRect(1, 2, W - 2, H - 4, 0xE7AE8C, true);
      PaintLine(2, H - 2, W - 2, H - 2, 0xEF826B);
      PaintLine(2, 1, W - 2, 1, 0xFFE7CE);
      PaintLine(1, 2, W - 1, 2, 0xF7D7BD);
      PaintLine(2, 3, 2, H - 3, 0xF0D1B5);
      PaintLine(W - 3, 3, W - 3, H - 3, 0xF0D1B5);
    } else {
      PaintLine(2, H - 2, W - 2, H - 2, ShiftScaled(G, -48));
      PaintLine(1, H - 3, W - 2, H - 3, ShiftScaled(G, -32));
      PaintLine(W - 2, 2, W - 2, H - 2, ShiftScaled(G, -36));
      PaintLine(W - 3, 3, W - 3, H - 3, ShiftScaled(G, -24));
      PaintLine(2, 1, W - 2, 1, ShiftScaled(G, 16));
      PaintLine(1, 2, W - 2, 2, ShiftScaled(G, 10));
      PaintLine(1, 2, 1, H - 2, ShiftScaled(G, -5));
      PaintLine(2, 3, 2, H - 3, ShiftScaled(G, -10));
    }
    return;
  }

  // The pressed look starts from P, 32 darker than G. Its rows run from the bottom up, so row H -
  // i gets -(15 / H) * i and the top row is darkest at -15.
  const COLORREF P = ShiftScaled(G, -32);
  for (int i = 1; i <= H; ++i)
    PaintLine(0, H - i, W, H - i, ShiftScaled(P, GradientShift(15, H, i)));
  SetCaptionColor(c.TextColor);
  PaintCaption(pressedTextRect_);
  outline(0x733C00, 0x7B4D10);
  // The bevel lines reverse the released shading: lighter at bottom and right, darker at top and
  // left, so the face appears sunk.
  PaintLine(2, H - 2, W - 2, H - 2, ShiftScaled(P, 16));
  PaintLine(1, H - 3, W - 2, H - 3, ShiftScaled(P, 10));
  PaintLine(W - 2, 2, W - 2, H - 2, ShiftScaled(P, 5));
  PaintLine(W - 3, 3, W - 3, H - 3, P);
  PaintLine(2, 1, W - 2, 1, ShiftScaled(P, -32));
  PaintLine(1, 2, W - 2, 2, ShiftScaled(P, -24));
  PaintLine(1, 2, 1, H - 2, ShiftScaled(P, -32));
  PaintLine(2, 2, 2, H - 2, ShiftScaled(P, -22));
}

// The body draws the dark outline, then two frames, then the bottom and right lines. Because the
// lines come last, they overwrite the frames' bottom and right sides.
void chameleonButton::DrawThickBevel(ButtonState state) {
  const int W = GridWidth(), H = GridHeight();
  const ButtonColors& c = colors_;
  auto body = [&](COLORREF frames, COLORREF lines) {
    PaintLine(1, 0, W - 1, 0, c.DarkShadowColor);
    PaintLine(1, H - 1, W - 1, H - 1, c.DarkShadowColor);
    PaintLine(0, 1, 0, H - 1, c.DarkShadowColor);
    PaintLine(W - 1, 1, W - 1, H - 1, c.DarkShadowColor);
    PaintRect(1, 1, W - 2, H - 2, frames, true);
    PaintRect(2, 2, W - 4, H - 4, frames, true);
    PaintLine(W - 2, 1, W - 2, H - 1, lines);
    PaintLine(W - 3, 2, W - 3, H - 1, lines);
    PaintLine(1, H - 2, W - 1, H - 2, lines);
    PaintLine(2, H - 3, W - 2, H - 3, lines);
  };
  if (!enabled_) {
    // The caption is painted twice, in highlight at the offset rectangle and then in shadow at the
    // full rectangle, so it looks etched.
    SetCaptionColor(c.HighlightColor);
    PaintCaption(pressedTextRect_);
    SetCaptionColor(c.ShadowColor);
    PaintCaption(fullRect_);
    body(c.HighlightColor, c.ShadowColor);
    return;
  }
  bool up = state == ButtonState::Up;
  // The caption goes first and the border after it, so the border covers any part of the caption
  // that reaches the edges.
  PaintCaption(up ? fullRect_ : pressedTextRect_);
  body(up ? c.HighlightColor : c.ShadowColor, up ? c.ShadowColor : c.HighlightColor);
  // The focus rectangle is drawn last so it sits over the caption.
  if (hasFocus_) PaintFocus();
}

void chameleonButton::DrawStandard3D(ButtonState state) {
  const int W = GridWidth(), H = GridHeight();
  const ButtonColors& c = colors_;
  auto plainRaised = [&] {
    // Highlight and light frames of size W-1 by H-1. The dark shadow and shadow lines drawn next
    // cover their right and bottom sides.
    PaintRect(0, 0, W - 1, H - 1, c.HighlightColor, true);
    PaintRect(1, 1, W - 2, H - 2, c.LightColor, true);
    PaintLine(W - 1, 0, W - 1, H, c.DarkShadowColor);
    PaintLine(W - 2, 1, W - 2, H - 1, c.ShadowColor);
    PaintLine(0, H - 1, W - 1, H - 1, c.DarkShadowColor);
    PaintLine(1, H - 2, W - 2, H - 2, c.ShadowColor);
  };
  if (!enabled_) {
    SetCaptionColor(c.HighlightColor);
    PaintCaption(pressedTextRect_);
    SetCaptionColor(c.ShadowColor);
    PaintCaption(fullRect_);
    plainRaised();
    return;
  }
  if (state == ButtonState::Up) {
    PaintCaption(fullRect_);
    // The default look is the raised bevel inset by one. A dark shadow frame round the whole
    // button is drawn last so it covers the bevel's corners.
    if (displayAsDefault_ && showFocusRect_) {
      PaintRect(1, 1, W - 2, H - 2, c.HighlightColor, true);
      PaintRect(2, 2, W - 4, H - 4, c.LightColor, true);
      PaintLine(W - 2, 1, W - 2, H - 1, c.DarkShadowColor);
      PaintLine(W - 3, 2, W - 3, H - 1, c.ShadowColor);
      PaintLine(1, H - 2, W - 1, H - 2, c.DarkShadowColor);
      PaintLine(2, H - 3, W - 2, H - 3, c.ShadowColor);
      if (hasFocus_) PaintFocus();
      PaintRect(0, 0, W, H, c.DarkShadowColor, true);
    } else {
      plainRaised();
    }
    return;
  }
  PaintCaption(pressedTextRect_);
  // With focus rectangles shown, the pressed button is a flat sunk frame. Without them, the raised
  // bevel is drawn with its light and dark sides swapped.
  if (showFocusRect_) {
    PaintRect(0, 0, W, H, c.DarkShadowColor, true);
    PaintRect(1, 1, W - 2, H - 2, c.ShadowColor, true);
    if (hasFocus_) PaintFocus();
  } else {
    PaintRect(0, 0, W - 1, H - 1, c.DarkShadowColor, true);
    PaintRect(1, 1, W - 2, H - 2, c.ShadowColor, true);
    PaintLine(W - 1, 0, W - 1, H, c.HighlightColor);
    PaintLine(W - 2, 1, W - 2, H - 1, c.LightColor);
    PaintLine(0, H - 1, W - 1, H - 1, c.HighlightColor);
    PaintLine(1, H - 2, W - 2, H - 2, c.LightColor);
  }
}

void chameleonButton::DrawRoundedBevel(ButtonState state) {
  const int W = GridWidth(), H = GridHeight();
  const ButtonColors& c = colors_;
  // The outline stops two pixels short of each corner. Single corner pixels and the cut-away
  // window shape round it off.
  auto outlineLines = [&] {
    PaintLine(2, 0, W - 2, 0, c.DarkShadowColor);
    PaintLine(2, H - 1, W - 2, H - 1, c.DarkShadowColor);
    PaintLine(0, 2, 0, H - 2, c.DarkShadowColor);
    PaintLine(W - 1, 2, W - 1, H - 2, c.DarkShadowColor);
  };
  auto corners = [&] {
    PaintPixel(1, 1, c.DarkShadowColor);
    PaintPixel(1, H - 2, c.DarkShadowColor);
    PaintPixel(W - 2, 1, c.DarkShadowColor);
    PaintPixel(W - 2, H - 2, c.DarkShadowColor);
  };
  // Steps 2 to 7 of the released look.
  auto raisedBevel = [&] {
    outlineLines();
    corners();
    PaintPixel(1, 2, c.FaceColor);
    PaintPixel(2, 1, c.FaceColor);
    PaintLine(3, 2, W - 3, 2, c.HighlightColor);
    PaintLine(2, 2, 2, H - 3, c.HighlightColor);
    PaintPixel(3, 3, c.HighlightColor);
    PaintLine(W - 3, 1, W - 3, H - 3, c.FaceColor);
    PaintLine(1, H - 3, W - 3, H - 3, c.FaceColor);
    PaintPixel(W - 4, H - 4, c.FaceColor);
    PaintLine(W - 2, 3, W - 2, H - 2, c.ShadowColor);
    PaintLine(3, H - 2, W - 2, H - 2, c.ShadowColor);
    PaintPixel(W - 3, H - 3, c.ShadowColor);
    PaintPixel(2, H - 2, c.FaceColor);
    PaintPixel(2, H - 3, c.LightColor);
    PaintPixel(W - 2, 2, c.FaceColor);
    PaintPixel(W - 3, 2, c.LightColor);
  };
  if (!enabled_) {
    PaintRect(1, 1, W - 2, H - 2, c.LightColor, false);
    SetCaptionColor(c.HighlightColor);
    PaintCaption(pressedTextRect_);
    SetCaptionColor(c.ShadowColor);
    PaintCaption(fullRect_);
    raisedBevel();
    return;
  }
  if (state == ButtonState::Up) {
    PaintRect(1, 1, W - 2, H - 2, c.LightColor, false);
    PaintCaption(fullRect_);
    raisedBevel();
    return;
  }
  const COLORREF s = c.ShadowColor;
  // Every pressed shade comes from the shadow colour shifted evenly, from -16 down to -64. The
  // light caption stays readable on the dark face.
  PaintRect(1, 1, W - 2, H - 2, ShiftEven(s, -16), false);
  SetCaptionColor(c.LightColor);
  PaintCaption(pressedTextRect_);
  outlineLines();
  PaintRect(1, 1, W - 2, H - 2, ShiftEven(s, -64), true);
  PaintRect(2, 2, W - 4, H - 4, ShiftEven(s, -32), true);
  PaintPixel(2, 2, ShiftEven(s, -64));
  PaintPixel(3, 3, ShiftEven(s, -32));
  corners();
  PaintLine(W - 3, 1, W - 3, H - 3, s);
  PaintLine(1, H - 3, W - 2, H - 3, s);
  PaintPixel(W - 4, H - 4, s);
  PaintLine(W - 2, 3, W - 2, H - 2, ShiftEven(s, -16));
  PaintLine(3, H - 2, W - 2, H - 2, ShiftEven(s, -16));
  PaintPixel(W - 2, H - 3, ShiftEven(s, -32));
  PaintPixel(W - 3, H - 2, ShiftEven(s, -32));
  PaintPixel(2, H - 2, ShiftEven(s, -32));
  PaintPixel(2, H - 3, ShiftEven(s, -16));
  PaintPixel(1, H - 3, ShiftEven(s, -16));
  PaintPixel(W - 2, 2, ShiftEven(s, -32));
  PaintPixel(W - 3, 2, ShiftEven(s, -16));
  PaintPixel(W - 3, 1, ShiftEven(s, -16));
}

// Drawing happens with a bold copy of the current font. If that font cannot be created, the
// current font is used unchanged.
void chameleonButton::DrawBoldEtched(ButtonState state) {
  const int W = GridWidth(), H = GridHeight();
  const ButtonColors& c = colors_;
  // The look is drawn in a bold variant of the font; the surface gets Font back after.
  LOGFONTA boldInfo = fontInfo_;
  boldInfo.lfWeight = FW_BOLD;
  UniqueFont bold(::CreateFontIndirectA(&boldInfo));
  HGDIOBJ previous = bold ? ::SelectObject(surfaceDc_.get(), bold.get()) : nullptr;
  // Declared after `bold`, so its destructor runs first and puts the previous font back before the
  // bold font is freed, on every return path.
  struct RestoreFont {
    HDC dc;
    HGDIOBJ font;
    ~RestoreFont() {
      if (font) ::SelectObject(dc, font);
    }
  } restore{surfaceDc_.get(), previous};

  // The caption is measured in the selected bold font. Example at 96 dpi: button 75 by 23 and text
  // 40 by 13 give x = 14, y = 4 and a frame 46 by 15.
  auto captionFrame = [&] {
    SIZE size{};
    ::GetTextExtentPoint32A(surfaceDc_.get(), caption_.c_str(), static_cast<int>(caption_.size()),
                            &size);
    // Measured text: the frame is placed in surface pixels.
    int tw = size.cx, th = size.cy;
    int x = (pixelWidth_ - tw) / 2 - Scale(3);
    int y = (pixelHeight_ - th) / 2 - Scale(1);
    PaintFramePixels(x, y, tw + Scale(6), th + Scale(2), Scale(1), 0xCC9999);
  };

  // The disabled look is only a shadow frame and a shadow caption over the face fill.
  if (!enabled_) {
    SetCaptionColor(c.ShadowColor);
    PaintCaption(fullRect_);
    PaintRect(0, 0, W, H, c.ShadowColor, true);
    return;
  }
  if (state == ButtonState::Up) {
    // The released face is filled 12 lighter, then framed. The two single pixels soften the
    // corners left uncut by the style's window shape.
    PaintRect(1, 1, W - 1, H - 1, ShiftEven(c.FaceColor, 12), false);
    PaintCaption(fullRect_);
    PaintRect(1, 1, W - 1, H - 1, c.HighlightColor, true);
    PaintRect(0, 0, W - 1, H - 1, ShiftEven(c.ShadowColor, -26), true);
    PaintPixel(1, H - 2, ShiftEven(c.ShadowColor, 26));
    PaintPixel(W - 2, 1, ShiftEven(c.ShadowColor, 26));
  } else {
    PaintRect(1, 1, W - 2, H - 2, ShiftEven(c.ShadowColor, 16), false);
    PaintRect(0, 0, W - 1, H - 1, ShiftEven(c.ShadowColor, -26), true);
    PaintLine(W - 1, 1, W - 1, H, c.HighlightColor);
    PaintLine(1, H - 1, W - 1, H - 1, c.HighlightColor);
    PaintCaption(fullRect_);
  }
  // Focus is shown as a frame round the caption, not with DrawFocusRect. Repaint has already
  // cleared hasFocus_ if focus rectangles are off.
  if (hasFocus_) captionFrame();
}

void chameleonButton::DrawLightFlat(ButtonState state) {
  const int W = GridWidth(), H = GridHeight();
  const ButtonColors& c = colors_;
  // L, the light colour raised by 8, serves as the frame colour when released and as the line
  // colour when pressed.
  const COLORREF L = ShiftEven(c.LightColor, 8);
  auto body = [&](COLORREF frames, COLORREF lines) {
    PaintRect(0, 0, W, H, frames, true);
    PaintRect(1, 1, W - 2, H - 2, frames, true);
    PaintLine(W - 1, 0, W - 1, H, lines);
    PaintLine(W - 2, 1, W - 2, H - 1, lines);
    PaintLine(0, H - 1, W, H - 1, lines);
    PaintLine(1, H - 2, W - 1, H - 2, lines);
  };
  if (!enabled_) {
    SetCaptionColor(c.ShadowColor);
    PaintCaption(fullRect_);
    body(L, c.ShadowColor);
    return;
  }
  bool up = state == ButtonState::Up;
  PaintCaption(up ? fullRect_ : pressedTextRect_);
  body(up ? L : c.ShadowColor, up ? c.ShadowColor : L);
  if (hasFocus_) PaintFocus();
}

// A one-pixel edge: highlight frame with shadow lines on the right and bottom, or the reverse when
// pressed.
void chameleonButton::DrawThinEdge(ButtonState state) {
  const int W = GridWidth(), H = GridHeight();
  const ButtonColors& c = colors_;
  if (!enabled_) {
    SetCaptionColor(c.HighlightColor);
    PaintCaption(pressedTextRect_);
    SetCaptionColor(c.ShadowColor);
    PaintCaption(fullRect_);
    PaintRect(0, 0, W, H, c.HighlightColor, true);
    PaintLine(W - 1, 0, W - 1, H, c.ShadowColor);
    PaintLine(0, H - 1, W - 1, H - 1, c.ShadowColor);
    return;
  }
  if (state == ButtonState::Up) {
    PaintCaption(fullRect_);
    PaintRect(0, 0, W, H, c.HighlightColor, true);
    PaintLine(W - 1, 0, W - 1, H, c.ShadowColor);
    PaintLine(0, H - 1, W, H - 1, c.ShadowColor);
  } else {
    PaintCaption(pressedTextRect_);
    PaintRect(0, 0, W, H, c.ShadowColor, true);
    PaintLine(W - 1, 0, W - 1, H, c.HighlightColor);
    PaintLine(0, H - 1, W - 1, H - 1, c.HighlightColor);
  }
  if (hasFocus_) PaintFocus();
}

}  // namespace quillfence
