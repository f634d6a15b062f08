// Move-only owners for Win32 handles: whatever is opened is released on every path,
// also when an exception passes.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <utility>

namespace quillfence {

template <typename T, auto Close, T Invalid = T{}>
class Unique {
 public:
  Unique() = default;
  explicit Unique(T value) : value_(value) {}
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  Unique(Unique&& other) noexcept : value_(other.release()) {}
  Unique& operator=(Unique&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Unique() { reset(); }

  T get() const { return value_; }
  // Releases what is held and hands out the address for an API that fills it.
  T* put() {
    reset();
    return &value_;
  }
  T release() { return std::exchange(value_, Invalid); }
  void reset(T value = Invalid) {
    T old = std::exchange(value_, value);
    if (old != Invalid) Close(old);
  }
  explicit operator bool() const { return value_ != Invalid; }

 private:
  T value_ = Invalid;
};

namespace detail {
inline void CloseKey(HKEY key) {
  ::RegCloseKey(key);
}
inline void ReleaseProvider(HCRYPTPROV provider) {
  ::CryptReleaseContext(provider, 0);
}
inline void DestroyHash(HCRYPTHASH hash) {
  ::CryptDestroyHash(hash);
}
inline void DestroyKey(HCRYPTKEY key) {
  ::CryptDestroyKey(key);
}
inline void DeleteGdiObject(HGDIOBJ object) {
  ::DeleteObject(object);
}
inline void DeleteMemoryDc(HDC dc) {
  ::DeleteDC(dc);
}
inline void DestroyWindowHandle(HWND window) {
  ::DestroyWindow(window);
}
inline void CloseKernelHandle(HANDLE handle) {
  ::CloseHandle(handle);
}
inline void DestroyIconHandle(HICON icon) {
  ::DestroyIcon(icon);
}
}  // namespace detail

using UniqueHkey = Unique<HKEY, detail::CloseKey>;
using UniqueProvider = Unique<HCRYPTPROV, detail::ReleaseProvider>;
using UniqueHash = Unique<HCRYPTHASH, detail::DestroyHash>;
using UniqueCryptKey = Unique<HCRYPTKEY, detail::DestroyKey>;
using UniqueBrush = Unique<HBRUSH, detail::DeleteGdiObject>;
using UniquePen = Unique<HPEN, detail::DeleteGdiObject>;
using UniqueFont = Unique<HFONT, detail::DeleteGdiObject>;
using UniqueBitmap = Unique<HBITMAP, detail::DeleteGdiObject>;
using UniqueRgn = Unique<HRGN, detail::DeleteGdiObject>;
using UniqueMemoryDc = Unique<HDC, detail::DeleteMemoryDc>;
using UniqueWindow = Unique<HWND, detail::DestroyWindowHandle>;
using UniqueHandle = Unique<HANDLE, detail::CloseKernelHandle>;
using UniqueIcon = Unique<HICON, detail::DestroyIconHandle>;

// GetDC / ReleaseDC.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(::GetDC(window)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (dc_) ::ReleaseDC(window_, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// BeginPaint / EndPaint.
class PaintDc {
 public:
  explicit PaintDc(HWND window) : window_(window) { dc_ = ::BeginPaint(window, &ps_); }
  PaintDc(const PaintDc&) = delete;
  PaintDc& operator=(const PaintDc&) = delete;
  ~PaintDc() { ::EndPaint(window_, &ps_); }
  HDC get() const { return dc_; }
  const PAINTSTRUCT& info() const { return ps_; }

 private:
  HWND window_;
  PAINTSTRUCT ps_{};
  HDC dc_ = nullptr;
};

// SelectObject, restored when the guard goes.
class SelectGuard {
 public:
  SelectGuard(HDC dc, HGDIOBJ object) : dc_(dc), old_(::SelectObject(dc, object)) {}
  SelectGuard(const SelectGuard&) = delete;
  SelectGuard& operator=(const SelectGuard&) = delete;
  ~SelectGuard() {
    if (old_ && old_ != HGDI_ERROR) ::SelectObject(dc_, old_);
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace quillfence
