/*
 * Pins down the colour arithmetic: AdjustColor's per-channel shift with clamping, the fixed and
 * face-derived palettes of DeriveButtonColors, and how long a button that follows the desktop
 * keeps the colours it derived.
 */
#include "button_fixture.h"

namespace quillfence {
namespace {

TEST(AdjustColor, ShiftsAndClampsChannels) {
  struct Case {
    COLORREF color;
    std::int32_t delta;
    bool proportional;
    COLORREF expected;
  } cases[] = {
      /* 0 */ {0x808080, 47, false, 0xAFAFAF},
      /* 1 */ {0x000000, -32, false, 0x000000},
      /* 2 */ {0xC0C0C0, 48, true, 0xF0F0F0},
      /* 3 */ {0xC01010, 10, true, 0xCA1A1A},   // blue 192 moves by delta itself
      /* 4 */ {0x601010, 10, true, 0x651A1A},   // blue 96 by half of it
      /* 5 */ {0x601010, -11, true, 0x5B0505},  // -5.5 truncated toward zero
      /* 6 */ {0xF0F0F0, -1, true, 0xEFEFEF},   // -1.25 truncates to -1
      /* 7 */ {0xFFFFFF, 1, false, 0xFFFFFF},
      /* 8 */ {0x0080FF, 100, false, 0x64E4FF},
      /* 9 */ {0x123456, 0x7FFFFFFF, true, 0xFFFFFF},
      /* 10 */ {0x123456, -0x7FFFFFFF, false, 0x000000},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    COLORREF got = AdjustColor(cases[i].color, cases[i].delta, cases[i].proportional);
    EXPECT_EQ(got, cases[i].expected) << "got " << test::Hex(got);
  }
}

TEST(DeriveColors, CustomAndFixedSchemes) {
  // Scheme 2 builds on the given face: the expected light is each channel plus 31, clamped; shadow
  // is minus 0x40, dark shadow minus 0xC0, and the text colour passes through.
  ButtonColors custom = DeriveButtonColors(2, 0xE3DFE0, 0x123456);
  EXPECT_EQ(custom.FaceColor, 0xE3DFE0u);
  EXPECT_EQ(custom.LightColor, 0xFFFEFFu) << test::Hex(custom.LightColor);
  EXPECT_EQ(custom.HighlightColor, 0xFFFFFFu) << test::Hex(custom.HighlightColor);
  EXPECT_EQ(custom.ShadowColor, 0xA39FA0u) << test::Hex(custom.ShadowColor);
  EXPECT_EQ(custom.DarkShadowColor, 0x231F20u) << test::Hex(custom.DarkShadowColor);
  EXPECT_EQ(custom.TextColor, 0x123456u);

  // Scheme 3 ignores both arguments and gives the fixed grey palette.
  ButtonColors grey = DeriveButtonColors(3, 0xE3DFE0, 0x123456);
  EXPECT_EQ(grey.FaceColor, 0xC0C0C0u);
  EXPECT_EQ(grey.ShadowColor, 0x808080u);
  EXPECT_EQ(grey.LightColor, 0xDFDFDFu);
  EXPECT_EQ(grey.HighlightColor, 0xFFFFFFu);
  EXPECT_EQ(grey.DarkShadowColor, 0u);
  EXPECT_EQ(grey.TextColor, 0u);
}

// Scheme 1, and every scheme that is not 2 or 3, follows the desktop, read only when the
// colours are derived.
TEST(DeriveColors, DesktopColoursAreReadWhenDerived) {
  for (std::int32_t scheme : {1, 0, 4, -1}) {
    ButtonColors c = DeriveButtonColors(scheme, 0x123456, 0x654321);
    EXPECT_EQ(c.FaceColor, ::GetSysColor(COLOR_BTNFACE)) << "scheme " << scheme;
    EXPECT_EQ(c.ShadowColor, ::GetSysColor(COLOR_BTNSHADOW)) << "scheme " << scheme;
    EXPECT_EQ(c.LightColor, ::GetSysColor(COLOR_3DLIGHT)) << "scheme " << scheme;
    EXPECT_EQ(c.HighlightColor, ::GetSysColor(COLOR_BTNHIGHLIGHT)) << "scheme " << scheme;
    EXPECT_EQ(c.DarkShadowColor, ::GetSysColor(COLOR_3DDKSHADOW)) << "scheme " << scheme;
    EXPECT_EQ(c.TextColor, ::GetSysColor(COLOR_BTNTEXT)) << "scheme " << scheme;
  }

  test::Host host;
  // Scheme 1 follows the desktop, so the back colour 0xE3DFE0 does not reach the face.
  chameleonButton* button = host.Add(1, 10, 10, 60, 20, "", 3, 1, 0xE3DFE0);
  ASSERT_NE(button, nullptr);
  COLORREF oldFace = ::GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(test::Probe(button).colors().FaceColor, oldFace);

  int element = COLOR_BTNFACE;
  // Picks a value that differs from the current face, so that deriving again is visible.
  COLORREF newFace = oldFace == 0x405060 ? 0x605040 : 0x405060;
  ASSERT_TRUE(::SetSysColors(1, &element, &newFace));
  EXPECT_EQ(test::Probe(button).colors().FaceColor, oldFace) << "derived again too early";
  button->SetColorScheme(1);
  // Read before the desktop colour is put back, since SetSysColors changes it system-wide.
  COLORREF derived = test::Probe(button).colors().FaceColor;
  ::SetSysColors(1, &element, &oldFace);
  EXPECT_EQ(derived, newFace) << test::Hex(derived);
}

}  // namespace
}  // namespace quillfence
