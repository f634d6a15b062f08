/*
 * An owner-drawn push button window that keeps its properties as fields. Each change re-derives
 * what it affects and repaints an offscreen 32-bit DIB surface, which WM_PAINT and WM_PRINTCLIENT
 * only copy to the screen. Create stores a property bag that OnCreate reads once the surface
 * exists; without a bag it falls back to defaults. Mouse and keyboard messages become pressed or
 * released repaints and client events. A click fires only when an armed button is released over
 * the control, and it is reported as the Click event and as BN_CLICKED to the parent. Access keys
 * are found by scanning the root window's descendants for a matching button and sending it
 * BM_CLICK.
 */
#include "controls/chameleonButton.h"

#include "controls/button_accessible.h"

#include <windowsx.h>

#include "win/bool16.h"
#include "win/fatal.h"
#include "win/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

namespace quillfence {
namespace {

// The font a fresh drawing surface starts with.
LOGFONTA SurfaceDefaultFont() {
  LOGFONTA info{};
  UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
  HGDIOBJ current = dc ? ::GetCurrentObject(dc.get(), OBJ_FONT) : nullptr;
  // Falls back to the stock system font when no DC could be made or it has no font selected.
  if (!current) current = ::GetStockObject(SYSTEM_FONT);
  ::GetObjectA(current, sizeof(info), &info);
  return info;
}

// Bits are 1 for Shift, 2 for Ctrl and 4 for Alt; GetKeyState is negative while a key is down.
// Ctrl+Alt gives 6.
std::int16_t KeyShift() {
  std::int16_t shift = 0;
  if (::GetKeyState(VK_SHIFT) < 0) shift |= 1;
  if (::GetKeyState(VK_CONTROL) < 0) shift |= 2;
  if (::GetKeyState(VK_MENU) < 0) shift |= 4;
  return shift;
}

std::int16_t MouseShift(WPARAM wParam) {
  std::int16_t shift = 0;
  if (wParam & MK_SHIFT) shift |= 1;
  if (wParam & MK_CONTROL) shift |= 2;
  // A mouse message carries Shift and Ctrl in wParam but not Alt, so Alt is read from the key
  // state.
  if (::GetKeyState(VK_MENU) < 0) shift |= 4;
  return shift;
}

std::int16_t MouseButtons(WPARAM wParam) {
  std::int16_t button = 0;
  if (wParam & MK_LBUTTON) button |= 1;
  if (wParam & MK_RBUTTON) button |= 2;
  if (wParam & MK_MBUTTON) button |= 4;
  return button;
}

constexpr UINT kAnyButton = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;

// The button of a mouse message: 1 left, 2 right, 4 middle.
std::int16_t MouseButtonOf(UINT message) {
  switch (message) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
      return 2;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      return 4;
  }
  return 1;
}

// The inverse of MouseButtonOf: any value other than 1 or 2 maps to the middle button.
UINT MouseButtonBit(std::int16_t button) {
  return button == 1 ? MK_LBUTTON : button == 2 ? MK_RBUTTON : MK_MBUTTON;
}

float MouseX(LPARAM lParam) {
  return static_cast<float>(GET_X_LPARAM(lParam));
}

float MouseY(LPARAM lParam) {
  return static_cast<float>(GET_Y_LPARAM(lParam));
}

}  // namespace

chameleonButton::chameleonButton() {
  // Initialisation: the colour scheme is still 0 here, so these are the desktop's colours.
  lastButton_ = 1;
  pressedTextRect_.left = 2;
  pressedTextRect_.top = 2;
  DeriveColors();
}

HWND chameleonButton::Create(HWND parent, int id, int x, int y, int width, int height,
                             const PropertyBag* stored, DWORD style) {
  std::unique_ptr<chameleonButton> button(new chameleonButton());
  // Set before the window exists because WM_CREATE arrives inside CreateOwned and OnCreate reads
  // it there. It is cleared afterwards because the bag from CreateChameleonButton is a local that
  // ends with that call.
  button->pendingLoad_ = stored;
  // The "TX" caption becomes the window title, so the window text matches from creation on.
  std::string title = stored ? stored->ReadText("TX", "") : std::string();
  chameleonButton* created =
      CreateOwned(std::move(button), 0, title.c_str(), style, x, y, width, height, parent,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)));
  if (!created) return nullptr;
  created->pendingLoad_ = nullptr;
  return created->hwnd();
}

void chameleonButton::CreateSurface() {
  // A memory DC in transparent mode, so captions draw no background boxes. The 1x1 bitmap means a
  // bitmap is selected before the first real size.
  surfaceDc_.reset(::CreateCompatibleDC(nullptr));
  ::SetBkMode(surfaceDc_.get(), TRANSPARENT);
  ResizeSurface(1, 1);
}

void chameleonButton::ResizeSurface(int width, int height) {
  // A DIB needs at least one pixel, so a zero size, as before the first WM_SIZE, becomes 1.
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (surfaceBitmap_ && width == surfaceWidth_ && height == surfaceHeight_) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height makes the bitmap top-down, so row y starts at surfaceBits_[y * width], as
  // SurfacePixel expects.
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueBitmap bitmap(
      ::CreateDIBSection(surfaceDc_.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  // On failure the previous bitmap and size stay in place.
  if (!bitmap) throw Error(7, "chameleonButton", "Out of memory");
  bitmapSelection_.Select(surfaceDc_.get(), bitmap.get());
  surfaceBitmap_ = std::move(bitmap);
  surfaceBits_ = static_cast<std::uint32_t*>(bits);
  surfaceWidth_ = width;
  surfaceHeight_ = height;
}

void chameleonButton::ReplaceFont() {
  UniqueFont created(::CreateFontIndirectA(&fontInfo_));
  // If the font cannot be created, the current font and its selection are kept.
  if (!created) return;
  // The old font may be selected on the surface: the original goes back in first.
  fontSelection_.Restore();
  font_ = std::move(created);
  if (surfaceDc_) fontSelection_.Select(surfaceDc_.get(), font_.get());
}

COLORREF chameleonButton::SurfacePixel(int x, int y) const {
  if (!surfaceBits_ || x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_ ||
      x >= surfaceWidth_ || y >= surfaceHeight_)
    return CLR_INVALID;
  // In a 32-bit DIB the value holds red in bits 16..23 and blue in the low byte. RGB reorders
  // these into a COLORREF.
  std::uint32_t v = surfaceBits_[static_cast<size_t>(y) * surfaceWidth_ + x];
  return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// ---- Properties -----------------------------------------------------------------------

void chameleonButton::PropertyChanged(const char* key) {
  // The key passed to the listener is the same key the property uses in ReadProperties and
  // WriteProperties.
  if (events.PropertyChanged) events.PropertyChanged(key);
}

void chameleonButton::SetBackColor(COLORREF color) {
  backColor_ = color;
  DeriveColors();
  // Keeps the current state, so a button that is held down stays pressed in the new colours.
  Repaint(lastState_, true);
  PropertyChanged("BCOL");
}

void chameleonButton::SetForeColor(COLORREF color) {
  foreColor_ = color;
  DeriveColors();
  Repaint(lastState_, true);
  PropertyChanged("FCOL");
}

void chameleonButton::SetButtonType(std::int32_t type) {
  buttonType_ = type;
  // The resize steps give the new shape and draw the released look.
  Resize(pixelWidth_, pixelHeight_);
  PropertyChanged("BTYPE");
}

void chameleonButton::SetDpi(UINT dpi) {
  // A DPI of 0 becomes 96. Without a window only the value is stored, and the next Resize uses it.
  dpi_ = dpi ? dpi : 96;
  if (hwnd()) Resize(pixelWidth_, pixelHeight_);
}

void chameleonButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  // Keep the window's own text in step: other processes read it without asking us.
  if (hwnd()) {
    std::wstring wide = Widen(caption_);
    ::DefWindowProcW(hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }
  UpdateAccessKey();
  Repaint(ButtonState::Up, true);
  PropertyChanged("TX");
}

void chameleonButton::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Repaint(ButtonState::Up, true);
  // EnableWindow sends WM_ENABLE, but enabled_ already matches by then, so that handler does not
  // call back into SetEnabled.
  if (hwnd()) ::EnableWindow(hwnd(), enabled_ ? TRUE : FALSE);
  PropertyChanged("ENAB");
}

void chameleonButton::SetFont(HFONT font) {
  LOGFONTA info{};
  // A null handle, or one whose LOGFONT cannot be read in full, gives the surface's default font.
  if (!font || ::GetObjectA(font, sizeof(info), &info) != sizeof(info)) info = SurfaceDefaultFont();
  SetFont(info);
}

void chameleonButton::SetFont(const LOGFONTA& font) {
  fontInfo_ = font;
  ReplaceFont();
  Repaint(ButtonState::Up, true);
  PropertyChanged("FONT");
}

void chameleonButton::SetColorScheme(std::int32_t scheme) {
  colorScheme_ = scheme;
  DeriveColors();
  Repaint(ButtonState::Up, true);
  PropertyChanged("COLTYPE");
}

void chameleonButton::SetShowFocusRect(bool show) {
  showFocusRect_ = show;
  Repaint(lastState_, true);
  PropertyChanged("FOCUSR");
}

void chameleonButton::SetDisplayAsDefault(bool isDefault) {
  // An unchanged flag returns at once, so repeated BM_SETSTYLE messages cost no repaint.
  if (displayAsDefault_ == isDefault) return;
  displayAsDefault_ = isDefault;
  AmbientChanged("DisplayAsDefault");
}

void chameleonButton::AmbientChanged(const std::string&) {
  Repaint(lastState_, true);
}

// ---- Persistence ----------------------------------------------------------------------

void chameleonButton::InitProperties() {
  enabled_ = true;
  showFocusRect_ = true;
  fontInfo_ = SurfaceDefaultFont();
  buttonType_ = 2;
  colorScheme_ = 1;
  backColor_ = ::GetSysColor(COLOR_BTNFACE);
  foreColor_ = ::GetSysColor(COLOR_BTNTEXT);
}

void chameleonButton::ReadProperties(const PropertyBag& bag) {
  // Each missing key takes the same default that InitProperties uses.
  buttonType_ = bag.ReadInt32("BTYPE", 2);
  caption_ = bag.ReadText("TX", "");
  enabled_ = bag.ReadBool("ENAB", true);
  fontInfo_ = bag.ReadFont("FONT", SurfaceDefaultFont());
  colorScheme_ = bag.ReadInt32("COLTYPE", 1);
  showFocusRect_ = bag.ReadBool("FOCUSR", true);
  backColor_ = static_cast<COLORREF>(
      bag.ReadInt32("BCOL", static_cast<std::int32_t>(::GetSysColor(COLOR_BTNFACE))));
  foreColor_ = static_cast<COLORREF>(
      bag.ReadInt32("FCOL", static_cast<std::int32_t>(::GetSysColor(COLOR_BTNTEXT))));

  // The window's enabled state and text are brought in line with the loaded values. The text goes
  // through DefWindowProcW to avoid re-entering SetCaption.
  if (hwnd()) {
    ::EnableWindow(hwnd(), enabled_ ? TRUE : FALSE);
    std::wstring wide = Widen(caption_);
    ::DefWindowProcW(hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }
  // The font, colours and access key are all settled before the repaint that uses them.
  ReplaceFont();
  DeriveColors();
  UpdateAccessKey();
  Repaint(ButtonState::Up, true);
}

void chameleonButton::WriteProperties(PropertyBag& bag) const {
  bag.WriteProperty("BTYPE", buttonType_);
  bag.WriteProperty("TX", caption_);
  bag.WriteProperty("ENAB", enabled_ ? kTrue : kFalse);
  bag.WriteProperty("FONT", fontInfo_);
  bag.WriteProperty("COLTYPE", colorScheme_);
  bag.WriteProperty("FOCUSR", showFocusRect_ ? kTrue : kFalse);
  bag.WriteProperty("BCOL", static_cast<std::int32_t>(backColor_));
  bag.WriteProperty("FCOL", static_cast<std::int32_t>(foreColor_));
}

// ---- Drawing entry --------------------------------------------------------------------

void chameleonButton::DeriveColors() {
  colors_ = DeriveButtonColors(colorScheme_, backColor_, foreColor_);
}

void chameleonButton::Repaint(ButtonState state, bool force) {
  // Mouse moves call this often. Unless forced, it does nothing when neither the state nor the
  // caption has changed.
  if (!force && state == lastState_ && caption_ == lastCaption_) return;
  // Before the first WM_SIZE the height is 0, so nothing is drawn and lastState_ keeps its old
  // value.
  if (pixelHeight_ == 0 || !surfaceDc_) return;
  lastState_ = state;
  lastCaption_ = caption_;
  bool focus = hasFocus_;
  // While drawing, focus counts only if focus rectangles are shown. Restore puts the real value
  // back when the scope ends, even if drawing throws.
  if (hasFocus_) hasFocus_ = showFocusRect_;
  struct Restore {
    bool& field;
    bool value;
    ~Restore() { field = value; }
  } restore{hasFocus_, focus};
  // The whole surface is cleared to the face colour first, so each style draws only edges and the
  // caption over it.
  PaintRect(0, 0, pixelWidth_, pixelHeight_, colors_.FaceColor, false);
  DrawStyle(state);
  ::GdiFlush();
  if (hwnd()) ::InvalidateRect(hwnd(), nullptr, FALSE);
}

// Only the first '&' is examined, or, when it begins an "&&" pair, the next '&' after that pair.
// "&File" gives "f"; "Save && &Exit" gives "e"; "A&&B" gives none.
void chameleonButton::UpdateAccessKey() {
  accessKey_.clear();
  const std::string& c = caption_;
  // Empty or one-character captions have no key.
  if (c.size() <= 1) return;
  size_t first = c.find('&');
  if (first == std::string::npos || first + 1 >= c.size()) return;
  if (c[first + 1] != '&') {
    accessKey_.assign(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c[first + 1]))));
    return;
  }
  size_t next = c.find('&', first + 2);
  if (next == std::string::npos || next + 1 >= c.size() || c[next + 1] == '&') return;
  accessKey_.assign(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c[next + 1]))));
}

void chameleonButton::ShapeRegion() {
  windowShape_ = MakeButtonShape(buttonType_, pixelWidth_, pixelHeight_, dpi_);
}

void chameleonButton::Resize(int width, int height) {
  pixelWidth_ = width;
  pixelHeight_ = height;
  fullRect_ = RECT{0, 0, pixelWidth_, pixelHeight_};
  // The pressed caption moves by two pixels at 96 dpi; the focus frame is four inside.
  pressedTextRect_ = RECT{Scale(2), Scale(2), pixelWidth_, pixelHeight_};
  focusArea_ = RECT{Scale(4), Scale(4), pixelWidth_ - Scale(4), pixelHeight_ - Scale(4)};
  if (surfaceDc_) ResizeSurface(pixelWidth_, pixelHeight_);
  ShapeRegion();
  if (hwnd() && windowShape_) {
    // The window owns the shape from here on.
    ::SetWindowRgn(hwnd(), windowShape_, TRUE);
  }
  Repaint(ButtonState::Up, true);
}

// Makes the fresh surface reach the screen synchronously, before anything else runs.
void chameleonButton::ShowSurfaceNow() {
  if (!hwnd()) return;
  ::InvalidateRect(hwnd(), nullptr, FALSE);
  ::UpdateWindow(hwnd());
}

// ---- Input ----------------------------------------------------------------------------

void chameleonButton::MousePress(std::int16_t button, std::int16_t shift, float x, float y) {
  lastButton_ = static_cast<std::uint8_t>(button);
  // Records the button so ClickHandling can tell which one clicked. The right button never shows
  // the pressed look.
  if (button != 2) Repaint(ButtonState::Down, false);
  if (events.MouseDown) events.MouseDown(button, shift, x, y);
}

void chameleonButton::MouseMoveTo(std::int16_t button, std::int16_t shift, float x, float y) {
  // Only with no button or the left button alone held. Leaving the control shows the released
  // look, and coming back with the left button held shows the pressed look again.
  if (button < 2) {
    if (x < 0 || y < 0 || x > pixelWidth_ || y > pixelHeight_) {
      Repaint(ButtonState::Up, false);
    } else if (button == 1) {
      Repaint(ButtonState::Down, false);
    }
  }
  if (events.MouseMove) events.MouseMove(button, shift, x, y);
}

void chameleonButton::MouseRelease(std::int16_t button, std::int16_t shift, float x, float y) {
  if (button != 2) Repaint(ButtonState::Up, false);
  if (events.MouseUp) events.MouseUp(button, shift, x, y);
}

void chameleonButton::ClickHandling() {
  // Only a left press, or a space or BM_CLICK while lastButton_ is 1, can click, and never while
  // disabled.
  if (lastButton_ != 1 || !enabled_) return;
  // Released and on the screen before the handler runs: it may open or close windows.
  Repaint(ButtonState::Up, true);
  ShowSurfaceNow();
  HWND self = hwnd();
  if (events.Click) events.Click();
  // The Click handler may destroy the control. The handle was saved beforehand so the parent can
  // be found once the control is known to be alive.
  if (!Alive()) return;
  HWND parent = ::GetParent(self);
  if (parent) {
    int id = ::GetDlgCtrlID(self);
    ::SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(self));
  }
}

void chameleonButton::KeyDownHandling(std::int16_t keyCode, std::int16_t shift) {
  if (events.KeyDown) events.KeyDown(keyCode, shift);
  // The KeyDown handler may destroy the control, so nothing here touches it afterwards unless it
  // is still alive.
  if (!Alive()) return;
  // A space release clicks only if the last key pressed here was space, so a space held while
  // focus moves in does not click.
  lastKey_ = static_cast<std::uint8_t>(keyCode);
  if (keyCode == VK_SPACE) {
    // Space shows the pressed look as a left press at (1, 1).
    MousePress(1, 1, 1.0f, 1.0f);
  } else if (keyCode == VK_RIGHT || keyCode == VK_DOWN || keyCode == VK_LEFT || keyCode == VK_UP) {
    // The same move as Tab or Shift+Tab in the window that holds the control.
    bool backward = keyCode == VK_LEFT || keyCode == VK_UP;
    HWND root = ::GetAncestor(hwnd(), GA_ROOT);
    HWND next = root ? ::GetNextDlgTabItem(root, ::GetFocus(), backward ? TRUE : FALSE) : nullptr;
    if (next) ::SetFocus(next);
  }
}

void chameleonButton::KeyUpHandling(std::int16_t keyCode, std::int16_t shift) {
  if (events.KeyUp) events.KeyUp(keyCode, shift);
  if (!Alive()) return;
  if (keyCode == VK_SPACE && lastKey_ == VK_SPACE) {
    MouseRelease(1, 1, 1.0f, 1.0f);
    if (!Alive()) return;
    // Forced to 1 so that the space click goes through even if the last mouse press used another
    // button.
    lastButton_ = 1;
    ClickHandling();
  }
}

void chameleonButton::FocusChanged(bool hasFocus) {
  hasFocus_ = hasFocus;
  Repaint(lastState_, true);
}

// ---- Messages -------------------------------------------------------------------------

LRESULT chameleonButton::OnCreate() {
  if (UINT dpi = ::GetDpiForWindow(hwnd())) dpi_ = dpi;
  // The surface must exist first, because ReadProperties selects the font into it and repaints it.
  CreateSurface();
  if (pendingLoad_) {
    ReadProperties(*pendingLoad_);
  } else {
    InitProperties();
    // A new instance still needs a usable font on its surface.
    ReplaceFont();
  }
  return 0;
}

void chameleonButton::OnPaint() {
  PaintDc paint(hwnd());
  if (paint.get() && surfaceDc_) OnPrintClient(paint.get());
}

void chameleonButton::OnPrintClient(HDC dc) {
  if (surfaceDc_)
    ::BitBlt(dc, 0, 0, surfaceWidth_, surfaceHeight_, surfaceDc_.get(), 0, 0, SRCCOPY);
}

void chameleonButton::OnMouseDown(std::int16_t button, WPARAM wParam, LPARAM lParam) {
  // Like a standard button, a left press takes the focus first.
  if (button == 1 && ::GetFocus() != hwnd()) ::SetFocus(hwnd());
  if (!Alive()) return;
  ::SetCapture(hwnd());
  // Arming records that this button was pressed on the control. Only an armed button's release can
  // click.
  armedButtons_ |= MouseButtonBit(button);
  // A new single left press ends any double-click sequence.
  if (button == 1) inDoubleClick_ = false;
  MousePress(button, MouseShift(wParam), MouseX(lParam), MouseY(lParam));
}

void chameleonButton::OnLeftDoubleClick() {
  ::SetCapture(hwnd());
  // A fast double click yields one click. The first press and release click; the double-click
  // press disarms the left button, and its release only clears inDoubleClick_.
  armedButtons_ &= ~static_cast<UINT>(MK_LBUTTON);
  inDoubleClick_ = true;
  if (lastButton_ == 1) MousePress(1, 1, 1.0f, 1.0f);
}

void chameleonButton::OnMouseUp(std::int16_t button, WPARAM wParam, LPARAM lParam) {
  UINT bit = MouseButtonBit(button);
  int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  bool armed = (armedButtons_ & bit) != 0;
  armedButtons_ &= ~bit;
  // Capture is kept while another mouse button is still down, so that button's release still
  // arrives here.
  if (!(wParam & kAnyButton) && ::GetCapture() == hwnd()) ::ReleaseCapture();
  MouseRelease(button, MouseShift(wParam), static_cast<float>(x), static_cast<float>(y));
  if (!Alive()) return;
  // The far edges are excluded here, while MouseMoveTo counts x == width as inside.
  bool over = x >= 0 && y >= 0 && x < pixelWidth_ && y < pixelHeight_;
  if (button == 1 && inDoubleClick_) {
    inDoubleClick_ = false;
  } else if (armed && over) {
    ClickHandling();
  }
}

void chameleonButton::OnCaptureChanged(HWND gaining) {
  // Losing capture to another window disarms every button, so no click follows.
  if (gaining != hwnd()) armedButtons_ = 0;
}

void chameleonButton::OnChar(WPARAM wParam) {
  // Only the low byte of the character is passed on.
  std::int16_t keyAscii = static_cast<std::int16_t>(wParam & 0xFF);
  if (events.KeyPress) events.KeyPress(keyAscii);
}

LRESULT chameleonButton::OnSysChar(WPARAM wParam, LPARAM lParam) {
  HWND root = ::GetAncestor(hwnd(), GA_ROOT);
  // Alt+key clicks a matching button under the same root window. Otherwise default processing
  // runs, which can open menus.
  if (root && ChameleonButtonAccessKey(root, static_cast<char>(wParam))) return 0;
  return DefaultProc(WM_SYSCHAR, wParam, lParam);
}

LRESULT chameleonButton::OnGetText(WPARAM size, LPARAM buffer) const {
  if (size == 0) return 0;
  // A Unicode window: the buffer holds UTF-16 characters.
  std::wstring wide = Widen(caption_);
  // One character is kept for the terminator. Caption "Hello" with size 4 copies "Hel" and returns
  // 3.
  size_t n = std::min<size_t>(wide.size(), size - 1);
  std::memcpy(reinterpret_cast<wchar_t*>(buffer), wide.data(), n * sizeof(wchar_t));
  reinterpret_cast<wchar_t*>(buffer)[n] = L'\0';
  return static_cast<LRESULT>(n);
}

LRESULT chameleonButton::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_SIZE:
      Resize(LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_ERASEBKGND:
      // Erasing is skipped; the surface copy covers the client area, which avoids flicker.
      return 1;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_PRINTCLIENT:
      OnPrintClient(reinterpret_cast<HDC>(wParam));
      return 0;

    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      OnMouseDown(MouseButtonOf(message), wParam, lParam);
      return 0;
    case WM_LBUTTONDBLCLK:
      OnLeftDoubleClick();
      return 0;
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      // Only the left button knows double clicks; the others press again.
      OnMouseDown(MouseButtonOf(message), wParam, lParam);
      return 0;
    case WM_MOUSEMOVE:
      MouseMoveTo(MouseButtons(wParam), MouseShift(wParam), MouseX(lParam), MouseY(lParam));
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      OnMouseUp(MouseButtonOf(message), wParam, lParam);
      return 0;
    case WM_CAPTURECHANGED:
      OnCaptureChanged(reinterpret_cast<HWND>(lParam));
      return 0;

    case WM_KEYDOWN:
      KeyDownHandling(static_cast<std::int16_t>(wParam), KeyShift());
      return 0;
    case WM_KEYUP:
      KeyUpHandling(static_cast<std::int16_t>(wParam), KeyShift());
      return 0;
    case WM_CHAR:
      OnChar(wParam);
      return 0;
    case WM_SYSCHAR:
      return OnSysChar(wParam, lParam);
    case BM_CLICK:
      // What a dialog sends for an access key.
      ClickHandling();
      return 0;
    case BM_SETSTYLE:
      // The low four bits hold the push-button style.
      SetDisplayAsDefault((wParam & 0x0F) == BS_DEFPUSHBUTTON);
      return 0;
    case WM_GETDLGCODE:
      // Arrows and characters have their own handling here. The focused button is the
      // one Enter presses: the dialog navigation then sends its BN_CLICKED to the parent,
      // as it does for a focused system push button.
      return DLGC_BUTTON | DLGC_WANTARROWS | DLGC_WANTCHARS |
             (::GetFocus() == hwnd() ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case WM_GETOBJECT:
      return AnswerButtonGetObject(hwnd(), wParam, lParam);

    case WM_SETFOCUS:
      FocusChanged(true);
      return 0;
    case WM_KILLFOCUS:
      FocusChanged(false);
      return 0;
    case WM_ENABLE:
      // Acts only on a real change, which ends the loop with SetEnabled's own EnableWindow call.
      if ((wParam != 0) != enabled_) SetEnabled(wParam != 0);
      return 0;
    case WM_SETTEXT:
      SetCaption(lParam ? Narrow(reinterpret_cast<const wchar_t*>(lParam)) : std::string());
      return TRUE;
    case WM_GETTEXT:
      return OnGetText(wParam, lParam);
    case WM_GETTEXTLENGTH:
      // The length is counted in UTF-16 units, the same units OnGetText copies.
      return static_cast<LRESULT>(Widen(caption_).size());
    case WM_SETFONT:
      SetFont(reinterpret_cast<HFONT>(wParam));
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_.get());
    case WM_SETTINGCHANGE:
    case WM_SYSCOLORCHANGE:
      // Repaints with the current colours, then breaks rather than returns so default processing
      // also sees the message.
      AmbientChanged("");
      break;
  }
  return DefaultProc(message, wParam, lParam);
}

HWND CreateChameleonButton(HWND parent, int id, int x, int y, int width, int height,
                           const std::string& caption, HFONT font, int buttonType, int colorScheme,
                           COLORREF backColor, COLORREF foreColor, bool showFocusRect) {
  // The arguments are written into a bag, so creation takes the same path as a stored button.
  PropertyBag bag;
  bag.WriteProperty("BTYPE", static_cast<std::int32_t>(buttonType));
  bag.WriteProperty("TX", caption);
  bag.WriteProperty("ENAB", kTrue);
  LOGFONTA info{};
  // FONT is left out when the handle cannot be read, so ReadProperties falls back to the default
  // font.
  if (font && ::GetObjectA(font, sizeof(info), &info) == sizeof(info))
    bag.WriteProperty("FONT", info);
  bag.WriteProperty("COLTYPE", static_cast<std::int32_t>(colorScheme));
  bag.WriteProperty("FOCUSR", showFocusRect ? kTrue : kFalse);
  bag.WriteProperty("BCOL", static_cast<std::int32_t>(backColor));
  bag.WriteProperty("FCOL", static_cast<std::int32_t>(foreColor));
  return chameleonButton::Create(parent, id, x, y, width, height, &bag);
}

namespace {
struct AccessKeySearch {
  char key;
  HWND found;
};
// Enumeration stops at the first visible, enabled button whose key matches. When several match,
// enumeration order decides which one.
BOOL CALLBACK FindAccessKey(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<AccessKeySearch*>(param);
  chameleonButton* button = chameleonButton::FromHwnd(window);
  if (button && ::IsWindowVisible(window) && ::IsWindowEnabled(window) &&
      button->accessKey().size() == 1 && button->accessKey()[0] == search->key) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

bool ChameleonButtonAccessKey(HWND container, char key) {
  // The key is lowercased because UpdateAccessKey stores keys in lowercase.
  AccessKeySearch search{static_cast<char>(std::tolower(static_cast<unsigned char>(key))), nullptr};
  ::EnumChildWindows(container, FindAccessKey, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return false;
  ::SendMessageA(search.found, BM_CLICK, 0, 0);
  return true;
}

}  // namespace quillfence
