/*
 * Drives UI from inside the test's message loops. RunSoon queues a step keyed by its timer id, and
 * OnTimer runs it once. Clicks go to a control as messages, keys go through the system input
 * queue, and PumpUntil dispatches messages while polling a condition.
 */
#include "support/ui_driver.h"

#include <vector>
#include "win/text.h"

#include <map>

namespace quillfence::test {
namespace {

std::map<UINT_PTR, std::function<void()>>& Pending() {
  // A function-local static shared by RunSoon and OnTimer, so it exists before the first timer
  // fires.
  static std::map<UINT_PTR, std::function<void()>> pending;
  return pending;
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  auto it = Pending().find(id);
  if (it == Pending().end()) return;
  std::function<void()> step = std::move(it->second);
  Pending().erase(it);
  step();
}

}  // namespace

void RunSoon(std::function<void()> step, UINT delayMs) {
  UINT_PTR id = ::SetTimer(nullptr, 0, delayMs, &OnTimer);
  Pending()[id] = std::move(step);
}

void ClickControl(HWND control) {
  RECT r;
  ::GetClientRect(control, &r);
  LPARAM at = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
  ::SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::SendMessageA(control, WM_LBUTTONUP, 0, at);
}

void PumpFor(DWORD milliseconds) {
  PumpUntil([] { return false; }, milliseconds);
}

bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  DWORD start = ::GetTickCount();
  while (!condition()) {
    // Unsigned subtraction stays right across a tick-count wrap. The condition is checked once
    // more, so a change at the last moment still counts.
    if (::GetTickCount() - start >= timeoutMs) return condition();
    // Between passes the thread waits up to 10 ms, or until input arrives.
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

std::string FieldText(HWND alert, const std::string& name) {
  // The ids of the details alert: names and values in pairs from 1000.
  constexpr int kFirstName = 1000;
  // Stops at the first id with no label. The value sits at the id right after its label.
  for (int id = kFirstName;; id += 2) {
    HWND label = ::GetDlgItem(alert, id);
    if (!label) return {};
    const std::string text = WindowText(label);
    if (text == name || text == name + " (changed)") return WindowText(::GetDlgItem(alert, id + 1));
  }
}

std::string WindowText(HWND window) {
  // Text longer than 1023 characters is cut off.
  wchar_t buffer[1024] = {};
  ::SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer));
  return Narrow(buffer);
}

bool IsTopmost(HWND window) {
  return (::GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

void SendKeys(std::initializer_list<std::pair<WORD, bool>> strokes) {
  std::vector<INPUT> inputs;
  for (auto [key, up] : strokes) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(::MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
  }
  ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

}  // namespace quillfence::test
