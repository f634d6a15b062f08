/*
 * Runs a caller's function on a new thread while this thread keeps delivering its own messages
 * until that thread has ended. A Job on the caller's stack carries the function to the thread and
 * any exception back; it is read only after the final wait, so this stack frame always outlives
 * the thread.
 */
#include "ui/background_work.h"

#include <windows.h>

#include <exception>
#include <optional>

#include "ui/message_loop.h"
#include "win/unique.h"

namespace quillfence {
namespace {

struct Job {
  const std::function<void()>* work;
  std::exception_ptr error;
};

DWORD WINAPI RunJob(void* parameter) {
  Job& job = *static_cast<Job*>(parameter);
  try {
    (*job.work)();
  } catch (...) {
    job.error = std::current_exception();
  }
  return 0;
}

}  // namespace

void RunWhileAnswering(const std::function<void()>& work) {
  Job job{&work, nullptr};
  UniqueHandle thread(::CreateThread(nullptr, 0, &RunJob, &job, 0, nullptr));
  if (!thread) {
    work();
    return;
  }
  HANDLE handle = thread.get();
  std::optional<int> quit;
  while (!quit) {
    const DWORD woke =
        ::MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // Only message arrival (WAIT_OBJECT_0 + 1) keeps the loop going; the thread's end or a failed
    // wait leaves it.
    if (woke != WAIT_OBJECT_0 + 1) break;
    MSG msg;
    while (!quit && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = static_cast<int>(msg.wParam);
      } else {
        DeliverMessage(msg);
      }
    }
  }
  // The work is finished whatever ended the handling: it holds the caller's changes.
  ::WaitForSingleObject(handle, INFINITE);
  if (quit) ::PostQuitMessage(*quit);
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace quillfence
