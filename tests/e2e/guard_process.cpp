/*
 * Starts quillfence.exe as a child process and drives it from outside. GuardProcess owns the
 * process and thread handles that CreateProcessA fills in, and kills the process when it goes out
 * of scope. WaitForWindow repeats a full EnumWindows pass through WaitFor until MatchWindow finds
 * a visible window of that process with the caption. RealClick and ControlText then act on the
 * controls of the window it returns.
 */
#include "guard_process.h"

#include <iterator>

#include "win/text.h"

#include <gtest/gtest.h>

namespace quillfence::test {

GuardProcess::GuardProcess(const std::string& arguments) {
  Start(ExeFolder() + "\\quillfence.exe", arguments);
}

GuardProcess::GuardProcess(const std::string& exePath, const std::string& arguments) {
  Start(exePath, arguments);
}

void GuardProcess::Start(const std::string& exe, const std::string& arguments) {
  // The exe path is quoted so that a folder with spaces stays one argument, e.g. "C:\a
  // b\quillfence.exe" -NOSPLASH.
  std::string command = "\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments);
  // The working directory is the exe's own folder. A path without a backslash gives npos, so
  // substr keeps the whole string.
  std::string folder = exe.substr(0, exe.find_last_of('\\'));
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  if (!::CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &info_)) {
    ADD_FAILURE() << "could not start " << exe << ": " << ::GetLastError();
  }
}

GuardProcess::~GuardProcess() {
  if (info_.hProcess) {
    // Kill also ends a guard the test left running, so no process outlives the object that started
    // it.
    Kill();
    ::CloseHandle(info_.hProcess);
    ::CloseHandle(info_.hThread);
  }
}

bool GuardProcess::WaitForExit(DWORD timeoutMs, DWORD* exitCode) const {
  if (!info_.hProcess || ::WaitForSingleObject(info_.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    return false;
  }
  if (exitCode) ::GetExitCodeProcess(info_.hProcess, exitCode);
  return true;
}

void GuardProcess::Kill() {
  if (!info_.hProcess) return;
  ::TerminateProcess(info_.hProcess, 0);
  ::WaitForSingleObject(info_.hProcess, 5000);
}

bool GuardProcess::running() const {
  return info_.hProcess && ::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
  DWORD start = ::GetTickCount();
  while (!condition()) {
    // On timeout the condition is checked once more, so a change that lands during the last 20 ms
    // sleep still counts. Unsigned subtraction keeps the elapsed time right across a GetTickCount
    // wraparound.
    if (::GetTickCount() - start >= timeoutMs) return condition();
    ::Sleep(20);
  }
  return true;
}

namespace {

struct FindRequest {
  DWORD processId;
  const char* caption;
  const char* className;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* request = reinterpret_cast<FindRequest*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != request->processId || !::IsWindowVisible(window)) return TRUE;
  char text[256] = {};
  ::GetWindowTextA(window, text, sizeof(text));
  if (std::string(text) != request->caption) return TRUE;
  if (request->className) {
    char name[256] = {};
    ::GetClassNameA(window, name, sizeof(name));
    if (std::string(name) != request->className) return TRUE;
  }
  request->found = window;
  // FALSE stops the enumeration at the first match.
  return FALSE;
}

}  // namespace

HWND WaitForWindow(DWORD processId, const char* caption, DWORD timeoutMs, const char* className) {
  FindRequest request{processId, caption, className, nullptr};
  WaitFor(
      [&] {
        request.found = nullptr;
        ::EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&request));
        return request.found != nullptr;
      },
      timeoutMs);
  // Null when no matching window appeared within timeoutMs.
  return request.found;
}

void RealClick(HWND control) {
  RECT r;
  ::GetWindowRect(control, &r);
  ::SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  ::Sleep(50);
  INPUT inputs[2] = {};
  inputs[0].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].type = INPUT_MOUSE;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ::SendInput(1, &inputs[0], sizeof(INPUT));
  ::Sleep(50);
  ::SendInput(1, &inputs[1], sizeof(INPUT));
}

std::string ControlText(HWND window, int id) {
  wchar_t text[1024] = {};
  ::SendMessageW(::GetDlgItem(window, id), WM_GETTEXT, std::size(text),
                 reinterpret_cast<LPARAM>(text));
  return Narrow(text);
}

}  // namespace quillfence::test
