#include "app/single_instance.h"

#include <cstdint>
#include <optional>

#include "ui/main_window.h"

namespace quillfence {
namespace {

constexpr wchar_t kPublishedName[] = L"Local\\Quillfence.Guard.5713482.Window";
// How long a later start waits for the running guard's main window to exist (it may be
// starting up itself) before it ends quietly.
constexpr DWORD kWaitForWindowMs = 15000;
// A guard publishes its process right after it owns the mutex. A mutex held this long
// with nothing published is not a guard's: another program holds it.
constexpr DWORD kWaitForPublicationMs = 2000;

struct Published {
  std::uint64_t window;
  std::uint32_t processId;
};

bool IsRunning(DWORD processId) {
  UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
  return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// What another running guard has published: its process, and its main window once it has
// one (null before). Nothing when no other guard has published itself; the record lives
// as long as its guard, so a guard that crashed leaves none.
std::optional<HWND> OtherGuard() {
  UniqueHandle mapping(::OpenFileMappingW(FILE_MAP_READ, FALSE, kPublishedName));
  if (!mapping) return std::nullopt;
  const void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(Published));
  if (!view) return std::nullopt;
  Published record = *static_cast<const Published*>(view);
  ::UnmapViewOfFile(view);
  if (record.processId == 0 || record.processId == ::GetCurrentProcessId() ||
      !IsRunning(record.processId)) {
    return std::nullopt;
  }
  auto window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(record.window));
  DWORD owner = 0;
  if (!window || !::IsWindow(window) || ::GetWindowThreadProcessId(window, &owner) == 0 ||
      owner != record.processId) {
    return HWND{};
  }
  return window;
}

}  // namespace

bool GuardInstance::Claim() {
  mutex_.reset(::CreateMutexW(nullptr, TRUE, kGuardMutexName));
  // A mutex that cannot be created (its name taken by another kind of object, or closed
  // to us) counts as held by another program.
  bool owned = mutex_ && ::GetLastError() != ERROR_ALREADY_EXISTS;
  DWORD start = ::GetTickCount();
  for (;;) {
    if (!owned && mutex_) {
      // The owner's end, also by a crash, hands the mutex to us.
      DWORD wait = ::WaitForSingleObject(mutex_.get(), 0);
      owned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
    // A guard that runs without the mutex (another program held it when it started) is
    // found by what it published, also by a start that owns the mutex now.
    std::optional<HWND> other = OtherGuard();
    if (other && *other) {
      DWORD owner = 0;
      ::GetWindowThreadProcessId(*other, &owner);
      // We were just started by the user, so we may hand the foreground on.
      ::AllowSetForegroundWindow(owner);
      ::PostMessageW(*other, ::RegisterWindowMessageW(kBringToFrontMessage), 0, 0);
      return false;
    }
    DWORD waited = ::GetTickCount() - start;
    // Nobody has published a guard: one guard too many beats none.
    if (!other && (owned || waited >= kWaitForPublicationMs) && PublishProcess()) {
      lockHeldElsewhere_ = !owned;
      return true;
    }
    if (waited >= kWaitForWindowMs) {
      // A guard has published itself but shows no window yet: it is still starting.
      if (other) return false;
      // The record could not be taken over all this time: run unpublished.
      lockHeldElsewhere_ = !owned;
      return true;
    }
    ::Sleep(50);
  }
}

bool GuardInstance::PublishProcess() {
  UniqueHandle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            sizeof(Published), kPublishedName));
  // Without a record later starts cannot find this guard; running beats not running.
  if (!mapping) return true;
  bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(Published));
  if (!view) return true;
  auto* record = static_cast<Published*>(view);
  // Creating the record decides between two starts that both found none: the one that
  // did not create it leaves it to the other (whose process may not be written yet)
  // unless it is a dead guard's.
  DWORD other = record->processId;
  if (existed && (other == 0 || (other != ::GetCurrentProcessId() && IsRunning(other)))) {
    ::UnmapViewOfFile(view);
    return false;
  }
  record->window = 0;
  record->processId = ::GetCurrentProcessId();
  ::UnmapViewOfFile(view);
  published_ = std::move(mapping);
  return true;
}

void GuardInstance::Publish(HWND mainWindow) {
  if (!published_) return;
  void* view = ::MapViewOfFile(published_.get(), FILE_MAP_WRITE, 0, 0, sizeof(Published));
  if (!view) return;
  auto* record = static_cast<Published*>(view);
  record->processId = ::GetCurrentProcessId();
  record->window = reinterpret_cast<std::uintptr_t>(mainWindow);
  ::UnmapViewOfFile(view);
}

}  // namespace quillfence
