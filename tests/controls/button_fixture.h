// Shared pieces of the button tests: a real top-level host window that records the
// commands it receives, buttons created in it, and pixel checks that print what they saw.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controls/chameleonButton.h"
#include "support/trace.h"
#include "win/window.h"

namespace quillfence::test {

std::string Hex(COLORREF color);

// The button's internal state, read by the tests only.
struct ButtonProbe {
  const chameleonButton* button;

  std::uint8_t LastButton() const { return button->lastButton_; }
  std::uint8_t LastKey() const { return button->lastKey_; }
  bool HasFocus() const { return button->hasFocus_; }
  ButtonState LastState() const { return button->lastState_; }
  const std::string& LastCaption() const { return button->lastCaption_; }
  std::int32_t PixelWidth() const { return button->pixelWidth_; }
  std::int32_t PixelHeight() const { return button->pixelHeight_; }
  RECT PressedTextRect() const { return button->pressedTextRect_; }
  RECT FocusArea() const { return button->focusArea_; }
  HRGN WindowShape() const { return button->windowShape_; }
  const ButtonColors& colors() const { return button->colors_; }
  // The drawing surface: a 32-bit top-down DIB section of PixelWidth x PixelHeight.
  HDC surfaceDc() const { return button->surfaceDc_.get(); }
  // A pixel of the surface as a colour (0x00BBGGRR); CLR_INVALID outside it.
  COLORREF SurfacePixel(int x, int y) const { return button->SurfacePixel(x, y); }
};

inline ButtonProbe Probe(const chameleonButton* button) {
  return ButtonProbe{button};
}

class Host : public Window<Host> {
 public:
  static constexpr char kClassName[] = "ButtonTestHost";
  Host();
  // WM_COMMAND as "command <id> <code> <hwnd matches>".
  std::vector<std::string>& log() { return log_; }
  // Created with the program's own entry point.
  chameleonButton* Add(int id, int x, int y, int w, int h, const std::string& caption, int type = 3,
                       int scheme = 3, COLORREF back = 0xC0C0C0);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  std::vector<std::string> log_;
};

// Records every event of a button into a log, in order.
void RecordEvents(chameleonButton* button, std::vector<std::string>& log);

std::vector<COLORREF> Snapshot(const chameleonButton* button);

#define EXPECT_PIXEL(button, x, y, color)                                              \
  do {                                                                                 \
    COLORREF got_ = ::quillfence::test::Probe(button).SurfacePixel((x), (y));          \
    EXPECT_EQ(got_, static_cast<COLORREF>(color))                                      \
        << "pixel (" << (x) << ", " << (y) << ") is " << ::quillfence::test::Hex(got_) \
        << ", expected " << ::quillfence::test::Hex(color);                            \
  } while (0)

}  // namespace quillfence::test
