// The real quillfence.exe, started beside this test program and driven from outside as a
// user (and as spyware) would.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "win/paths.h"

namespace quillfence::test {

class GuardProcess {
 public:
  explicit GuardProcess(const std::string& arguments = "");
  // The program at exePath (another copy, an installed one) instead of the one beside us.
  GuardProcess(const std::string& exePath, const std::string& arguments);
  ~GuardProcess();
  GuardProcess(const GuardProcess&) = delete;
  GuardProcess& operator=(const GuardProcess&) = delete;

  bool running() const;
  DWORD id() const { return info_.dwProcessId; }
  // Waits for the process to end; false when it still runs after the time.
  bool WaitForExit(DWORD timeoutMs, DWORD* exitCode = nullptr) const;
  // Ends it at once, as a crash would, and waits until it is gone.
  void Kill();

 private:
  void Start(const std::string& exePath, const std::string& arguments);
  PROCESS_INFORMATION info_{};
};

// A visible top-level window of the given process with this caption (and class, when
// given), waited for.
HWND WaitForWindow(DWORD processId, const char* caption, DWORD timeoutMs,
                   const char* className = nullptr);

inline constexpr char kMainWindowClass[] = "QuillfenceMain";

// Polls (without a message loop of its own) until the condition holds or time runs out.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs);

// Moves the real mouse pointer to the centre of the control and clicks the left button.
void RealClick(HWND control);

std::string ControlText(HWND window, int id);

}  // namespace quillfence::test
