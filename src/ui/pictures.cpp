/*
 * Draws the program's two pictures with GDI into a caller's device context, scaled from the
 * square's size. Each function creates its own pens and brushes and selects them through guards
 * declared after them, so the guards restore the context's previous objects before the pens and
 * brushes are deleted.
 */
#include "ui/pictures.h"

#include "win/unique.h"

namespace quillfence {

void DrawWarningTriangle(HDC dc, int left, int top, int size, COLORREF fill) {
  UniqueBrush brush(::CreateSolidBrush(fill));
  // The outline is 2 pixels wide for a square of 32 pixels or more, and 1 pixel below that.
  UniquePen outline(::CreatePen(PS_SOLID, size >= 32 ? 2 : 1, RGB(0x40, 0, 0)));
  {
    SelectGuard selectBrush(dc, brush.get());
    SelectGuard selectPen(dc, outline.get());
    // For size 128 at (0, 0) the corners are the apex (64, 8), the right foot (123, 111) and the
    // left foot (4, 111).
    POINT corners[3] = {{left + size / 2, top + size / 16},
                        {left + size - 1 - size / 32, top + size - 1 - size / 8},
                        {left + size / 32, top + size - 1 - size / 8}};
    ::Polygon(dc, corners, 3);
  }
  // The exclamation mark: a tapering bar and a dot.
  UniqueBrush white(::CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF)));
  // The null pen draws the mark with no outline.
  UniquePen none(::CreatePen(PS_NULL, 0, 0));
  SelectGuard selectBrush(dc, white.get());
  SelectGuard selectPen(dc, none.get());
  int cx = left + size / 2;
  // For size 128, bar is 13: the bar narrows from 26 wide at y 40 to 13 wide at y 80, and the dot
  // spans y 88 to 115.
  int bar = size / 10 + 1;
  POINT mark[4] = {{cx - bar, top + size * 5 / 16},
                   {cx + bar, top + size * 5 / 16},
                   {cx + bar / 2, top + size * 10 / 16},
                   {cx - bar / 2, top + size * 10 / 16}};
  ::Polygon(dc, mark, 4);
  ::Ellipse(dc, cx - bar, top + size * 11 / 16, cx + bar + 1, top + size * 11 / 16 + 2 * bar + 1);
}

void DrawTick(HDC dc, int left, int top, int size) {
  RECT square{left, top, left + size, top + size};
  UniqueBrush black(::CreateSolidBrush(RGB(0, 0, 0)));
  ::FillRect(dc, &square, black.get());
  // The stroke is an eighth of the square wide, for example 2 for a 16-pixel square.
  UniquePen pen(::CreatePen(PS_SOLID, size / 8, RGB(0xFF, 0xFF, 0xFF)));
  SelectGuard selectPen(dc, pen.get());
  ::MoveToEx(dc, left + size * 3 / 16, top + size * 9 / 16, nullptr);
  ::LineTo(dc, left + size * 7 / 16, top + size * 12 / 16);
  ::LineTo(dc, left + size * 13 / 16, top + size * 4 / 16);
}

}  // namespace quillfence
