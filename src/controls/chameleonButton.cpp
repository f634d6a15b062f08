#include "controls/chameleonButton.h"

#include <windowsx.h>

#include "win/fatal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace quillfence {
namespace {

constexpr std::int16_t kTrue = -1;
constexpr std::int16_t kFalse = 0;

// The font a fresh drawing surface starts with.
LOGFONTA SurfaceDefaultFont() {
  LOGFONTA info{};
  UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
  HGDIOBJ current = dc ? ::GetCurrentObject(dc.get(), OBJ_FONT) : nullptr;
  if (!current) current = ::GetStockObject(SYSTEM_FONT);
  ::GetObjectA(current, sizeof(info), &info);
  return info;
}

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

}  // namespace

chameleonButton::chameleonButton() {
  // Initialisation: the colour scheme is still 0 here, so these are the desktop's colours.
  lastButton_ = 1;
  pressedTextRect_.left = 2;
  pressedTextRect_.top = 2;
  DeriveColors();
}

chameleonButton::~chameleonButton() {
  // The bitmap and font are selected into the surface: put the originals back first.
  if (surfaceDc_) {
    if (originalBitmap_) ::SelectObject(surfaceDc_.get(), originalBitmap_);
    if (originalFont_) ::SelectObject(surfaceDc_.get(), originalFont_);
  }
  surfaceBitmap_.reset();
  font_.reset();
  surfaceDc_.reset();
}

chameleonButton* chameleonButton::FromHwnd(HWND window) {
  if (!window) return nullptr;
  char name[64] = {};
  if (!::GetClassNameA(window, name, sizeof(name)) || std::strcmp(name, kClassName) != 0)
    return nullptr;
  return reinterpret_cast<chameleonButton*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
}

HWND chameleonButton::Create(HWND parent, int id, int x, int y, int width, int height,
                             const PropertyBag* stored, DWORD style) {
  HINSTANCE instance = ::GetModuleHandleA(nullptr);
  RegisterOnce(instance);
  auto* button = new chameleonButton();
  button->pendingLoad_ = stored;
  std::string title = stored ? stored->ReadText("TX", "") : std::string();
  // Held while creating, so that a window destroyed during creation leaves the object to us.
  ++button->depth_;
  HWND window =
      ::CreateWindowExA(0, kClassName, title.c_str(), style, x, y, width, height, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, button);
  --button->depth_;
  if (!window || button->destroyed_) {
    delete button;
    return nullptr;
  }
  button->pendingLoad_ = nullptr;
  return window;
}

void chameleonButton::RegisterOnce(HINSTANCE instance) {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof(existing);
  if (::GetClassInfoExA(instance, kClassName, &existing)) return;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &StaticProc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = kClassName;
  ::RegisterClassExA(&wc);
}

LRESULT CALLBACK chameleonButton::StaticProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  return GuardCallback([&]() -> LRESULT {
    chameleonButton* self = nullptr;
    if (message == WM_NCCREATE) {
      self =
          static_cast<chameleonButton*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
      ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      if (self) self->hwnd_ = hwnd;
    } else {
      self = reinterpret_cast<chameleonButton*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    }
    if (!self) return ::DefWindowProcA(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
      ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      self->hwnd_ = nullptr;
      self->destroyed_ = true;
      if (self->depth_ == 0) delete self;
      return ::DefWindowProcA(hwnd, message, wParam, lParam);
    }
    return self->HandleMessage(message, wParam, lParam);
  });
}

void chameleonButton::CreateSurface() {
  surfaceDc_.reset(::CreateCompatibleDC(nullptr));
  ::SetBkMode(surfaceDc_.get(), TRANSPARENT);
  ResizeSurface(1, 1);
}

void chameleonButton::ResizeSurface(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (surfaceBitmap_ && width == surfaceWidth_ && height == surfaceHeight_) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueBitmap bitmap(
      ::CreateDIBSection(surfaceDc_.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap) throw Error(7, "chameleonButton", "Out of memory");
  HGDIOBJ previous = ::SelectObject(surfaceDc_.get(), bitmap.get());
  if (!originalBitmap_) originalBitmap_ = previous;
  surfaceBitmap_ = std::move(bitmap);
  surfaceBits_ = static_cast<std::uint32_t*>(bits);
  surfaceWidth_ = width;
  surfaceHeight_ = height;
}

void chameleonButton::SelectSurfaceFont() {
  if (!surfaceDc_ || !font_) return;
  HGDIOBJ previous = ::SelectObject(surfaceDc_.get(), font_.get());
  if (!originalFont_) originalFont_ = previous;
}

COLORREF chameleonButton::SurfacePixel(int x, int y) const {
  if (!surfaceBits_ || x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_ ||
      x >= surfaceWidth_ || y >= surfaceHeight_)
    return CLR_INVALID;
  std::uint32_t v = surfaceBits_[static_cast<size_t>(y) * surfaceWidth_ + x];
  return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// ---- Properties -----------------------------------------------------------------------

void chameleonButton::PropertyChanged(const char* key) {
  if (events.PropertyChanged) events.PropertyChanged(key);
}

void chameleonButton::SetBackColor(COLORREF color) {
  backColor_ = color;
  DeriveColors();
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

void chameleonButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  // Keep the window's own text in step: other processes read it without asking us.
  if (hwnd()) ::DefWindowProcA(hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(caption_.c_str()));
  UpdateAccessKey();
  Repaint(ButtonState::Up, true);
  PropertyChanged("TX");
}

void chameleonButton::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Repaint(ButtonState::Up, true);
  if (hwnd()) ::EnableWindow(hwnd(), enabled_ ? TRUE : FALSE);
  PropertyChanged("ENAB");
}

void chameleonButton::SetFont(HFONT font) {
  LOGFONTA info{};
  if (!font || ::GetObjectA(font, sizeof(info), &info) != sizeof(info)) info = SurfaceDefaultFont();
  SetFont(info);
}

void chameleonButton::SetFont(const LOGFONTA& font) {
  fontInfo_ = font;
  UniqueFont created(::CreateFontIndirectA(&fontInfo_));
  if (created) {
    if (surfaceDc_ && originalFont_) ::SelectObject(surfaceDc_.get(), originalFont_);
    font_ = std::move(created);
    SelectSurfaceFont();
  }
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

  if (hwnd()) {
    ::EnableWindow(hwnd(), enabled_ ? TRUE : FALSE);
    ::DefWindowProcA(hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(caption_.c_str()));
  }
  UniqueFont created(::CreateFontIndirectA(&fontInfo_));
  if (created) {
    if (surfaceDc_ && originalFont_) ::SelectObject(surfaceDc_.get(), originalFont_);
    font_ = std::move(created);
    SelectSurfaceFont();
  }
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
  if (!force && state == lastState_ && caption_ == lastCaption_) return;
  if (pixelHeight_ == 0 || !surfaceDc_) return;
  lastState_ = state;
  lastCaption_ = caption_;
  bool focus = hasFocus_;
  if (hasFocus_) hasFocus_ = showFocusRect_;
  struct Restore {
    bool& field;
    bool value;
    ~Restore() { field = value; }
  } restore{hasFocus_, focus};
  PaintRect(0, 0, pixelWidth_, pixelHeight_, colors_.FaceColor, false);
  DrawStyle(state);
  ::GdiFlush();
  if (hwnd()) ::InvalidateRect(hwnd(), nullptr, FALSE);
}

void chameleonButton::UpdateAccessKey() {
  accessKey_.clear();
  const std::string& c = caption_;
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
  windowShape_ = MakeButtonShape(buttonType_, pixelWidth_, pixelHeight_);
}

void chameleonButton::Resize(int width, int height) {
  pixelWidth_ = width;
  pixelHeight_ = height;
  fullRect_ = RECT{0, 0, pixelWidth_, pixelHeight_};
  pressedTextRect_.right = pixelWidth_;
  pressedTextRect_.bottom = pixelHeight_;
  focusArea_ = RECT{4, 4, pixelWidth_ - 4, pixelHeight_ - 4};
  if (surfaceDc_) ResizeSurface(pixelWidth_, pixelHeight_);
  ShapeRegion();
  if (hwnd() && windowShape_) {
    // The window owns the shape from here on.
    ::SetWindowRgn(hwnd(), windowShape_, TRUE);
  }
  Repaint(ButtonState::Up, true);
}

void chameleonButton::ShowSurfaceNow() {
  if (!hwnd()) return;
  ::InvalidateRect(hwnd(), nullptr, FALSE);
  ::UpdateWindow(hwnd());
}

// ---- Input ----------------------------------------------------------------------------

void chameleonButton::MousePress(std::int16_t button, std::int16_t shift, float x, float y) {
  lastButton_ = static_cast<std::uint8_t>(button);
  if (button != 2) Repaint(ButtonState::Down, false);
  if (events.MouseDown) events.MouseDown(button, shift, x, y);
}

void chameleonButton::MouseMoveTo(std::int16_t button, std::int16_t shift, float x, float y) {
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
  if (lastButton_ != 1 || !enabled_) return;
  // Released and on the screen before the handler runs: it may open or close windows.
  Repaint(ButtonState::Up, true);
  ShowSurfaceNow();
  HWND self = hwnd();
  if (events.Click) events.Click();
  if (!Alive()) return;
  HWND parent = ::GetParent(self);
  if (parent) {
    int id = ::GetDlgCtrlID(self);
    ::SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(self));
  }
}

void chameleonButton::KeyDownHandling(std::int16_t keyCode, std::int16_t shift) {
  if (events.KeyDown) events.KeyDown(keyCode, shift);
  if (!Alive()) return;
  lastKey_ = static_cast<std::uint8_t>(keyCode);
  if (keyCode == VK_SPACE) {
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
    lastButton_ = 1;
    ClickHandling();
  }
}

void chameleonButton::FocusChanged(bool hasFocus) {
  hasFocus_ = hasFocus;
  Repaint(lastState_, true);
}

LRESULT chameleonButton::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  struct Depth {
    chameleonButton* self;
    explicit Depth(chameleonButton* s) : self(s) { ++self->depth_; }
    ~Depth() {
      if (--self->depth_ == 0 && self->destroyed_) delete self;
    }
  };
  Depth depth(this);

  auto mouseX = [&] { return static_cast<float>(GET_X_LPARAM(lParam)); };
  auto mouseY = [&] { return static_cast<float>(GET_Y_LPARAM(lParam)); };

  switch (message) {
    case WM_CREATE:
      CreateSurface();
      if (pendingLoad_) {
        ReadProperties(*pendingLoad_);
      } else {
        InitProperties();
        // A new instance still needs a usable font on its surface.
        UniqueFont created(::CreateFontIndirectA(&fontInfo_));
        font_ = std::move(created);
        SelectSurfaceFont();
      }
      return 0;
    case WM_SIZE:
      Resize(LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PaintDc paint(hwnd());
      if (paint.get() && surfaceDc_)
        ::BitBlt(paint.get(), 0, 0, surfaceWidth_, surfaceHeight_, surfaceDc_.get(), 0, 0, SRCCOPY);
      return 0;
    }
    case WM_PRINTCLIENT:
      if (surfaceDc_)
        ::BitBlt(reinterpret_cast<HDC>(wParam), 0, 0, surfaceWidth_, surfaceHeight_,
                 surfaceDc_.get(), 0, 0, SRCCOPY);
      return 0;

    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      std::int16_t button = message == WM_LBUTTONDOWN ? 1 : message == WM_RBUTTONDOWN ? 2 : 4;
      // Like a standard button, a left press takes the focus first.
      if (button == 1 && ::GetFocus() != hwnd()) ::SetFocus(hwnd());
      if (!Alive()) return 0;
      ::SetCapture(hwnd());
      armedButtons_ |= button == 1 ? MK_LBUTTON : button == 2 ? MK_RBUTTON : MK_MBUTTON;
      if (button == 1) inDoubleClick_ = false;
      MousePress(button, MouseShift(wParam), mouseX(), mouseY());
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      ::SetCapture(hwnd());
      armedButtons_ &= ~static_cast<UINT>(MK_LBUTTON);
      inDoubleClick_ = true;
      if (lastButton_ == 1) MousePress(1, 1, 1.0f, 1.0f);
      return 0;
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
      // Only the left button knows double clicks; the others press again.
      UINT msg = message == WM_RBUTTONDBLCLK ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
      return HandleMessage(msg, wParam, lParam);
    }
    case WM_MOUSEMOVE:
      MouseMoveTo(MouseButtons(wParam), MouseShift(wParam), mouseX(), mouseY());
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      std::int16_t button = message == WM_LBUTTONUP ? 1 : message == WM_RBUTTONUP ? 2 : 4;
      UINT bit = button == 1 ? MK_LBUTTON : button == 2 ? MK_RBUTTON : MK_MBUTTON;
      int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      bool armed = (armedButtons_ & bit) != 0;
      armedButtons_ &= ~bit;
      if (!(wParam & kAnyButton) && ::GetCapture() == hwnd()) ::ReleaseCapture();
      MouseRelease(button, MouseShift(wParam), static_cast<float>(x), static_cast<float>(y));
      if (!Alive()) return 0;
      bool over = x >= 0 && y >= 0 && x < pixelWidth_ && y < pixelHeight_;
      if (button == 1 && inDoubleClick_) {
        inDoubleClick_ = false;
      } else if (armed && over) {
        ClickHandling();
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lParam) != hwnd()) armedButtons_ = 0;
      return 0;

    case WM_KEYDOWN:
      KeyDownHandling(static_cast<std::int16_t>(wParam), KeyShift());
      return 0;
    case WM_KEYUP:
      KeyUpHandling(static_cast<std::int16_t>(wParam), KeyShift());
      return 0;
    case WM_CHAR: {
      std::int16_t keyAscii = static_cast<std::int16_t>(wParam & 0xFF);
      if (events.KeyPress) events.KeyPress(keyAscii);
      return 0;
    }
    case WM_SYSCHAR: {
      HWND root = ::GetAncestor(hwnd(), GA_ROOT);
      if (root && ChameleonButtonAccessKey(root, static_cast<char>(wParam))) return 0;
      return ::DefWindowProcA(hwnd_, message, wParam, lParam);
    }
    case BM_CLICK:
      // What a dialog sends for an access key.
      ClickHandling();
      return 0;
    case BM_SETSTYLE:
      SetDisplayAsDefault((wParam & 0x0F) == BS_DEFPUSHBUTTON);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_BUTTON | DLGC_WANTARROWS | DLGC_WANTCHARS;

    case WM_SETFOCUS:
      FocusChanged(true);
      return 0;
    case WM_KILLFOCUS:
      FocusChanged(false);
      return 0;
    case WM_ENABLE:
      if ((wParam != 0) != enabled_) SetEnabled(wParam != 0);
      return 0;
    case WM_SETTEXT:
      SetCaption(lParam ? reinterpret_cast<const char*>(lParam) : "");
      return TRUE;
    case WM_GETTEXT: {
      if (wParam == 0) return 0;
      size_t n = std::min<size_t>(caption_.size(), wParam - 1);
      std::memcpy(reinterpret_cast<char*>(lParam), caption_.data(), n);
      reinterpret_cast<char*>(lParam)[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(caption_.size());
    case WM_SETFONT:
      SetFont(reinterpret_cast<HFONT>(wParam));
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_.get());
    case WM_SETTINGCHANGE:
    case WM_SYSCOLORCHANGE:
      AmbientChanged("");
      return ::DefWindowProcA(hwnd_, message, wParam, lParam);
    default:
      return ::DefWindowProcA(hwnd_, message, wParam, lParam);
  }
}

HWND CreateChameleonButton(HWND parent, int id, int x, int y, int width, int height,
                           const std::string& caption, HFONT font, int buttonType, int colorScheme,
                           COLORREF backColor, COLORREF foreColor, bool showFocusRect) {
  PropertyBag bag;
  bag.WriteProperty("BTYPE", static_cast<std::int32_t>(buttonType));
  bag.WriteProperty("TX", caption);
  bag.WriteProperty("ENAB", kTrue);
  LOGFONTA info{};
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
BOOL CALLBACK FindAccessKey(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<AccessKeySearch*>(param);
  chameleonButton* button = chameleonButton::FromHwnd(window);
  if (button && ::IsWindowVisible(window) && ::IsWindowEnabled(window) &&
      button->AccessKey().size() == 1 && button->AccessKey()[0] == search->key) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

bool ChameleonButtonAccessKey(HWND container, char key) {
  AccessKeySearch search{static_cast<char>(std::tolower(static_cast<unsigned char>(key))), nullptr};
  ::EnumChildWindows(container, FindAccessKey, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return false;
  ::SendMessageA(search.found, BM_CLICK, 0, 0);
  return true;
}

}  // namespace quillfence
