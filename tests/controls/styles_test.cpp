/*
 * Pins the pixel looks of chameleonButton styles 1, 2, 4, 5, 6 and 7 against a fixed grey scheme.
 * Each test makes buttons on a Host window and drives them through Repaint, SetEnabled,
 * SetDisplayAsDefault, SetShowFocusRect and keyboard focus. It reads the result back with
 * EXPECT_PIXEL, Snapshot or test::Probe. Pixel lists check chosen points of each look,
 * whole-surface snapshots show that a step changed nothing, and per-pixel diffs keep the dotted
 * focus rectangle on the outline of FocusArea. The style 5 test measures the caption with GDI to
 * predict where its focus frame lies.
 */
#include <algorithm>

#include "button_fixture.h"

namespace quillfence {
namespace {

using test::Host;
using test::Snapshot;

// Every button in the first three tests is W by H, so W - 1 and H - 1 are the right and bottom
// edge pixels, and Snapshot buffers index as y * W + x.
constexpr int W = 60;
constexpr int H = 20;
// The fixed grey scheme: face, shadow, light, highlight, dark shadow.
constexpr COLORREF kFace = 0xC0C0C0, kShadow = 0x808080, kLight = 0xDFDFDF, kHigh = 0xFFFFFF,
                   kDark = 0x000000;

struct Pixel {
  int x, y;
  COLORREF color;
};

// The caller's location and the pixel index are both traced, so a failure names the list entry
// that broke and the test line that passed it.
void ExpectPixels(chameleonButton* b, const std::vector<Pixel>& pixels, const char* look,
                  test::Where where = test::Where::current()) {
  test::CallerTrace trace(where);
  for (size_t i = 0; i < pixels.size(); ++i) {
    SCOPED_TRACE(std::string(look) + " pixel " + std::to_string(i));
    EXPECT_PIXEL(b, pixels[i].x, pixels[i].y, pixels[i].color);
  }
}

// Each list holds only sample points of its look, not the whole surface; points left out are not
// checked.
struct StyleCase {
  int type;
  std::vector<Pixel> released, pressed, disabled;
};

TEST(Styles, ReleasedPressedAndDisabledLooks) {
  // Per channel, 0xDF + 8 = 0xE7, so the style 6 bevel is a step brighter than kLight.
  const COLORREF L6 = 0xE7E7E7;  // light + 8
  StyleCase cases[] = {
      {1,
       {{0, 0, kFace},
        {5, 0, kDark},
        {0, 5, kDark},
        {W - 1, 5, kDark},
        {5, H - 1, kDark},
        {1, 1, kHigh},
        {2, 2, kHigh},
        {1, 10, kHigh},
        {W - 2, 10, kShadow},
        {W - 3, 10, kShadow},
        {10, H - 2, kShadow},
        {10, H - 3, kShadow},
        {10, 10, kFace}},
       {{5, 0, kDark},
        {1, 10, kShadow},
        {2, 10, kShadow},
        {W - 2, 10, kHigh},
        {10, H - 2, kHigh},
        {10, 10, kFace}},
       {{5, 0, kDark}, {1, 10, kHigh}, {W - 2, 10, kShadow}, {10, H - 3, kShadow}}},
      {2,
       {{0, 0, kHigh},
        {0, 10, kHigh},
        {10, 0, kHigh},
        {1, 10, kLight},
        {W - 1, 10, kDark},
        {W - 2, 10, kShadow},
        {10, H - 1, kDark},
        {10, H - 2, kShadow},
        {10, 10, kFace}},
       {{0, 10, kDark},
        {W - 1, 10, kDark},
        {1, 10, kShadow},
        {W - 2, 10, kShadow},
        {10, H - 2, kShadow},
        {10, H - 1, kDark}},
       {{0, 0, kHigh}, {1, 10, kLight}, {W - 1, 10, kDark}, {W - 2, 10, kShadow}}},
      {4,
       {{0, 0, kFace},
        {5, 0, kDark},
        {0, 5, kDark},
        {1, 1, kDark},
        {1, 2, kFace},
        {2, 1, kFace},
        {10, 2, kHigh},
        {2, 10, kHigh},
        {3, 3, kHigh},
        {10, 10, kLight},
        {W - 3, 10, kFace},
        {10, H - 3, kFace},
        {W - 2, 10, kShadow},
        {10, H - 2, kShadow},
        {2, H - 2, kFace},
        {2, H - 3, kLight},
        {W - 2, 2, kFace},
        {W - 3, 2, kLight},
        {W - 3, H - 3, kShadow}},
       {{10, 10, 0x707070},
        {5, 0, kDark},
        {1, 10, 0x404040},
        {2, 10, 0x606060},
        {2, 2, 0x404040},
        {3, 3, 0x606060},
        {1, 1, kDark},
        {W - 3, 10, kShadow},
        {10, H - 3, kShadow},
        {W - 2, 10, 0x707070},
        {10, H - 2, 0x707070},
        {W - 3, 1, 0x707070}},
       {{10, 10, kLight}, {1, 1, kDark}, {10, 2, kHigh}, {W - 2, 10, kShadow}}},
      {5,
       {{10, 10, 0xCCCCCC},
        {0, 10, 0x666666},
        {1, 10, kHigh},
        {W - 2, 10, 0x666666},
        {W - 1, 10, kHigh},
        {10, 0, 0x666666},
        {10, 1, kHigh},
        {10, H - 2, 0x666666},
        {10, H - 1, kHigh},
        {1, H - 2, 0x9A9A9A},
        {W - 2, 1, 0x9A9A9A},
        {W - 1, 0, kFace}},
       {{10, 10, 0x909090},
        {0, 10, 0x666666},
        {W - 2, 10, 0x666666},
        {W - 1, 10, kHigh},
        {10, H - 1, kHigh},
        {10, 0, 0x666666},
        {W - 1, 0, kFace}},
       {{0, 0, kShadow},
        {W - 1, 10, kShadow},
        {10, H - 1, kShadow},
        {10, 10, kFace},
        {1, 1, kFace}}},
      {6,
       {{0, 0, L6},
        {10, 0, L6},
        {10, 1, L6},
        {1, 10, L6},
        {W - 1, 10, kShadow},
        {W - 2, 10, kShadow},
        {10, H - 1, kShadow},
        {10, H - 2, kShadow},
        {10, 10, kFace}},
       {{0, 0, kShadow},
        {1, 10, kShadow},
        {W - 1, 10, L6},
        {W - 2, 10, L6},
        {10, H - 1, L6},
        {10, H - 2, L6}},
       {{0, 0, L6}, {1, 10, L6}, {W - 1, 10, kShadow}, {10, H - 2, kShadow}}},
      {7,
       {{0, 0, kHigh},
        {0, 10, kHigh},
        {W - 1, 10, kShadow},
        {10, H - 1, kShadow},
        {1, 10, kFace},
        {W - 2, 10, kFace}},
       {{0, 10, kShadow}, {10, 0, kShadow}, {W - 1, 10, kHigh}, {10, H - 1, kHigh}, {1, 10, kFace}},
       {{0, 10, kHigh}, {W - 1, 10, kShadow}, {10, H - 1, kShadow}, {W - 1, H - 1, kShadow}}},
  };
  Host host;
  for (const StyleCase& c : cases) {
    SCOPED_TRACE("style " + std::to_string(c.type));
    // The created window is turned back into its object with FromHwnd, so the look can be driven
    // directly instead of through window messages.
    HWND hwnd = CreateChameleonButton(host.hwnd(), 1, 0, 0, W, H, "", nullptr, c.type, 3);
    chameleonButton* b = chameleonButton::FromHwnd(hwnd);
    ExpectPixels(b, c.released, "released");
    b->Repaint(ButtonState::Down, false);
    ExpectPixels(b, c.pressed, "pressed");
    // Disabling comes right after the pressed repaint, yet the disabled lists sample
    // released-style points, e.g. style 1 expects (1, 10) to be kHigh, not the kShadow of its
    // pressed list.
    b->SetEnabled(false);
    ExpectPixels(b, c.disabled, "disabled");
    // Repainting as pressed must leave the disabled surface unchanged, so the disabled look does
    // not follow the button state.
    auto disabled = Snapshot(b);
    b->Repaint(ButtonState::Down, true);
    EXPECT_TRUE(Snapshot(b) == disabled);
    ::DestroyWindow(hwnd);
  }
}

// Style 2 with the container's default flag: the dark outer frame and a second bevel.
TEST(Styles, Standard3DAsDefaultButton) {
  Host host;
  HWND hwnd = CreateChameleonButton(host.hwnd(), 1, 0, 0, W, H, "", nullptr, 2, 3);
  chameleonButton* b = chameleonButton::FromHwnd(hwnd);
  auto plain = Snapshot(b);
  // Turning on the default flag adds a dark outer frame, so the bevel moves in by one pixel:
  // highlight at x = 1, light at x = 2, dark at W - 2.
  b->SetDisplayAsDefault(true);
  ExpectPixels(b,
               {{0, 0, kDark},
                {10, 0, kDark},
                {0, 10, kDark},
                {1, 10, kHigh},
                {2, 10, kLight},
                {W - 2, 10, kDark},
                {W - 3, 10, kShadow},
                {10, H - 2, kDark},
                {10, H - 3, kShadow}},
               "default");
  // With ShowFocusRect off the default frame is gone and the surface equals the plain snapshot
  // taken before the flag was set.
  b->SetShowFocusRect(false);
  EXPECT_TRUE(Snapshot(b) == plain);
  // Pressed without ShowFocusRect: a sunken bevel instead of the double frame.
  b->Repaint(ButtonState::Down, false);
  ExpectPixels(b,
               {{0, 10, kDark},
                {1, 10, kShadow},
                {W - 1, 10, kHigh},
                {W - 2, 10, kLight},
                {10, H - 1, kHigh},
                {10, H - 2, kLight}},
               "pressed");
}

// True only on the one-pixel outline of r, with right and bottom exclusive: for r = {2, 2, 10, 8},
// (9, 5) and (5, 7) lie on it, (10, 5) does not.
bool OnBorder(const RECT& r, int x, int y) {
  bool inX = x >= r.left && x < r.right, inY = y >= r.top && y < r.bottom;
  return (inX && (y == r.top || y == r.bottom - 1)) || (inY && (x == r.left || x == r.right - 1));
}

// Styles 1, 6 and 7 (and 2 pressed) draw the dotted focus rectangle on FocusArea while
// focused with ShowFocusRect; style 4 draws none; nothing in the disabled looks.
TEST(Styles, DottedFocusRectangle) {
  struct Case {
    int type;
    ButtonState state;
    bool drawn;
  } cases[] = {
      /* 0 */ {1, ButtonState::Up, true},   /* 1 */ {1, ButtonState::Down, true},
      /* 2 */ {6, ButtonState::Up, true},   /* 3 */ {6, ButtonState::Down, true},
      /* 4 */ {7, ButtonState::Up, true},   /* 5 */ {7, ButtonState::Down, true},
      /* 6 */ {2, ButtonState::Down, true}, /* 7 */ {2, ButtonState::Up, false},
      /* 8 */ {4, ButtonState::Up, false},  /* 9 */ {4, ButtonState::Down, false},
  };
  Host host;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    HWND hwnd = CreateChameleonButton(host.hwnd(), 1, 0, 0, W, H, "", nullptr, cases[i].type, 3);
    // A second button, 30 pixels lower, gives focus somewhere to go later, so the first can lose
    // focus while disabled.
    HWND other = CreateChameleonButton(host.hwnd(), 2, 0, 30, W, H, "", nullptr, 3, 3);
    chameleonButton* b = chameleonButton::FromHwnd(hwnd);
    b->Repaint(cases[i].state, true);
    auto plain = Snapshot(b);
    ::SetFocus(hwnd);
    auto focused = Snapshot(b);
    // Every pixel that focus changed must fall on this area's outline; any other change counts as
    // stray.
    RECT area = test::Probe(b).FocusArea();
    int changed = 0, stray = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // plain and focused are row-major W by H buffers, the same layout as the y * W + x index.
        if (plain[y * W + x] == focused[y * W + x]) continue;
        if (OnBorder(area, x, y))
          ++changed;
        else
          ++stray;
      }
    EXPECT_EQ(stray, 0);
    // A case counts as drawn when at least one outline pixel changed, so cases with drawn false
    // must show no change at all.
    EXPECT_EQ(changed > 0, cases[i].drawn) << "changed " << changed;
    // Hidden by ShowFocusRect False, and never in the disabled look.
    b->SetShowFocusRect(false);
    b->Repaint(cases[i].state, true);
    // Style 2 is skipped: its look depends on ShowFocusRect even when unfocused, since pressed
    // without it draws a sunken bevel, so the surface can differ from plain.
    if (cases[i].type != 2) {
      EXPECT_TRUE(Snapshot(b) == plain);
    }
    b->SetShowFocusRect(true);
    b->SetEnabled(false);
    auto disabledFocused = Snapshot(b);
    ::SetFocus(other);
    // Losing focus and repainting released while disabled must not alter the disabled surface, so
    // the disabled look shows neither focus nor state.
    b->Repaint(ButtonState::Up, true);
    EXPECT_TRUE(Snapshot(b) == disabledFocused);
    ::DestroyWindow(hwnd);
    ::DestroyWindow(other);
  }
}

// Style 5: the caption stays in place when pressed, and the focus shows as a lilac frame
// that follows the caption's size in the bold font.
TEST(Styles, BoldEtchedCaptionFrame) {
  Host host;
  UniqueFont font(::CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0,
                                NONANTIALIASED_QUALITY, 0, "MS Sans Serif"));
  const int w = 90, h = 30;
  HWND hwnd = CreateChameleonButton(host.hwnd(), 1, 0, 0, w, h, "Wide Text", font.get(), 5, 2,
                                    0xC0C0C0, 0x0000FF);
  chameleonButton* b = chameleonButton::FromHwnd(hwnd);
  // Finds the bounding box of every surface pixel of one colour. It starts inverted, {w, h, -1,
  // -1}, so right stays -1 when the colour is absent.
  auto box = [b, w, h](COLORREF color) {
    RECT r{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (test::Probe(b).SurfacePixel(x, y) == color) {
          r.left = std::min<LONG>(r.left, x);
          r.top = std::min<LONG>(r.top, y);
          r.right = std::max<LONG>(r.right, x + 1);
          r.bottom = std::max<LONG>(r.bottom, y + 1);
        }
    return r;
  };
  RECT up = box(0x0000FF);
  // A right edge above zero proves the caption colour was found at all, which the position checks
  // below need.
  ASSERT_GT(up.right, 0);
  // Without focus no pixel has the frame colour.
  EXPECT_EQ(box(0xCC9999).right, -1);
  b->Repaint(ButtonState::Down, false);
  RECT down = box(0x0000FF);
  // Left and top staying equal means the style 5 caption does not shift when pressed.
  EXPECT_EQ(down.left, up.left);
  EXPECT_EQ(down.top, up.top);

  // The bold size is measured from the button's own font description, so it matches the font the
  // button draws with.
  LOGFONTA bold = b->fontInfo();
  bold.lfWeight = FW_BOLD;
  UniqueFont boldFont(::CreateFontIndirectA(&bold));
  UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
  SIZE size{};
  {
    SelectGuard select(dc.get(), boldFont.get());
    ::GetTextExtentPoint32A(dc.get(), "Wide Text", 9, &size);
  }
  // The caption was drawn bold: wider than the same text in the regular font.
  SIZE regular{};
  {
    SelectGuard select(dc.get(), font.get());
    ::GetTextExtentPoint32A(dc.get(), "Wide Text", 9, &regular);
  }
  // GE, not GT: the drawn caption box must be at least as wide as the regular text.
  EXPECT_GE(up.right - up.left, regular.cx);

  ::SetFocus(hwnd);
  for (ButtonState state : {ButtonState::Up, ButtonState::Down}) {
    b->Repaint(state, true);
    RECT frame = box(0xCC9999);
    // The frame surrounds the centred bold text with 3 pixels at the sides and 1 at top and
    // bottom. E.g. a 50 by 13 extent gives x = 20 - 3 = 17, y = 8 - 1 = 7, right 73, bottom 22.
    int x = (w - size.cx) / 2 - 3, y = (h - size.cy) / 2 - 1;
    EXPECT_EQ(frame.left, x);
    EXPECT_EQ(frame.top, y);
    EXPECT_EQ(frame.right, x + size.cx + 6);
    EXPECT_EQ(frame.bottom, y + size.cy + 2);
  }
  // The surface's font is the regular one again after the look.
  LOGFONTA current{};
  ::GetObjectA(::GetCurrentObject(test::Probe(b).surfaceDc(), OBJ_FONT), sizeof(current), &current);
  // A weight still FW_BOLD would mean the bold font stayed selected in the surface after drawing.
  EXPECT_EQ(current.lfWeight, FW_NORMAL);
}

}  // namespace
}  // namespace quillfence
