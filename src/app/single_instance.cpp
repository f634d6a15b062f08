#include "app/single_instance.h"

#include <cstdint>

#include "ui/main_window.h"

namespace quillfence {
namespace {

constexpr wchar_t kMutexName[] = L"Local\\Quillfence.Guard.5713482";
constexpr wchar_t kPublishedName[] = L"Local\\Quillfence.Guard.5713482.Window";
// How long a later start waits for the running guard's main window to exist (it may be
// starting up itself) before it ends quietly.
constexpr DWORD kWaitForWindowMs = 15000;

struct Published {
  std::uint64_t window;
  std::uint32_t processId;
};

// The running guard's main window, checked against the process that published it: a
// guard that crashed leaves a record whose window is gone.
HWND PublishedWindow() {
  UniqueHandle mapping(::OpenFileMappingW(FILE_MAP_READ, FALSE, kPublishedName));
  if (!mapping) return nullptr;
  const void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(Published));
  if (!view) return nullptr;
  Published record = *static_cast<const Published*>(view);
  ::UnmapViewOfFile(view);
  auto window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(record.window));
  DWORD owner = 0;
  if (!window || !::IsWindow(window) || ::GetWindowThreadProcessId(window, &owner) == 0 ||
      owner != record.processId || owner == ::GetCurrentProcessId()) {
    return nullptr;
  }
  return window;
}

}  // namespace

bool GuardInstance::Claim() {
  mutex_.reset(::CreateMutexW(nullptr, TRUE, kMutexName));
  // Without the mutex nothing can tell whether another guard runs; one guard too many is
  // better than none.
  if (!mutex_) return true;
  if (::GetLastError() != ERROR_ALREADY_EXISTS) return true;
  DWORD start = ::GetTickCount();
  for (;;) {
    // The owner's end, also by a crash, hands the mutex to us.
    DWORD wait = ::WaitForSingleObject(mutex_.get(), 0);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return true;
    if (HWND window = PublishedWindow()) {
      DWORD owner = 0;
      ::GetWindowThreadProcessId(window, &owner);
      // We were just started by the user, so we may hand the foreground on.
      ::AllowSetForegroundWindow(owner);
      ::PostMessageW(window, ::RegisterWindowMessageW(kBringToFrontMessage), 0, 0);
      return false;
    }
    if (::GetTickCount() - start >= kWaitForWindowMs) return false;
    ::WaitForSingleObject(mutex_.get(), 50);
  }
}

void GuardInstance::Publish(HWND mainWindow) {
  published_.reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(Published), kPublishedName));
  if (!published_) return;
  void* view = ::MapViewOfFile(published_.get(), FILE_MAP_WRITE, 0, 0, sizeof(Published));
  if (!view) return;
  auto* record = static_cast<Published*>(view);
  record->processId = ::GetCurrentProcessId();
  record->window = reinterpret_cast<std::uintptr_t>(mainWindow);
  ::UnmapViewOfFile(view);
}

}  // namespace quillfence
