// One guard per user session. The first start owns a mutex in the session's namespace and
// publishes its process and then its main window; a later start asks that window to come
// to the front and ends. The system releases the mutex of a guard that crashed, so the
// next start takes over instead of waiting for it. A mutex that another program holds,
// with no guard published behind it, does not keep the guard from running.
#pragma once

#include <windows.h>

#include "win/unique.h"

namespace quillfence {

class GuardInstance {
 public:
  GuardInstance() = default;
  GuardInstance(const GuardInstance&) = delete;
  GuardInstance& operator=(const GuardInstance&) = delete;

  // True when this process is now the session's guard. Otherwise the running guard has
  // been asked to show its main window (or, still starting, never showed one within the
  // wait), and the caller ends without asking anything.
  bool Claim();

  // True when this guard runs without the mutex: another program held it (or the name)
  // and no guard had published itself behind it.
  bool lockHeldElsewhere() const { return lockHeldElsewhere_; }

  // Tells later starts which window to bring to the front.
  void Publish(HWND mainWindow);

 private:
  // Publishes this process as the session's guard, before it has a window. False when
  // another live guard has published itself first.
  bool PublishProcess();

  UniqueHandle mutex_;
  UniqueHandle published_;
  bool lockHeldElsewhere_ = false;
};

// The name of the lock, in the session's namespace.
inline constexpr wchar_t kGuardMutexName[] = L"Local\\Quillfence.Guard.5713482";

// The change-log line of a guard that runs although another program holds its lock.
inline constexpr char kLogLockHeldElsewhere[] =
    " - Another program held the one-guard lock - guard started anyway";

}  // namespace quillfence
