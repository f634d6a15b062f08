// Drives the alert windows from a thread timer, which keeps firing inside the alert's own
// wait: answers each alert that opens and counts how many were open at once.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

namespace quillfence::test {

// The visible alert windows of this process.
std::vector<HWND> OpenAlerts();

class AlertAnswerer {
 public:
  // Each alert is answered `yes` once it has been open for delayMs.
  explicit AlertAnswerer(bool yes, DWORD delayMs = 0);
  ~AlertAnswerer();
  AlertAnswerer(const AlertAnswerer&) = delete;
  AlertAnswerer& operator=(const AlertAnswerer&) = delete;

  // The new values of the alerts answered, in order.
  const std::vector<std::string>& answered() const { return answered_; }
  // The most alerts that were open at one time.
  std::size_t mostOpen() const { return mostOpen_; }

 private:
  static void CALLBACK OnTick(HWND, UINT, UINT_PTR id, DWORD);
  void Tick();

  bool yes_;
  DWORD delayMs_;
  UINT_PTR timer_ = 0;
  bool inTick_ = false;
  HWND current_ = nullptr;
  DWORD currentSince_ = 0;
  std::vector<std::string> answered_;
  std::size_t mostOpen_ = 0;
};

}  // namespace quillfence::test
