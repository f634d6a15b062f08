#include <algorithm>

#include "button_fixture.h"

namespace quillfence {
namespace {

using test::Host;
using test::Snapshot;

constexpr int kW = 75;
constexpr int kH = 25;

// Style 3 on the fixed grey face 0xC0C0C0: the gradient base is 0xF0F0F0.
COLORREF Shifted(COLORREF base, int d) {
  int rg = std::clamp(int(base & 0xFF) + d, 0, 255);
  int b = int(base >> 16);
  b = std::clamp(b + b * d / 192, 0, 255);
  return RGB(rg, rg, b);
}

void ExpectStyle3Outline(chameleonButton* b, COLORREF line, COLORREF corner,
                         test::Where where = test::Where::current()) {
  test::CallerTrace trace(where);
  const int W = test::Probe(b).PixelWidth(), H = test::Probe(b).PixelHeight();
  EXPECT_PIXEL(b, 2, 0, line);
  EXPECT_PIXEL(b, W - 3, 0, line);
  EXPECT_PIXEL(b, 2, H - 1, line);
  EXPECT_PIXEL(b, W - 3, H - 1, line);
  EXPECT_PIXEL(b, 0, 2, line);
  EXPECT_PIXEL(b, 0, H - 3, line);
  EXPECT_PIXEL(b, W - 1, 2, line);
  EXPECT_PIXEL(b, W - 1, H - 3, line);
  EXPECT_PIXEL(b, 1, 1, corner);
  EXPECT_PIXEL(b, 1, H - 2, corner);
  EXPECT_PIXEL(b, W - 2, 1, corner);
  EXPECT_PIXEL(b, W - 2, H - 2, corner);
}

TEST(SoftGradient, ReleasedGradientOutlineAndSoftBevel) {
  Host host;
  chameleonButton* b = host.Add(1, 0, 0, kW, kH, "");
  ASSERT_EQ(test::Probe(b).PixelHeight(), kH);
  ASSERT_EQ(test::Probe(b).PixelWidth(), kW);
  EXPECT_PIXEL(b, 0, 0, 0xC0C0C0);  // row 0 keeps the face
  EXPECT_PIXEL(b, 1, 0, 0xC0C0C0);
  EXPECT_PIXEL(b, 0, 1, 0xEFEFEF);   // first gradient row
  EXPECT_PIXEL(b, 0, 24, 0xD2D8D8);  // last gradient row
  EXPECT_PIXEL(b, 1, 24, 0xD2D8D8);
  for (int row = 3; row <= kH - 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_PIXEL(b, 10, row, Shifted(0xF0F0F0, -row));
    EXPECT_PIXEL(b, kW - 10, row, Shifted(0xF0F0F0, -row));
  }
  // The same rows written out: red and green fall by one a row, blue by row * 240 / 192
  // rounded towards zero.
  EXPECT_PIXEL(b, 10, 3, 0xEDEDED);
  EXPECT_PIXEL(b, 10, 12, 0xE1E4E4);
  EXPECT_PIXEL(b, 10, 21, 0xD6DBDB);
  ExpectStyle3Outline(b, 0x733C00, 0x7B4D10);
  EXPECT_PIXEL(b, 10, kH - 2, 0xB4C0C0);
  EXPECT_PIXEL(b, 10, kH - 3, 0xC8D0D0);
  EXPECT_PIXEL(b, kW - 2, 10, 0xC3CCCC);
  EXPECT_PIXEL(b, kW - 3, 10, 0xD2D8D8);
  EXPECT_PIXEL(b, 10, 1, 0xFFFFFF);
  EXPECT_PIXEL(b, 10, 2, 0xFCFAFA);
  EXPECT_PIXEL(b, 1, 10, 0xEAEBEB);
  EXPECT_PIXEL(b, 1, 2, 0xEAEBEB);
  EXPECT_PIXEL(b, 2, 10, 0xE4E6E6);
}

TEST(SoftGradient, PressedGradientAndSunkenBevel) {
  Host host;
  chameleonButton* b = host.Add(1, 0, 0, kW, kH, "");
  b->Repaint(ButtonState::Down, false);
  ASSERT_EQ(test::Probe(b).LastState(), ButtonState::Down);
  // Shift of row H - i for i = 1..25 (the last one is row 0).
  const int shifts[kH] = {-1, -1, -2,  -2,  -3,  -4,  -4,  -5,  -5,  -6,  -7,  -7, -8,
                          -8, -9, -10, -10, -11, -11, -12, -13, -13, -14, -14, -15};
  const COLORREF P = 0xC8D0D0;
  EXPECT_PIXEL(b, 0, 0, Shifted(P, -15));
  EXPECT_PIXEL(b, 0, 0, 0xB9C1C1);
  EXPECT_PIXEL(b, 0, kH - 1, 0xC7CFCF);
  for (int i = 4; i <= kH - 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_PIXEL(b, 10, kH - i, Shifted(P, shifts[i - 1]));
  }
  EXPECT_PIXEL(b, 10, 15, 0xC2CACA);  // shift -6
  EXPECT_PIXEL(b, 10, 5, 0xBCC4C4);   // shift -12
  ExpectStyle3Outline(b, 0x733C00, 0x7B4D10);
  EXPECT_PIXEL(b, 10, kH - 2, 0xD8E0E0);
  EXPECT_PIXEL(b, 10, kH - 3, 0xD2DADA);
  EXPECT_PIXEL(b, kW - 2, 10, 0xCDD5D5);
  EXPECT_PIXEL(b, kW - 3, 10, P);
  EXPECT_PIXEL(b, 10, 1, 0xA7B0B0);
  EXPECT_PIXEL(b, 10, 2, 0xAFB8B8);
  EXPECT_PIXEL(b, 1, 10, 0xA7B0B0);
  EXPECT_PIXEL(b, 2, 10, 0xB2BABA);
  EXPECT_PIXEL(b, 2, 2, 0xB2BABA);

  // The pressed look shows no focus.
  auto unfocused = Snapshot(b);
  ::SetFocus(b->hwnd());
  ASSERT_TRUE(test::Probe(b).HasFocus());
  EXPECT_EQ(test::Probe(b).LastState(), ButtonState::Down);
  EXPECT_TRUE(Snapshot(b) == unfocused);
}

TEST(SoftGradient, FocusFrameOrSoftBevel) {
  Host host;
  chameleonButton* b = host.Add(1, 0, 0, kW, kH, "");
  chameleonButton* other = host.Add(2, 0, 40, kW, kH, "");
  auto soft = Snapshot(b);
  ::SetFocus(b->hwnd());
  ASSERT_TRUE(test::Probe(b).HasFocus());
  EXPECT_PIXEL(b, 10, kH - 2, 0xEF826B);
  EXPECT_PIXEL(b, 10, 1, 0xFFE7CE);
  EXPECT_PIXEL(b, 10, 2, 0xF7D7BD);
  EXPECT_PIXEL(b, 1, 2, 0xF7D7BD);
  EXPECT_PIXEL(b, kW - 2, 2, 0xF7D7BD);
  EXPECT_PIXEL(b, 2, 10, 0xF0D1B5);
  EXPECT_PIXEL(b, kW - 3, 10, 0xF0D1B5);
  EXPECT_PIXEL(b, 1, 10, 0xE7AE8C);
  EXPECT_PIXEL(b, kW - 2, 10, 0xE7AE8C);
  EXPECT_PIXEL(b, 10, kH - 3, 0xE7AE8C);
  ExpectStyle3Outline(b, 0x733C00, 0x7B4D10);
  // No dotted rectangle: the focus area's border keeps the gradient.
  for (int x = 4; x < kW - 4; ++x) EXPECT_PIXEL(b, x, 4, Shifted(0xF0F0F0, -4));
  for (int y = 5; y < kH - 4; ++y) EXPECT_PIXEL(b, 4, y, Shifted(0xF0F0F0, -y));

  // Without ShowFocusRect a focused button shows the soft bevel.
  b->SetShowFocusRect(false);
  EXPECT_TRUE(test::Probe(b).HasFocus());
  EXPECT_TRUE(Snapshot(b) == soft);

  // The container's default flag shows the frame on an unfocused button too, but only with
  // ShowFocusRect.
  ::SetFocus(other->hwnd());
  b->SetShowFocusRect(true);
  EXPECT_TRUE(Snapshot(b) == soft);
  ::SendMessageA(b->hwnd(), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_TRUE(b->displayAsDefault());
  EXPECT_PIXEL(b, 10, 1, 0xFFE7CE);
  b->SetShowFocusRect(false);
  EXPECT_TRUE(Snapshot(b) == soft);
}

TEST(SoftGradient, DisabledLookIgnoresTheState) {
  Host host;
  chameleonButton* b = host.Add(1, 0, 0, kW, kH, "");
  b->SetEnabled(false);
  const int W = kW, H = kH;
  EXPECT_PIXEL(b, 0, 0, 0xD2D8D8);
  EXPECT_PIXEL(b, 10, 1, 0xD2D8D8);
  EXPECT_PIXEL(b, 10, 12, 0xD2D8D8);
  EXPECT_PIXEL(b, W - 1, H - 1, 0xD2D8D8);
  ExpectStyle3Outline(b, 0x879C9C, 0x96A8A8);
  auto up = Snapshot(b);
  b->Repaint(ButtonState::Down, true);
  EXPECT_TRUE(Snapshot(b) == up);
  b->Repaint(ButtonState::Up, true);
  EXPECT_TRUE(Snapshot(b) == up);
}

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
};

Box FindColour(const chameleonButton* b, COLORREF color) {
  Box box;
  for (int y = 0; y < test::Probe(b).PixelHeight(); ++y)
    for (int x = 0; x < test::Probe(b).PixelWidth(); ++x)
      if (test::Probe(b).SurfacePixel(x, y) == color) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x);
        box.bottom = std::max(box.bottom, y);
      }
  return box;
}

class CaptionFont {
 public:
  CaptionFont()
      : font_(::CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0,
                            NONANTIALIASED_QUALITY, 0, "MS Sans Serif")) {}
  HFONT get() const { return font_.get(); }

 private:
  UniqueFont font_;
};

// The caption moves one pixel right and down when pressed, in the text colour; disabled it
// takes its own colour. The caption box is found by its colour.
TEST(SoftGradient, CaptionPlacementAndColours) {
  Host host;
  CaptionFont font;
  HWND hwnd = CreateChameleonButton(host.hwnd(), 1, 0, 0, kW, kH, "W&W", font.get(), 3, 2, 0xC0C0C0,
                                    0x0000FF);
  chameleonButton* b = chameleonButton::FromHwnd(hwnd);
  Box up = FindColour(b, 0x0000FF);
  ASSERT_FALSE(up.empty());
  EXPECT_GT(up.left, 4);
  EXPECT_LT(up.right, kW - 5);
  b->Repaint(ButtonState::Down, false);
  Box down = FindColour(b, 0x0000FF);
  EXPECT_EQ(down.left, up.left + 1);
  EXPECT_EQ(down.top, up.top + 1);
  EXPECT_EQ(down.right, up.right + 1);
  EXPECT_EQ(down.bottom, up.bottom + 1);
  b->SetEnabled(false);
  EXPECT_TRUE(FindColour(b, 0x0000FF).empty());
  Box disabled = FindColour(b, 0x6E8888);
  EXPECT_EQ(disabled.left, up.left);
  EXPECT_EQ(disabled.top, up.top);
}

TEST(ButtonType, OutsideOneToSevenShowsOnlyTheFace) {
  Host host;
  CaptionFont font;
  for (int type : {0, 8, -3}) {
    SCOPED_TRACE(type);
    HWND hwnd = CreateChameleonButton(host.hwnd(), 1, 0, 0, 40, 16, "Caption", font.get(), type, 3);
    chameleonButton* b = chameleonButton::FromHwnd(hwnd);
    for (COLORREF pixel : Snapshot(b)) ASSERT_EQ(pixel, 0xC0C0C0u) << test::Hex(pixel);
    b->Repaint(ButtonState::Down, true);
    for (COLORREF pixel : Snapshot(b)) ASSERT_EQ(pixel, 0xC0C0C0u) << test::Hex(pixel);
    UniqueRgn rgn(::CreateRectRgn(0, 0, 0, 0));
    ASSERT_NE(::GetWindowRgn(hwnd, rgn.get()), ERROR);
    RECT box{};
    EXPECT_EQ(::GetRgnBox(rgn.get(), &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 40);
    EXPECT_EQ(box.bottom, 16);
    ::DestroyWindow(hwnd);
  }
}

TEST(WindowShape, CornerPixelsRemovedByStyle) {
  Host host;
  const int W = 20, H = 10;
  using Pixels = std::vector<POINT>;
  Pixels three = {{0, 0},     {1, 0},         {0, 1},         {W - 2, 0},
                  {W - 1, 0}, {W - 1, 1},     {0, H - 1},     {1, H - 1},
                  {0, H - 2}, {W - 2, H - 1}, {W - 1, H - 1}, {W - 1, H - 2}};
  struct Case {
    int type;
    Pixels removed;
  } cases[] = {
      /* 0 */ {1, {{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}}},
      /* 1 */ {2, {}},
      /* 2 */ {3, three},
      /* 3 */ {4, three},
      /* 4 */ {5, {{0, H - 1}, {W - 1, 0}}},
      /* 5 */ {6, {}},
      /* 6 */ {7, {}},
      /* 7 */ {9, {}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    HWND hwnd = CreateChameleonButton(host.hwnd(), 1, 0, 0, W, H, "", nullptr, cases[i].type, 3);
    UniqueRgn rgn(::CreateRectRgn(0, 0, 0, 0));
    ASSERT_NE(::GetWindowRgn(hwnd, rgn.get()), ERROR);
    for (int y = -1; y <= H; ++y)
      for (int x = -1; x <= W; ++x) {
        bool inside = x >= 0 && y >= 0 && x < W && y < H;
        for (POINT p : cases[i].removed)
          if (p.x == x && p.y == y) inside = false;
        EXPECT_EQ(::PtInRegion(rgn.get(), x, y) != 0, inside) << "pixel (" << x << ", " << y << ")";
      }
    // Changing the style gives the window the new shape.
    chameleonButton::FromHwnd(hwnd)->SetButtonType(1);
    ASSERT_NE(::GetWindowRgn(hwnd, rgn.get()), ERROR);
    EXPECT_FALSE(::PtInRegion(rgn.get(), 0, 0));
    EXPECT_TRUE(::PtInRegion(rgn.get(), 1, 0));
    ::DestroyWindow(hwnd);
  }
}

TEST(Surface, PaintCopiesTheSurface) {
  Host host;
  chameleonButton* b = host.Add(1, 0, 0, kW, kH, "");
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = kW;
  info.bmiHeader.biHeight = -kH;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
  UniqueBitmap bitmap(::CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  ASSERT_TRUE(bitmap);
  SelectGuard select(dc.get(), bitmap.get());
  ::SendMessageA(b->hwnd(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT);
  ::GdiFlush();
  auto* pixels = static_cast<std::uint32_t*>(bits);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      std::uint32_t v = pixels[y * kW + x];
      COLORREF copied = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
      ASSERT_EQ(copied, test::Probe(b).SurfacePixel(x, y)) << x << "," << y;
    }
}

// At 192 dpi every style is the 96 dpi picture with each pixel doubled: bevels, corner
// pixels and gradient rows grow with the DPI. The window's shape (the cut corners) grows
// alike, and the focus frame and the pressed caption keep their distances in 96 dpi
// pixels. No caption: text is drawn by the font, not on this grid.
TEST(Drawing, EveryStyleScalesWithTheDpi) {
  Host host;
  int id = 1;
  for (int type = 1; type <= 7; ++type) {
    for (bool enabled : {true, false}) {
      for (ButtonState state : {ButtonState::Up, ButtonState::Down}) {
        SCOPED_TRACE("style " + std::to_string(type) + (enabled ? "" : ", disabled") +
                     (state == ButtonState::Up ? ", up" : ", down"));
        chameleonButton* small = host.Add(id++, 0, 0, kW, kH, "", type);
        chameleonButton* large = host.Add(id++, 0, 40, 2 * kW, 2 * kH, "", type);
        large->SetDpi(192);
        for (chameleonButton* b : {small, large}) {
          b->SetEnabled(enabled);
          b->Repaint(state, true);
        }
        ASSERT_EQ(test::Probe(large).PixelWidth(), 2 * kW);
        for (int y = 0; y < 2 * kH; ++y) {
          for (int x = 0; x < 2 * kW; ++x) {
            ASSERT_EQ(test::Hex(test::Probe(large).SurfacePixel(x, y)),
                      test::Hex(test::Probe(small).SurfacePixel(x / 2, y / 2)))
                << "pixel (" << x << ", " << y << ")";
          }
        }
        UniqueRgn smallShape(::CreateRectRgn(0, 0, 0, 0));
        UniqueRgn largeShape(::CreateRectRgn(0, 0, 0, 0));
        int smallKind = ::GetWindowRgn(small->hwnd(), smallShape.get());
        ASSERT_EQ(::GetWindowRgn(large->hwnd(), largeShape.get()), smallKind);
        if (smallKind != ERROR) {
          for (int y = 0; y < 2 * kH; ++y) {
            for (int x = 0; x < 2 * kW; ++x) {
              ASSERT_EQ(::PtInRegion(largeShape.get(), x, y) != 0,
                        ::PtInRegion(smallShape.get(), x / 2, y / 2) != 0)
                  << "shape at (" << x << ", " << y << ")";
            }
          }
        }
        RECT focus = test::Probe(large).FocusArea();
        EXPECT_EQ(focus.left, 8);
        EXPECT_EQ(focus.top, 8);
        EXPECT_EQ(focus.right, 2 * kW - 8);
        EXPECT_EQ(focus.bottom, 2 * kH - 8);
        EXPECT_EQ(test::Probe(large).PressedTextRect().left, 4);
        EXPECT_EQ(test::Probe(large).PressedTextRect().top, 4);
        ::DestroyWindow(small->hwnd());
        ::DestroyWindow(large->hwnd());
      }
    }
  }
}

// At 144 dpi a grid pixel is one or two pixels wide: the bevel lines near each edge keep
// their distance from that edge.
TEST(Drawing, SoftGradientAt150Percent) {
  Host host;
  chameleonButton* b = host.Add(1, 0, 0, 113, 38, "");
  b->SetDpi(144);
  const COLORREF line = 0x733C00, corner = 0x7B4D10;
  // 113 x 38 pixels are 75 x 25 on the grid. Counted from the top left, grid pixel 0 is
  // pixels 0-1, grid 1 is pixel 2, grid 2 starts at pixel 3.
  EXPECT_PIXEL(b, 3, 0, line);
  EXPECT_PIXEL(b, 3, 1, line);
  EXPECT_PIXEL(b, 0, 3, line);
  EXPECT_PIXEL(b, 1, 3, line);
  EXPECT_PIXEL(b, 2, 2, corner);
  // Counted from the far edges alike: the outline is the last two pixels, the corner
  // grid pixel the one inside them.
  EXPECT_PIXEL(b, 112, 10, line);
  EXPECT_PIXEL(b, 111, 10, line);
  EXPECT_PIXEL(b, 10, 37, line);
  EXPECT_PIXEL(b, 10, 36, line);
  EXPECT_PIXEL(b, 110, 35, corner);
  RECT focus = test::Probe(b).FocusArea();
  EXPECT_EQ(focus.left, 6);
  EXPECT_EQ(focus.right, 113 - 6);
}

}  // namespace
}  // namespace quillfence
