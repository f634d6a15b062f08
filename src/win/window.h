// Base for every window of ours: the one class registration and the one static procedure.
// Every window is a Unicode window; titles and texts are UTF-8 and widened at the call.
// The procedure finds the C++ object through GWLP_USERDATA (set from lpCreateParams at
// WM_NCCREATE, cleared at WM_NCDESTROY) and forwards every message to
// Derived::HandleMessage. No exception leaves the procedure.
//
// Lifetime: by default the creator owns the object, and destroying the object destroys its
// window. A window made with CreateOwned owns its object instead: the object is freed when
// the window is gone and the outermost of its messages has returned, so a handler may
// destroy its own window (a click that closes the dialog holding the button).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "win/fatal.h"
#include "win/text.h"

namespace quillfence {

template <typename Derived>
class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window() {
    if (hwnd_) {
      ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      HWND window = hwnd_;
      hwnd_ = nullptr;
      ::DestroyWindow(window);
    }
  }

  HWND hwnd() const { return hwnd_; }

  // The object of a window of this class, or null for any other window.
  static Derived* FromHwnd(HWND window) {
    wchar_t name[64] = {};
    if (!window || !::GetClassNameW(window, name, 64) || ClassName() != name) return nullptr;
    return reinterpret_cast<Derived*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  }

  // Registers the class once per process. Derived provides kClassName and may override
  // ClassStyle/ClassBackground/ClassIcon.
  static void RegisterOnce(HINSTANCE instance) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (::GetClassInfoExW(instance, ClassName().c_str(), &existing)) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = Derived::ClassStyle();
    wc.lpfnWndProc = &Window::StaticProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = Derived::ClassBackground();
    wc.hIcon = Derived::ClassIcon(instance);
    wc.lpszClassName = ClassName().c_str();
    ::RegisterClassExW(&wc);
  }

  // The class name as the wide functions take it (class names are ASCII).
  static const std::wstring& ClassName() {
    static const std::wstring name = Widen(Derived::kClassName);
    return name;
  }

  static UINT ClassStyle() { return CS_DBLCLKS; }
  static HBRUSH ClassBackground() { return static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)); }
  static HICON ClassIcon(HINSTANCE) { return nullptr; }

 protected:
  // Creates the window for this object; the class is registered on first use.
  HWND CreateFor(DWORD exStyle, const char* title, DWORD style, int x, int y, int width, int height,
                 HWND parent, HMENU menu = nullptr) {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    RegisterOnce(instance);
    return ::CreateWindowExW(exStyle, ClassName().c_str(), Widen(title ? title : "").c_str(), style,
                             x, y, width, height, parent, menu, instance,
                             static_cast<Derived*>(this));
  }

  // Creates the window of `object` and hands the object to it. Null (and the object freed)
  // when there is no window once creation returns.
  static Derived* CreateOwned(std::unique_ptr<Derived> object, DWORD exStyle, const char* title,
                              DWORD style, int x, int y, int width, int height, HWND parent,
                              HMENU menu = nullptr) {
    Window* base = object.get();
    // Until creation returns the object stays ours: a window destroyed during its creation
    // must not free it under us.
    if (!base->CreateFor(exStyle, title, style, x, y, width, height, parent, menu) ||
        base->destroyed_)
      return nullptr;
    base->windowOwned_ = true;
    return object.release();
  }

  LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(hwnd_, message, wParam, lParam);
  }

  // Called at WM_NCDESTROY, after the handle is gone from the object.
  virtual void OnFinalDestroy() {}

 private:
  // Counts the messages of this object being handled; a window that owns its object frees
  // it when the outermost returns after WM_NCDESTROY.
  struct Hold {
    Window* self;
    explicit Hold(Window* window) : self(window) { ++self->depth_; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() {
      if (--self->depth_ == 0 && self->destroyed_ && self->windowOwned_) delete self;
    }
  };

  static LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return GuardCallback([&]() -> LRESULT {
      Derived* self = nullptr;
      if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        self = static_cast<Derived*>(create->lpCreateParams);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self) self->hwnd_ = hwnd;
      } else {
        self = reinterpret_cast<Derived*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      }
      if (!self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
      Hold hold(self);
      if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        LRESULT result = self->HandleMessage(message, wParam, lParam);
        self->hwnd_ = nullptr;
        self->destroyed_ = true;
        static_cast<Window*>(self)->OnFinalDestroy();
        return result;
      }
      return self->HandleMessage(message, wParam, lParam);
    });
  }

  HWND hwnd_ = nullptr;
  int depth_ = 0;
  bool destroyed_ = false;
  bool windowOwned_ = false;
};

// Layouts are given in twips, 1440 to an inch: 15 to a pixel at 96 dots per inch, 10 at
// 144. Halves round down, as they always did at 96.
constexpr int TwipsToPixels(int twips, unsigned dpi = 96) {
  return (twips * static_cast<int>(dpi) + 720) / 1440;
}

}  // namespace quillfence
