#include "ui/layout.h"

#include <algorithm>
#include <utility>

#include "ui/buttons.h"
#include "win/text.h"

namespace quillfence {

UniqueFont CreateFontFromSpec(const FontSpec& spec, UINT dpi) {
  int height = -::MulDiv(spec.hundredthsOfPoint, static_cast<int>(dpi), 7200);
  return UniqueFont(::CreateFontA(height, 0, 0, 0, spec.bold ? FW_BOLD : FW_NORMAL, spec.italic,
                                  spec.underline, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                  spec.face));
}

UINT WindowDpi(HWND window) {
  UINT dpi = window ? ::GetDpiForWindow(window) : 0;
  return dpi ? dpi : 96;
}

namespace {

bool SameFont(const FontSpec& a, const FontSpec& b) {
  return std::string(a.face ? a.face : "") == (b.face ? b.face : "") &&
         a.hundredthsOfPoint == b.hundredthsOfPoint && a.bold == b.bold && a.italic == b.italic &&
         a.underline == b.underline;
}

// The control at its place (x, y, w, h in pixels) with its font.
HWND CreateControl(HWND parent, const ControlSpec& spec, int x, int y, int w, int h, HFONT font) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  HMENU id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id));
  DWORD visible = (spec.flags & kHidden) ? 0 : WS_VISIBLE;
  auto make = [&](DWORD exStyle, const wchar_t* windowClass, const char* text, DWORD style) {
    return ::CreateWindowExW(exStyle, windowClass, Widen(text).c_str(), WS_CHILD | visible | style,
                             x, y, w, h, parent, id, instance, nullptr);
  };
  HWND control = nullptr;
  switch (spec.kind) {
    case ControlKind::kButton: {
      // The button takes its font at creation.
      HWND button = CreateDialogButton(parent, spec.id, x, y, w, h, spec.text, font);
      if (spec.flags & kHidden) ::ShowWindow(button, SW_HIDE);
      return button;
    }
    case ControlKind::kLabel: {
      // Texts shown here are often web addresses: no '&' prefixes. A value too long for
      // its label ends in an ellipsis. A fixed left-aligned text stays on its line: what
      // runs over at some DPI is its trailing blank, which an ellipsis would replace
      // with visible letters.
      DWORD style = SS_NOPREFIX;
      bool oneLine = !(spec.flags & kWraps);
      if (spec.flags & kCentered) {
        style |= SS_CENTER | (oneLine ? SS_ENDELLIPSIS : 0);
      } else if (spec.flags & kEllipsis) {
        style |= SS_LEFT | SS_ENDELLIPSIS;
      } else {
        style |= oneLine ? SS_LEFTNOWORDWRAP : SS_LEFT;
      }
      control = make(0, L"STATIC", spec.text, style);
      break;
    }
    case ControlKind::kCheckBox:
      control = make(0, L"BUTTON", spec.text, BS_AUTOCHECKBOX);
      break;
    case ControlKind::kListBox:
      control =
          make(WS_EX_CLIENTEDGE, L"LISTBOX", "", WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY);
      break;
    case ControlKind::kFrame:
      control = make(0, L"BUTTON", spec.text, BS_GROUPBOX);
      break;
  }
  if (control && font) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  return control;
}

bool Below(HWND later, HWND earlier) {
  for (HWND w = ::GetWindow(earlier, GW_HWNDNEXT); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
    if (w == later) return true;
  }
  return false;
}

}  // namespace

void WindowLayout::Create(HWND window, const std::vector<ControlSpec>& specs, int clientWidthTwips,
                          int clientHeightTwips) {
  window_ = window;
  specs_ = &specs;
  clientWidthTwips_ = clientWidthTwips;
  clientHeightTwips_ = clientHeightTwips;
  dpi_ = WindowDpi(window);
  // The window first, centred on the screen it is on; then the controls inside it.
  RECT frame{0, 0, Px(clientWidthTwips_), Px(clientHeightTwips_)};
  ::AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)),
                             FALSE, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)),
                             dpi_);
  int w = frame.right - frame.left, h = frame.bottom - frame.top;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& screen = monitor.rcMonitor;
  PlaceWindow(screen.left + (screen.right - screen.left - w) / 2,
              screen.top + (screen.bottom - screen.top - h) / 2);
  for (const ControlSpec& spec : specs) {
    HWND control = CreateControl(window, spec, Px(spec.left), Px(spec.top), Px(spec.width),
                                 Px(spec.height), FontFor(spec.font));
    if (!control) continue;
    SetButtonDpi(control, dpi_);
    // Every tab stop starts a group of its own: the arrow keys belong to the control.
    LONG_PTR style = ::GetWindowLongPtrW(control, GWL_STYLE) & ~(WS_TABSTOP | WS_GROUP);
    if (spec.tabIndex != kNoTab) style |= WS_TABSTOP | WS_GROUP;
    ::SetWindowLongPtrW(control, GWL_STYLE, style);
  }
  ApplyTabOrder();
}

HFONT WindowLayout::FontFor(const FontSpec& spec) {
  if (!spec.face) return nullptr;
  for (size_t i = 0; i < fontSpecs_.size(); ++i) {
    if (SameFont(fontSpecs_[i], spec)) return fonts_[i].get();
  }
  fontSpecs_.push_back(spec);
  fonts_.push_back(CreateFontFromSpec(spec, dpi_));
  return fonts_.back().get();
}

void WindowLayout::PlaceControls() {
  for (const ControlSpec& spec : *specs_) {
    HWND control = ::GetDlgItem(window_, spec.id);
    if (!control) continue;
    SetButtonDpi(control, dpi_);
    ::SetWindowPos(control, nullptr, Px(spec.left), Px(spec.top), Px(spec.width), Px(spec.height),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    if (HFONT font = FontFor(spec.font)) {
      ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
  }
}

void WindowLayout::Rescale(UINT dpi, int left, int top) {
  if (!window_ || !specs_) return;
  dpi_ = dpi ? dpi : 96;
  // The controls take the new fonts before the old ones are deleted.
  std::vector<UniqueFont> oldFonts = std::move(fonts_);
  fonts_.clear();
  fontSpecs_.clear();
  PlaceControls();
  oldFonts.clear();
  PlaceWindow(left, top);
}

void WindowLayout::PlaceWindow(int left, int top) {
  int width = Px(clientWidthTwips_), height = Px(clientHeightTwips_);
  RECT frame{0, 0, width, height};
  ::AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)),
                             FALSE, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE)),
                             dpi_);
  ::SetWindowPos(window_, nullptr, left, top, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  // The frame the window really has may differ from the computed one (a title bar drawn at
  // the system's DPI, for one): the client area decides.
  RECT outer, client;
  ::GetWindowRect(window_, &outer);
  ::GetClientRect(window_, &client);
  if (client.right != width || client.bottom != height) {
    ::SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left + width - client.right,
                   outer.bottom - outer.top + height - client.bottom,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::InvalidateRect(window_, nullptr, TRUE);
}

void WindowLayout::ApplyTabOrder() {
  std::vector<std::pair<int, HWND>> stops;
  for (const ControlSpec& spec : *specs_) {
    if (spec.tabIndex == kNoTab) continue;
    if (HWND control = ::GetDlgItem(window_, spec.id)) stops.emplace_back(spec.tabIndex, control);
  }
  std::sort(stops.begin(), stops.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // Tab follows the order of the children, round and round. A stop that comes too early
  // moves down to just after the one before it; nothing ever moves up, so a control stays
  // drawn over the frame that holds it.
  for (size_t i = 1; i < stops.size(); ++i) {
    if (!Below(stops[i].second, stops[i - 1].second)) {
      ::SetWindowPos(stops[i].second, stops[i - 1].second, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
}

HWND WindowLayout::FirstTabStop() const {
  if (!specs_) return nullptr;
  for (const ControlSpec& spec : *specs_) {
    if (spec.tabIndex == 0) return ::GetDlgItem(window_, spec.id);
  }
  return nullptr;
}

bool WindowLayout::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ACTIVATE: {
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        if (focus && ::IsChild(window_, focus)) lastFocus_ = focus;
        return false;
      }
      if (HIWORD(wParam)) return false;  // minimised: the window keeps the focus itself
      HWND focus = lastFocus_;
      if (!focus || !::IsChild(window_, focus) || !::IsWindowVisible(focus) ||
          !::IsWindowEnabled(focus)) {
        focus = FirstTabStop();
      }
      if (!focus) return false;
      ::SetFocus(focus);
      return true;
    }
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      Rescale(LOWORD(wParam), suggested ? suggested->left : 0, suggested ? suggested->top : 0);
      return true;
    }
  }
  return false;
}

std::string GetText(HWND window) {
  int length = ::GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  int copied = ::GetWindowTextW(window, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return Narrow(text);
}

}  // namespace quillfence
