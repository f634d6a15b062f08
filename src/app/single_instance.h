// One guard per user session. The first start owns a mutex in the session's namespace and
// publishes its main window; a later start asks that window to come to the front and
// ends. The system releases the mutex of a guard that crashed, so the next start takes
// over instead of waiting for it.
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
  // been asked to show its main window (or never showed one within the wait), and the
  // caller ends without asking anything.
  bool Claim();

  // Tells later starts which window to bring to the front.
  void Publish(HWND mainWindow);

 private:
  UniqueHandle mutex_;
  UniqueHandle published_;
};

}  // namespace quillfence
