/*
 * Reads a window's client accessibility object and runs its default action. ReadAccessible and
 * DoDefaultAction each fetch a fresh object through ClientObject, address it through Self, and
 * release it before returning.
 */
#include "support/accessibility.h"

#include <ole2.h>
#include <oleacc.h>

#include "win/text.h"

namespace quillfence::test {
namespace {

// Spelled out: with static linking the import library's IID_IAccessible is not the GUID.
constexpr GUID kIidIAccessible = {
    0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Takes ownership of the BSTR: converts its full SysStringLen length and frees it; a null BSTR
// gives an empty string.
std::string TakeText(BSTR text) {
  if (!text) return "";
  std::string result = Narrow(std::wstring_view(text, ::SysStringLen(text)));
  ::SysFreeString(text);
  return result;
}

IAccessible* ClientObject(HWND window) {
  IAccessible* object = nullptr;
  if (FAILED(::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), kIidIAccessible,
                                          reinterpret_cast<void**>(&object)))) {
    return nullptr;
  }
  return object;
}

// CHILDID_SELF as a VT_I4 child id makes each call describe the object itself rather than one of
// its children.
VARIANT Self() {
  VARIANT self;
  ::VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  return self;
}

}  // namespace

ComApartment::ComApartment() {
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

ComApartment::~ComApartment() {
  ::CoUninitialize();
}

AccessibleRead ReadAccessible(HWND window) {
  AccessibleRead read;
  IAccessible* object = ClientObject(window);
  // Without an object, found stays false and every field keeps its default of -1 or empty.
  if (!object) return read;
  read.found = true;
  VARIANT value;
  ::VariantInit(&value);
  // Role and state are taken only when returned as VT_I4, else they stay -1; VariantClear empties
  // value before its reuse.
  if (SUCCEEDED(object->get_accRole(Self(), &value)) && value.vt == VT_I4) read.role = value.lVal;
  ::VariantClear(&value);
  if (SUCCEEDED(object->get_accState(Self(), &value)) && value.vt == VT_I4) {
    read.state = value.lVal;
  }
  ::VariantClear(&value);
  BSTR text = nullptr;
  if (SUCCEEDED(object->get_accName(Self(), &text))) read.name = TakeText(text);
  text = nullptr;
  if (SUCCEEDED(object->get_accKeyboardShortcut(Self(), &text))) read.shortcut = TakeText(text);
  text = nullptr;
  if (SUCCEEDED(object->get_accDefaultAction(Self(), &text))) read.defaultAction = TakeText(text);
  object->Release();
  return read;
}

long DoDefaultAction(HWND window) {
  IAccessible* object = ClientObject(window);
  if (!object) return E_NOINTERFACE;
  HRESULT result = object->accDoDefaultAction(Self());
  object->Release();
  return result;
}

}  // namespace quillfence::test
