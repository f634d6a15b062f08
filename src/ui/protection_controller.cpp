#include "ui/protection_controller.h"

#include <shellapi.h>

#include "desktop/autostart.h"

namespace quillfence {

ProtectionController::ProtectionController(EngineHost& host, const EngineFactory& makeEngine)
    : host_(host), engine_(makeEngine(host)) {}

ProtectionController::~ProtectionController() {
  StopChangeWatch();
}

void ProtectionController::Start() {
  FollowPolicies();
  engine_->StartupCheck();
  StartChangeWatch();
  // Stopped from an alert of the start-up check, protection stays stopped.
  EnableTimer1(on_);
}

bool ProtectionController::HandleMessage(UINT message, WPARAM wParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam != kTimer1) return false;
      LogWatchLines();
      // Without the change watch the tick reads the policies, as it reads every place.
      if (!changeWatchRunning()) FollowPolicies();
      engine_->CheckSettings();
      FollowGroups();
      return true;
    case kWatchReportMessage:
      // Taken before anything is read, also with protection off: a change from now on is
      // reported again. The engine's busy flag covers this message arriving inside an
      // alert's wait.
      if (watch_) watch_->TakeChange();
      LogWatchLines();
      FollowPolicies();
      if (timerEnabled_) engine_->CheckOnChange();
      FollowGroups();
      return true;
    case kWatchLogMessage:
      LogWatchLines();
      return true;
  }
  return false;
}

void ProtectionController::FollowPolicies() {
  const Policies policies = ReadPolicies();
  bool changed = policies != engine_->policies();
  engine_->ApplyPolicies(policies);
  FollowGroups();
  if (policies.startWithWindows && *policies.startWithWindows != StartsWithWindows()) {
    SetStartWithWindows(*policies.startWithWindows);
  }
  if (!policies.stopAllowed && !on_) {
    SetOn(true);
    GuardEvent event = MakeEvent(EventId::kProtectionStarted);
    SendEvent(event);
    changed = true;
  }
  if (changed && onPolicies_) onPolicies_();
}

void ProtectionController::SetOn(bool on) {
  on_ = on;
  // A check that is asking (the button was pressed while an alert waits) asks no more.
  engine_->SetPaused(!on);
  EnableTimer1(on);
}

void ProtectionController::EnableTimer1(bool enabled) {
  timerEnabled_ = enabled;
  if (enabled) {
    ::SetTimer(window_, kTimer1, kTimer1Ms, nullptr);
  } else {
    ::KillTimer(window_, kTimer1);
  }
}

void ProtectionController::FollowGroups() {
  bool changed = false;
  for (std::size_t group = 0; group < kPlaceGroupCount; ++group) {
    const bool watched = engine_->watchGroup(static_cast<PlaceGroup>(group));
    changed = changed || watched != followedGroups_[group];
    followedGroups_[group] = watched;
  }
  if (changed && watch_) watch_->AskFoldersAgain();
}

bool ProtectionController::StartChangeWatch() {
  // The groups as they are now; the watch asks for their folders as it starts.
  FollowGroups();
  if (!watch_) {
    HWND window = window_;
    const Engine* engine = engine_.get();
    // The policy keys wake the guard as the places do.
    std::vector<WatchedKey> keys = engine_->WatchedKeys();
    for (WatchedKey& key : PolicyWatchKeys()) keys.push_back(std::move(key));
    watch_ = std::make_unique<ChangeWatch>(
        std::move(keys), [window] { ::PostMessageW(window, kWatchReportMessage, 0, 0); },
        [engine] { return engine->WatchedFolders(); },
        [this, window](const std::string& line) {
          {
            std::lock_guard lock(watchLinesMutex_);
            watchLines_.push_back(line);
          }
          // A message that cannot be posted leaves the line to the next tick or report.
          ::PostMessageW(window, kWatchLogMessage, 0, 0);
        });
  }
  const bool started = watch_->Start();
  // While it runs, sources that list folders take its numbers instead of arming
  // notifications of their own on the same folders.
  engine_->SetFolderChanges(started ? watch_.get() : nullptr);
  return started;
}

void ProtectionController::StopChangeWatch() {
  engine_->SetFolderChanges(nullptr);
  if (watch_) watch_->Stop();
}

void ProtectionController::LogWatchLines() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(watchLinesMutex_);
    lines.swap(watchLines_);
  }
  for (const std::string& line : lines) host_.AddLogLine(line);
}

void ProtectionController::KeepHistory(std::wstring path) {
  history_ = HistoryFile(std::move(path));
}

void ProtectionController::OpenHistory() {
  const std::wstring& path = history_.path();
  if (history_.EnsureExists()) {
    // .log files open in the user's editor; where nothing is associated, in Notepad.
    auto opened = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(window_, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (opened > 32) return;
    std::wstring quoted = L"\"" + path + L"\"";
    opened = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(window_, nullptr, L"notepad.exe", quoted.c_str(), nullptr, SW_SHOWNORMAL));
    if (opened > 32) return;
  }
  std::wstring text = L"The history file could not be opened:\n" + path;
  ::MessageBoxW(window_, text.c_str(), L"Quillfence", MB_OK | MB_ICONWARNING);
}

}  // namespace quillfence
