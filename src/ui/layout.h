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

// Creates the font at 96 dots per inch.
UniqueFont CreateFontFromSpec(const FontSpec& spec);

enum class ControlKind { kLabel, kButton, kCheckBox, kListBox, kFrame };

enum ControlFlags : unsigned {
  kLeft = 0,
  kCentered = 1u << 0,
  kHidden = 1u << 1,
  kWraps = 1u << 2,
  kRedText = 1u << 3,
  kEllipsis = 1u << 4,
};

struct ControlSpec {
  int id;
  const char* name;
  ControlKind kind;
  int left, top, width, height;  // twips
  const char* text;
  FontSpec font;
  unsigned flags = 0;
};

struct Line {
  int x1, y1, x2, y2;  // twips
};

// Creates the controls of a table as children of parent. Fonts are created once per
// distinct spec and kept in `fonts` for the life of the window.
void CreateControls(HWND parent, const std::vector<ControlSpec>& specs,
                    std::vector<UniqueFont>& fonts);

// The window rectangle, centred on the screen, of a window whose client area has the given
// size in twips. (The designed sizes are client sizes: taken as outer sizes they would cut
// off the bottom row of buttons.)
RECT CenteredWindowRect(int widthTwips, int heightTwips, DWORD style, DWORD exStyle);

std::string GetText(HWND window);

}  // namespace quillfence
