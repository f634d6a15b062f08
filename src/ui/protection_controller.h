// What keeps the guard protecting, apart from the window that shows it: the engine, the
// change watch, Timer1 and the history file. The main window owns one, gives it its window
// (Timer1 and the watch's reports arrive as that window's messages) and shows the state
// kept here; nothing here reads a control.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/history_file.h"
#include "engine/engine.h"
#include "engine/engine_host.h"
#include "settings/change_watch.h"
#include "ui/event_log.h"

namespace quillfence {

inline constexpr UINT_PTR kTimer1 = 1;
inline constexpr UINT kTimer1Ms = 500;
// Posted by the change watch's thread: something watched has changed.
inline constexpr UINT kWatchReportMessage = WM_APP + 1;
// Posted by the change watch's thread: it has a line for the change log.
inline constexpr UINT kWatchLogMessage = WM_APP + 2;

// Makes the engine that asks through the given host (the main window). The program's
// wiring (src/app) gives it the cipher, the password and the folder; a test may give its own.
using EngineFactory = std::function<std::unique_ptr<Engine>(EngineHost& host)>;

class ProtectionController {
 public:
  // Makes the engine; nothing runs before SetWindow and Start.
  ProtectionController(EngineHost& host, const EngineFactory& makeEngine);
  ~ProtectionController();
  ProtectionController(const ProtectionController&) = delete;
  ProtectionController& operator=(const ProtectionController&) = delete;

  // The window whose Timer1 drives the checks and to which the watch posts its reports.
  void SetWindow(HWND window) { window_ = window; }

  // The start-up check, then the change watch, then Timer1.
  void Start();

  // Timer1's tick and the watch's report and log lines, for the window's message handler;
  // false for every other message.
  bool HandleMessage(UINT message, WPARAM wParam);

  // Whether protection is on: the user's choice, on at every start. Off, neither Timer1
  // nor the watch's reports run a check, and a check that is asking (an alert's wait lets
  // the window's buttons be pressed) asks nothing more; what it has not asked about waits
  // for protection to be on again. The window shows this state; it never reads it back
  // from what it shows.
  bool on() const { return on_; }
  void SetOn(bool on);

  // Timer1 follows the choice; the start-up check enables it when it ends, unless
  // protection was turned off while it was asking. The reports are checked while the
  // timer runs.
  void EnableTimer1(bool enabled);
  bool timerEnabled() const { return timerEnabled_; }

  // Change notifications on keys and folders, started by Start after the start-up check.
  // Without them (stopped, or not startable) the timer alone finds changes. While they run
  // the engine's sources count on the watch's folder notifications instead of arming
  // their own on the same folders. What the watch cannot arm is logged, once.
  bool StartChangeWatch();
  void StopChangeWatch();
  bool changeWatchRunning() const { return watch_ && watch_->running(); }

  // Every log line is appended to the history file at this path as well; an empty path
  // keeps none.
  void KeepHistory(std::wstring path);
  HistoryFile& history() { return history_; }
  void AppendHistory(const std::string& message) { history_.Append(message); }
  // Opens the history file in the user's editor, or says that it cannot.
  void OpenHistory();

  // The settings dialog's "Watch browser policies".
  std::int32_t SetWatchPolicies(bool on) { return engine_->SetWatchPolicies(on); }
  // The settings dialog's group options; 0, or the Windows error of what was not stored.
  std::int32_t SetWatchGroup(PlaceGroup group, bool on) {
    const std::int32_t status = engine_->SetWatchGroup(group, on);
    FollowGroups();
    return status;
  }

  Engine& engine() { return *engine_; }

  // The organisation's policies read again and applied: to the engine (groups forced,
  // answers managed, values allowed), to "Start with Windows", and to protection, which
  // starts again when stopping it is no longer allowed. Runs at Start and whenever the
  // policy keys change; onPolicies then lets the window show them.
  void FollowPolicies();
  void SetOnPolicies(std::function<void()> onPolicies) { onPolicies_ = std::move(onPolicies); }
  const Policies& policies() const { return engine_->policies(); }

  // The system's event log, for the host's events.
  void SendEvent(const GuardEvent& event) { eventLog_.Report(event); }

 private:
  // A group switched on or off (at once, or at the end of the check that was asking) has
  // the change watch ask for the folders again, so that its folders are watched from then
  // on.
  void FollowGroups();
  // Logs the lines the watch's thread queued: the host's log is the window's, and is
  // written on the window's thread alone.
  void LogWatchLines();

  EngineHost& host_;
  std::unique_ptr<Engine> engine_;
  std::array<bool, kPlaceGroupCount> followedGroups_{};
  HistoryFile history_;
  EventLog eventLog_;
  std::function<void()> onPolicies_;
  HWND window_ = nullptr;
  bool on_ = true;
  bool timerEnabled_ = false;
  // The watch's log lines, until the window's thread takes them.
  std::mutex watchLinesMutex_;
  std::vector<std::string> watchLines_;
  // Last, so that its thread stops before anything else here goes.
  std::unique_ptr<ChangeWatch> watch_;
};

}  // namespace quillfence
