// The program's push button: a child window that draws its own face, border and caption
// on a persistent memory surface and behaves like a button for mouse and keyboard.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "controls/button_colors.h"
#include "controls/button_shape.h"
#include "controls/property_bag.h"
#include "win/unique.h"
#include "win/window.h"

namespace quillfence {

enum class ButtonState : std::uint8_t { Up = 0, Down = 2 };

// The eight events: the click, three of the mouse, three of the keys, and a property's
// change. Mouse and key arguments are passed by reference: what a handler does to a key
// code is seen by the control's own handling that follows.
struct chameleonButtonEvents {
  std::function<void()> Click;
  std::function<void(std::int16_t& button, std::int16_t& shift, float& x, float& y)> MouseDown;
  std::function<void(std::int16_t& button, std::int16_t& shift, float& x, float& y)> MouseMove;
  std::function<void(std::int16_t& button, std::int16_t& shift, float& x, float& y)> MouseUp;
  std::function<void(std::int16_t& keyAscii)> KeyPress;
  std::function<void(std::int16_t& keyCode, std::int16_t& shift)> KeyDown;
  std::function<void(std::int16_t& keyCode, std::int16_t& shift)> KeyUp;
  // A property was written; names its stored key ("BCOL", "TX", ...).
  std::function<void(const std::string& key)> PropertyChanged;
};

namespace test {
struct ButtonProbe;
}

class chameleonButton : public Window<chameleonButton> {
 public:
  static constexpr const char* kClassName = "QuillfenceChameleonButton";

  // Creates the control window; the window owns the object (freed when it is destroyed).
  // `stored` is the property set loaded at creation; without one the creation defaults
  // are used.
  static HWND Create(HWND parent, int id, int x, int y, int width, int height,
                     const PropertyBag* stored, DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP);

  static HBRUSH ClassBackground() { return nullptr; }

  chameleonButtonEvents events;

  // Properties.
  COLORREF BackColor() const { return backColor_; }
  void SetBackColor(COLORREF color);
  COLORREF ForeColor() const { return foreColor_; }
  void SetForeColor(COLORREF color);
  std::int32_t ButtonType() const { return buttonType_; }
  void SetButtonType(std::int32_t type);
  const std::string& Caption() const { return caption_; }

  // The DPI the button is drawn for: its bevels, corners and insets are designed in
  // pixels at 96 dpi and grow with it. The window's own DPI unless told otherwise (a
  // window laid out again for a new DPI tells its buttons before resizing them).
  UINT Dpi() const { return dpi_; }
  void SetDpi(UINT dpi);
  void SetCaption(const std::string& caption);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // The control keeps its own copy; the font passed in stays the caller's.
  HFONT Font() const { return font_.get(); }
  const LOGFONTA& fontInfo() const { return fontInfo_; }
  void SetFont(HFONT font);
  void SetFont(const LOGFONTA& font);
  std::int32_t ColorScheme() const { return colorScheme_; }
  void SetColorScheme(std::int32_t scheme);
  bool ShowFocusRect() const { return showFocusRect_; }
  void SetShowFocusRect(bool show);

  // Persistence.
  void InitProperties();
  void ReadProperties(const PropertyBag& bag);
  void WriteProperties(PropertyBag& bag) const;

  // Draws the look of `state` on the surface; unless forced, only when the state or the
  // caption changed since the last drawing.
  void Repaint(ButtonState state, bool force);

  // The container's display-as-default flag; a change is an ambient change.
  bool displayAsDefault() const { return displayAsDefault_; }
  void SetDisplayAsDefault(bool isDefault);

  // The access key in lower case, or empty when the caption has none.
  const std::string& accessKey() const { return accessKey_; }

  // Drawn pressed (by the mouse or Space) at this moment.
  bool Pressed() const { return lastState_ == ButtonState::Down; }

 private:
  friend class Window<chameleonButton>;
  // The tests read the internal state through this probe.
  friend struct test::ButtonProbe;

  chameleonButton();

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnCreate();
  void OnPaint();
  void OnPrintClient(HDC dc);
  void OnMouseDown(std::int16_t button, WPARAM wParam, LPARAM lParam);
  void OnLeftDoubleClick();
  void OnMouseUp(std::int16_t button, WPARAM wParam, LPARAM lParam);
  void OnCaptureChanged(HWND gaining);
  void OnChar(WPARAM wParam);
  LRESULT OnSysChar(WPARAM wParam, LPARAM lParam);
  LRESULT OnGetText(WPARAM size, LPARAM buffer) const;

  void CreateSurface();
  void ResizeSurface(int width, int height);
  // Makes the font described by fontInfo_ the control's font, selected on the surface; the
  // old font stays when the new one cannot be made.
  void ReplaceFont();
  void Resize(int width, int height);
  void PropertyChanged(const char* key);
  void UpdateAccessKey();
  void DeriveColors();
  void ShapeRegion();
  void AmbientChanged(const std::string& name);
  // A pixel of the surface as a colour (0x00BBGGRR); CLR_INVALID outside it.
  COLORREF SurfacePixel(int x, int y) const;

  // Input handling.
  void MousePress(std::int16_t button, std::int16_t shift, float x, float y);
  void MouseMoveTo(std::int16_t button, std::int16_t shift, float x, float y);
  void MouseRelease(std::int16_t button, std::int16_t shift, float x, float y);
  void ClickHandling();
  void KeyDownHandling(std::int16_t keyCode, std::int16_t shift);
  void KeyUpHandling(std::int16_t keyCode, std::int16_t shift);
  void FocusChanged(bool hasFocus);
  void ShowSurfaceNow();
  bool Alive() const { return hwnd() != nullptr; }

  // Drawing (button_draw.cpp).
  void DrawStyle(ButtonState state);
  void PaintRect(int x, int y, int w, int h, COLORREF color, bool frame);
  void PaintLine(int x1, int y1, int x2, int y2, COLORREF color);
  void PaintPixel(int x, int y, COLORREF color);
  // A frame of whole pixels, `thickness` wide, inside the rectangle.
  void PaintFramePixels(int x, int y, int w, int h, int thickness, COLORREF color);
  void PaintFocus();
  // The drawing is designed on a grid of pixels at 96 dpi: the size of the button on that
  // grid, a length on it in pixels, and where a grid line falls on the surface (lines near
  // the right or bottom edge keep their distance from that edge).
  DpiGrid Grid() const;
  int GridWidth() const;
  int GridHeight() const;
  int Scale(int pixelsAt96) const { return Grid().Scale(pixelsAt96); }
  int GridToX(int x) const;
  int GridToY(int y) const;
  void PaintCaption(const RECT& rect);
  void SetCaptionColor(COLORREF color);
  void DrawThickBevel(ButtonState state);
  void DrawStandard3D(ButtonState state);
  void DrawSoftGradient(ButtonState state);
  void DrawRoundedBevel(ButtonState state);
  void DrawBoldEtched(ButtonState state);
  void DrawLightFlat(ButtonState state);
  void DrawThinEdge(ButtonState state);

  // Properties.
  COLORREF backColor_ = 0;
  COLORREF foreColor_ = 0;
  std::int32_t buttonType_ = 0;
  std::string caption_;
  bool enabled_ = false;
  LOGFONTA fontInfo_{};
  UniqueFont font_;
  std::int32_t colorScheme_ = 0;
  bool showFocusRect_ = false;

  // Internal state.
  std::uint8_t lastButton_ = 1;
  std::uint8_t lastKey_ = 0;
  bool hasFocus_ = false;
  ButtonState lastState_ = ButtonState::Up;
  std::string lastCaption_;
  std::int32_t pixelWidth_ = 0;
  std::int32_t pixelHeight_ = 0;
  UINT dpi_ = 96;
  RECT fullRect_{0, 0, 0, 0};
  RECT pressedTextRect_{2, 2, 0, 0};
  RECT focusArea_{0, 0, 0, 0};
  HRGN windowShape_ = nullptr;
  ButtonColors colors_{};
  std::string accessKey_;
  bool displayAsDefault_ = false;

  // Mouse buttons pressed on the control and not yet released (MK_ bits); a release over
  // the control of an armed button is the click notification.
  UINT armedButtons_ = 0;
  // The left release that ends a double click brings no click notification.
  bool inDoubleClick_ = false;

  // The surface: a memory DC with its bitmap and the font selected. The selections are
  // declared last so that the originals go back in before the bitmap, font or DC is freed.
  UniqueMemoryDc surfaceDc_;
  UniqueBitmap surfaceBitmap_;
  std::uint32_t* surfaceBits_ = nullptr;
  int surfaceWidth_ = 0;
  int surfaceHeight_ = 0;
  SelectGuard bitmapSelection_;
  SelectGuard fontSelection_;

  const PropertyBag* pendingLoad_ = nullptr;
};

// The buttons of the program's windows: a visible tab-stop child loaded with the given
// design-time settings. Its Click also sends WM_COMMAND(MAKEWPARAM(id, BN_CLICKED), hwnd)
// to the parent, so that it stands in for a standard push button.
HWND CreateChameleonButton(HWND parent, int id, int x, int y, int width, int height /*pixels*/,
                           const std::string& caption, HFONT font, int buttonType = 3,
                           int colorScheme = 1, COLORREF backColor = 0xE3DFE0,
                           COLORREF foreColor = 0, bool showFocusRect = true);

// Runs the click handling of the first visible, enabled button under `container` whose
// access key is `key` (either case). False when there is none.
bool ChameleonButtonAccessKey(HWND container, char key);

}  // namespace quillfence
