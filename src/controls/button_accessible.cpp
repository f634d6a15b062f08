/*
 * Answers accessibility clients for the program's owner-drawn buttons: on a WM_GETOBJECT request
 * for the client object, AnswerButtonGetObject wraps the system's standard accessible object for
 * the window in a ButtonAccessible and hands it to the client. ButtonAccessible answers role,
 * name, state, keyboard shortcut, default action and the press itself from the chameleonButton
 * found through its window handle. It passes every other call, and every call about a child or
 * about a window that is no longer a button, to the standard object. Names come from the caption
 * through SpokenCaption, which drops the access-key markers.
 */
#include "controls/button_accessible.h"

#include <ole2.h>
#include <oleacc.h>

#include <cctype>
#include <string>

#include "controls/chameleonButton.h"
#include "win/text.h"

namespace quillfence {
namespace {

// Written out here: with static linking the import library's IID_IAccessible is not the
// GUID itself, and every QueryInterface with it fails.
constexpr GUID kIidIAccessible = {
    0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kIidIDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kIidIUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Only a VT_I4 holding CHILDID_SELF counts as the button itself; any other variant type or child
// id is answered by the standard object.
bool IsSelf(const VARIANT& child) {
  return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// The length is passed explicitly, so the whole widened text is copied; a null result means the
// allocation failed, which each caller turns into E_OUTOFMEMORY.
BSTR ToBstr(const std::string& text) {
  std::wstring wide = Widen(text);
  return ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// The button's own answers for role, name, state, shortcut and default action; the rest
// comes from the standard object. The object may outlive the window: it then answers
// what the standard object answers for a window that is gone.
class ButtonAccessible final : public IAccessible {
 public:
  ButtonAccessible(HWND window, IAccessible* standard) : window_(window), standard_(standard) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    // All three ids get the same pointer, since IAccessible derives from IDispatch and that from
    // IUnknown; AddRef counts the reference handed to the caller.
    if (IsEqualGUID(riid, kIidIUnknown) || IsEqualGUID(riid, kIidIDispatch) ||
        IsEqualGUID(riid, kIidIAccessible)) {
      *object = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // At zero the object deletes itself, and its destructor releases the standard object it wraps.
    long left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    return standard_->GetTypeInfoCount(count);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return standard_->GetTypeInfo(index, locale, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override {
    return standard_->GetIDsOfNames(riid, names, count, locale, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID locale, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* argument) override {
    return standard_->Invoke(id, riid, locale, flags, params, result, exception, argument);
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return standard_->get_accParent(parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    return standard_->get_accChildCount(count);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
    return standard_->get_accChild(child, object);
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    chameleonButton* button = Button();
    // The button is looked up on each call, so once the window is gone or is not a
    // chameleonButton, the standard object answers instead.
    if (!IsSelf(child) || !button) return standard_->get_accName(child, name);
    if (!name) return E_POINTER;
    *name = ToBstr(SpokenCaption(button->Caption()));
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return standard_->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
    return standard_->get_accDescription(child, text);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    // The button's own answer is always a push button, whatever the standard object would report
    // for the window.
    if (!IsSelf(child) || !Button()) return standard_->get_accRole(child, role);
    if (!role) return E_POINTER;
    ::VariantInit(role);
    role->vt = VT_I4;
    role->lVal = ROLE_SYSTEM_PUSHBUTTON;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    chameleonButton* button = Button();
    if (!IsSelf(child) || !button) return standard_->get_accState(child, state);
    if (!state) return E_POINTER;
    // Every flag is read fresh: for example a focused, pressed, disabled button gives FOCUSABLE |
    // FOCUSED | PRESSED | UNAVAILABLE.
    long flags = STATE_SYSTEM_FOCUSABLE;
    if (::GetFocus() == window_) flags |= STATE_SYSTEM_FOCUSED;
    if (button->Pressed()) flags |= STATE_SYSTEM_PRESSED;
    if (!button->Enabled()) flags |= STATE_SYSTEM_UNAVAILABLE;
    if (!::IsWindowVisible(window_)) flags |= STATE_SYSTEM_INVISIBLE;
    if (button->displayAsDefault()) flags |= STATE_SYSTEM_DEFAULT;
    ::VariantInit(state);
    state->vt = VT_I4;
    state->lVal = flags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return standard_->get_accHelp(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
    return standard_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    chameleonButton* button = Button();
    // An empty access key falls through to the standard object, which also guarantees key[0]
    // exists below.
    if (!IsSelf(child) || !button || button->accessKey().empty())
      return standard_->get_accKeyboardShortcut(child, shortcut);
    if (!shortcut) return E_POINTER;
    std::string key = button->accessKey();
    // Only the first character is raised: an access key "s" is reported as "Alt+S".
    key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    *shortcut = ToBstr("Alt+" + key);
    return *shortcut ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
    return standard_->get_accFocus(child);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
    return standard_->get_accSelection(children);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    if (!IsSelf(child) || !Button()) return standard_->get_accDefaultAction(child, action);
    if (!action) return E_POINTER;
    *action = ToBstr("Press");
    return *action ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
    return standard_->accSelect(flags, child);
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                        VARIANT child) override {
    return standard_->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    return standard_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
    return standard_->accHitTest(x, y, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    chameleonButton* button = Button();
    if (!IsSelf(child) || !button) return standard_->accDoDefaultAction(child);
    // A disabled button refuses the action instead of posting a click that would do nothing.
    if (!button->Enabled()) return E_FAIL;
    // Posted: the press may close the window, which must not happen inside the client's
    // call.
    ::PostMessageW(window_, BM_CLICK, 0, 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
    return standard_->put_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return standard_->put_accValue(child, value);
  }

 private:
  // Private, so the object can only go through Release when its last reference is dropped.
  ~ButtonAccessible() { standard_->Release(); }

  chameleonButton* Button() const { return chameleonButton::FromHwnd(window_); }

  // Starts at one for the creating code's reference, which AnswerButtonGetObject drops once
  // LresultFromObject has taken its own.
  long references_ = 1;
  HWND window_;
  IAccessible* standard_;
};

}  // namespace

// A single & marks the access key and is dropped; && stands for one literal &. For example "Save
// && &Quit" gives "Save & Quit", and a trailing lone & disappears.
std::string SpokenCaption(const std::string& caption) {
  std::string spoken;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        spoken += '&';
        ++i;
      }
      continue;
    }
    spoken += caption[i];
  }
  return spoken;
}

LRESULT AnswerButtonGetObject(HWND button, WPARAM wParam, LPARAM lParam) {
  // Only the client object is answered here; requests for any other object id get the default
  // handling.
  if (static_cast<LONG>(lParam) != OBJID_CLIENT) {
    return ::DefWindowProcW(button, WM_GETOBJECT, wParam, lParam);
  }
  IAccessible* standard = nullptr;
  if (FAILED(::CreateStdAccessibleObject(button, OBJID_CLIENT, kIidIAccessible,
                                         reinterpret_cast<void**>(&standard))) ||
      !standard) {
    // Without a standard object to forward to, the button cannot be wrapped, so the window falls
    // back to the default answer.
    return ::DefWindowProcW(button, WM_GETOBJECT, wParam, lParam);
  }
  auto* object = new ButtonAccessible(button, standard);
  // LresultFromObject takes its own reference for the client, so the creator's reference is
  // released right after; if no reference was taken, that release deletes the object.
  LRESULT result = ::LresultFromObject(kIidIAccessible, wParam, object);
  object->Release();
  return result;
}

}  // namespace quillfence
