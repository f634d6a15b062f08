// Move-only owners for Win32 handles: whatever is opened is released on every path,
// also when an exception passes.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <type_traits>
#include <utility>

namespace quillfence {

// `Invalid` is the integer value of the handle that holds nothing: 0 for most handle types,
// -1 for those whose functions fail with INVALID_HANDLE_VALUE (FindFirstFile, CreateFile).
template <typename T, auto Close, auto Invalid = 0>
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
  T release() { return std::exchange(value_, None()); }
  void reset(T value = None()) {
    T old = std::exchange(value_, value);
    if (old != None()) Close(old);
  }
  explicit operator bool() const { return value_ != None(); }

 private:
  static T None() {
    if constexpr (std::is_pointer_v<T>) {
      return reinterpret_cast<T>(static_cast<std::intptr_t>(Invalid));
    } else {
      return static_cast<T>(Invalid);
    }
  }

  T value_ = None();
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
inline void CloseFind(HANDLE find) {
  ::FindClose(find);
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
// FindFirstFile / FindClose; holds INVALID_HANDLE_VALUE when empty.
using UniqueFind = Unique<HANDLE, detail::CloseFind, -1>;
// CreateFile / CloseHandle; holds INVALID_HANDLE_VALUE when empty.
using UniqueFile = Unique<HANDLE, detail::CloseKernelHandle, -1>;

// GetDC / ReleaseDC.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(::GetDC(window)) {}
  WindowDc(WindowDc&& other) noexcept
      : window_(other.window_), dc_(std::exchange(other.dc_, nullptr)) {}
  WindowDc& operator=(WindowDc&& other) noexcept {
    if (this != &other) {
      Release();
      window_ = other.window_;
      dc_ = std::exchange(other.dc_, nullptr);
    }
    return *this;
  }
  ~WindowDc() { Release(); }
  HDC get() const { return dc_; }

 private:
  void Release() {
    if (dc_) ::ReleaseDC(window_, std::exchange(dc_, nullptr));
  }

  HWND window_;
  HDC dc_;
};

// BeginPaint / EndPaint.
class PaintDc {
 public:
  explicit PaintDc(HWND window) : window_(window) { dc_ = ::BeginPaint(window, &ps_); }
  PaintDc(PaintDc&& other) noexcept
      : window_(std::exchange(other.window_, nullptr)), ps_(other.ps_), dc_(other.dc_) {}
  PaintDc& operator=(PaintDc&& other) noexcept {
    if (this != &other) {
      End();
      window_ = std::exchange(other.window_, nullptr);
      ps_ = other.ps_;
      dc_ = other.dc_;
    }
    return *this;
  }
  ~PaintDc() { End(); }
  HDC get() const { return dc_; }
  const PAINTSTRUCT& info() const { return ps_; }

 private:
  void End() {
    if (window_) ::EndPaint(std::exchange(window_, nullptr), &ps_);
  }

  HWND window_;
  PAINTSTRUCT ps_{};
  HDC dc_ = nullptr;
};

// SelectObject; the original object goes back in when the guard goes (or at Restore).
class SelectGuard {
 public:
  SelectGuard() = default;
  SelectGuard(HDC dc, HGDIOBJ object) { Select(dc, object); }
  SelectGuard(SelectGuard&& other) noexcept
      : dc_(std::exchange(other.dc_, nullptr)), old_(std::exchange(other.old_, nullptr)) {}
  SelectGuard& operator=(SelectGuard&& other) noexcept {
    if (this != &other) {
      Restore();
      dc_ = std::exchange(other.dc_, nullptr);
      old_ = std::exchange(other.old_, nullptr);
    }
    return *this;
  }
  ~SelectGuard() { Restore(); }

  // Selects `object`; what is restored stays the object that was there before the first
  // selection of this guard.
  void Select(HDC dc, HGDIOBJ object) {
    HGDIOBJ previous = ::SelectObject(dc, object);
    if (!old_) {
      dc_ = dc;
      old_ = previous;
    }
  }
  // Puts the original back now (before the selected object is freed).
  void Restore() {
    if (old_ && old_ != HGDI_ERROR) ::SelectObject(dc_, old_);
    dc_ = nullptr;
    old_ = nullptr;
  }

 private:
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

}  // namespace quillfence
