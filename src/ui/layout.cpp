#include "ui/layout.h"

#include "ui/buttons.h"
#include "win/text.h"

namespace quillfence {

UniqueFont CreateFontFromSpec(const FontSpec& spec) {
  int height = -::MulDiv(spec.hundredthsOfPoint, 96, 7200);
  return UniqueFont(::CreateFontA(height, 0, 0, 0, spec.bold ? FW_BOLD : FW_NORMAL, spec.italic,
                                  spec.underline, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                  spec.face));
}

namespace {

bool SameFont(const FontSpec& a, const FontSpec& b) {
  return std::string(a.face ? a.face : "") == (b.face ? b.face : "") &&
         a.hundredthsOfPoint == b.hundredthsOfPoint && a.bold == b.bold && a.italic == b.italic &&
         a.underline == b.underline;
}

}  // namespace

void CreateControls(HWND parent, const std::vector<ControlSpec>& specs,
                    std::vector<UniqueFont>& fonts) {
  std::vector<FontSpec> created;
  std::vector<HFONT> handles;
  auto fontFor = [&](const FontSpec& spec) -> HFONT {
    if (!spec.face) return nullptr;
    for (size_t i = 0; i < created.size(); ++i) {
      if (SameFont(created[i], spec)) return handles[i];
    }
    fonts.push_back(CreateFontFromSpec(spec));
    created.push_back(spec);
    handles.push_back(fonts.back().get());
    return handles.back();
  };

  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  for (const ControlSpec& spec : specs) {
    int x = TwipsToPixels(spec.left);
    int y = TwipsToPixels(spec.top);
    int w = TwipsToPixels(spec.width);
    int h = TwipsToPixels(spec.height);
    HFONT font = fontFor(spec.font);
    DWORD visible = (spec.flags & kHidden) ? 0 : WS_VISIBLE;
    HWND control = nullptr;
    switch (spec.kind) {
      case ControlKind::kButton:
        control = CreateDialogButton(parent, spec.id, x, y, w, h, spec.text, font);
        if (spec.flags & kHidden) ::ShowWindow(control, SW_HIDE);
        break;
      case ControlKind::kLabel: {
        // Texts shown here are often web addresses: no '&' prefixes.
        DWORD style = WS_CHILD | visible | SS_NOPREFIX;
        style |= (spec.flags & kCentered) ? SS_CENTER : SS_LEFT;
        if (!(spec.flags & kWraps)) style |= SS_ENDELLIPSIS;
        control = ::CreateWindowExW(0, L"STATIC", Widen(spec.text).c_str(), style, x, y, w, h,
                                    parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)),
                                    instance, nullptr);
        break;
      }
      case ControlKind::kCheckBox:
        control = ::CreateWindowExW(0, L"BUTTON", Widen(spec.text).c_str(),
                                    WS_CHILD | visible | WS_TABSTOP | BS_AUTOCHECKBOX, x, y, w, h,
                                    parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)),
                                    instance, nullptr);
        break;
      case ControlKind::kListBox:
        control = ::CreateWindowExW(
            WS_EX_CLIENTEDGE, L"LISTBOX", L"",
            WS_CHILD | visible | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY, x, y, w, h, parent,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)), instance, nullptr);
        break;
      case ControlKind::kFrame:
        control = ::CreateWindowExW(
            0, L"BUTTON", Widen(spec.text).c_str(), WS_CHILD | visible | BS_GROUPBOX, x, y, w, h,
            parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)), instance, nullptr);
        break;
    }
    if (control && font) ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  }
}

RECT CenteredWindowRect(int widthTwips, int heightTwips, DWORD style, DWORD exStyle) {
  RECT frame{0, 0, TwipsToPixels(widthTwips), TwipsToPixels(heightTwips)};
  ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  int w = frame.right - frame.left;
  int h = frame.bottom - frame.top;
  int sx = ::GetSystemMetrics(SM_CXSCREEN);
  int sy = ::GetSystemMetrics(SM_CYSCREEN);
  RECT r{(sx - w) / 2, (sy - h) / 2, 0, 0};
  r.right = r.left + w;
  r.bottom = r.top + h;
  return r;
}

std::string GetText(HWND window) {
  int length = ::GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  int copied = ::GetWindowTextW(window, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return Narrow(text);
}

}  // namespace quillfence
