// Windows are laid out from tables in twips, as they were designed; this turns such a
// table into child controls and fonts.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "win/unique.h"
#include "win/window.h"

namespace quillfence {

struct FontSpec {
  const char* face = nullptr;  // nullptr: the window's default font
  int hundredthsOfPoint = 0;   // 825 for 8.25 points
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

inline constexpr FontSpec kArial825{"Arial", 825};
inline constexpr FontSpec kArial9{"Arial", 900};
inline constexpr FontSpec kArial9Bold{"Arial", 900, true};
inline constexpr FontSpec kArial9Underline{"Arial", 900, false, false, true};
inline constexpr FontSpec kArial825Italic{"Arial", 825, false, true};
inline constexpr FontSpec kArial18Bold{"Arial", 1800, true};
inline constexpr FontSpec kSansSerif825{"MS Sans Serif", 825};
inline constexpr FontSpec kSansSerif825Bold{"MS Sans Serif", 825, true};

// The grey of the header texts and the rule under the main window's header.
inline constexpr COLORREF kGrey = 0x00808080;

// Creates the font for a window shown at `dpi` dots per inch.
UniqueFont CreateFontFromSpec(const FontSpec& spec, UINT dpi = 96);

// The DPI a window is shown at: 96 at 100 %, 144 at 150 %, 192 at 200 %.
UINT WindowDpi(HWND window);

enum class ControlKind { kLabel, kButton, kCheckBox, kListBox, kFrame };

enum ControlFlags : unsigned {
  kLeft = 0,
  kCentered = 1u << 0,
  kHidden = 1u << 1,
  kWraps = 1u << 2,
  kRedText = 1u << 3,
  kEllipsis = 1u << 4,
};

// A control that Tab does not reach.
inline constexpr int kNoTab = -1;

struct ControlSpec {
  int id;
  const char* name;
  ControlKind kind;
  int left, top, width, height;  // twips
  const char* text;
  FontSpec font;
  unsigned flags = 0;
  // The control's place in the Tab order, from 0; the window opens with the focus on 0.
  int tabIndex = kNoTab;
};

struct Line {
  int x1, y1, x2, y2;  // twips
};

// The controls of one window, made from its table and kept at the window's DPI, with the
// keyboard focus the window gives back whenever it is activated again.
class WindowLayout {
 public:
  // Sizes and centres `window` so that its client area is the designed size at the
  // window's DPI (the designed sizes are client sizes: taken as outer sizes they would
  // cut off the bottom row of buttons), then creates the controls of `specs` (which must
  // outlive the window). Tab stops are ordered by their tab index.
  void Create(HWND window, const std::vector<ControlSpec>& specs, int clientWidthTwips,
              int clientHeightTwips);

  UINT dpi() const { return dpi_; }
  // A designed length in twips, or in pixels at 96 dpi, at the window's DPI.
  int Px(int twips) const { return TwipsToPixels(twips, dpi_); }
  int Scale(int pixelsAt96) const { return ::MulDiv(pixelsAt96, static_cast<int>(dpi_), 96); }

  // The control with tab index 0, or null.
  HWND FirstTabStop() const;

  // The keyboard and DPI messages every window of ours treats alike: activation gives the
  // focus back to the control that last had it (the first tab stop when the window opens),
  // and WM_DPICHANGED lays the window out again. True when the message was handled.
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // Lays the window out again at `dpi`: fonts, control positions and sizes, and the
  // window's size, keeping its top left corner at (left, top) in screen pixels.
  void Rescale(UINT dpi, int left, int top);

 private:
  HFONT FontFor(const FontSpec& spec);
  void PlaceControls();
  // Sizes the window for the client area at the current DPI, its corner at (left, top).
  void PlaceWindow(int left, int top);
  void ApplyTabOrder();

  HWND window_ = nullptr;
  const std::vector<ControlSpec>* specs_ = nullptr;
  int clientWidthTwips_ = 0;
  int clientHeightTwips_ = 0;
  UINT dpi_ = 96;
  std::vector<FontSpec> fontSpecs_;
  std::vector<UniqueFont> fonts_;
  HWND lastFocus_ = nullptr;
};

std::string GetText(HWND window);

}  // namespace quillfence
