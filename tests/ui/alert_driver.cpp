#include "alert_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/ui_driver.h"
#include "ui/alert_window.h"

namespace quillfence::test {
namespace {

std::map<UINT_PTR, AlertAnswerer*>& Answerers() {
  static std::map<UINT_PTR, AlertAnswerer*> answerers;
  return answerers;
}

BOOL CALLBACK CollectAlert(HWND window, LPARAM found) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof name);
  if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window) &&
      std::string(name) == AlertWindow::kClassName) {
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  }
  return TRUE;
}

// An assertion that fails inside a step run from an alert's wait ends that step and leaves
// the alert waiting for an answer that never comes, until the test runner gives up
// minutes later. A thread timer armed for every test closes an alert that has stayed
// open this long, and fails the test saying so.
constexpr DWORD kAlertFallbackMs = 5000;

class AlertFallback : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    seen_.clear();
    timer_ = ::SetTimer(nullptr, 0, 250, &OnTick);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (timer_) ::KillTimer(nullptr, timer_);
    timer_ = 0;
  }

 private:
  static void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD) {
    DWORD now = ::GetTickCount();
    std::vector<HWND> open = OpenAlerts();
    for (HWND alert : open) {
      auto [it, added] = seen_.emplace(alert, now);
      if (added || now - it->second < kAlertFallbackMs) continue;
      ADD_FAILURE() << "an alert was still open after " << kAlertFallbackMs << " ms (new value '"
                    << WindowText(::GetDlgItem(alert, kAlertNewValue))
                    << "'): closed by the test's fallback";
      seen_.erase(it);
      ::PostMessageA(alert, WM_CLOSE, 0, 0);
    }
    std::erase_if(seen_, [&](const auto& entry) {
      return std::find(open.begin(), open.end(), entry.first) == open.end();
    });
  }

  static inline std::map<HWND, DWORD> seen_;
  UINT_PTR timer_ = 0;
};

const bool kFallbackInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new AlertFallback);
  return true;
}();

}  // namespace

std::vector<HWND> OpenAlerts() {
  std::vector<HWND> found;
  ::EnumWindows(&CollectAlert, reinterpret_cast<LPARAM>(&found));
  return found;
}

AlertAnswerer::AlertAnswerer(bool yes, DWORD delayMs) : yes_(yes), delayMs_(delayMs) {
  timer_ = ::SetTimer(nullptr, 0, 10, &OnTick);
  Answerers()[timer_] = this;
}

AlertAnswerer::~AlertAnswerer() {
  ::KillTimer(nullptr, timer_);
  Answerers().erase(timer_);
}

void CALLBACK AlertAnswerer::OnTick(HWND, UINT, UINT_PTR id, DWORD) {
  auto it = Answerers().find(id);
  if (it != Answerers().end()) it->second->Tick();
}

void AlertAnswerer::Tick() {
  // An answer runs the engine on, which may open the next alert and wait inside this call.
  if (inTick_) return;
  inTick_ = true;
  std::vector<HWND> open = OpenAlerts();
  mostOpen_ = std::max(mostOpen_, open.size());
  if (!open.empty()) {
    HWND alert = open.front();
    if (alert != current_) {
      current_ = alert;
      currentSince_ = ::GetTickCount();
    }
    if (::GetTickCount() - currentSince_ >= delayMs_) {
      answered_.push_back(WindowText(::GetDlgItem(alert, kAlertNewValue)));
      if (answered_.back().empty()) answered_.back() = FieldText(alert, "New value");
      if (answered_.back().empty())
        answered_.back() = WindowText(::GetDlgItem(alert, kAlertNewBho));
      current_ = nullptr;
      ClickControl(::GetDlgItem(alert, yes_ ? kAlertYes : kAlertNo));
    }
  }
  inTick_ = false;
}

}  // namespace quillfence::test
