// The places from which Windows starts programs on the user's behalf, as the guard looks
// through them when a change it undid keeps coming back: the scheduled tasks the user can
// see (through the Task Scheduler's own interface), the Run and RunOnce values of HKCU and
// of HKLM in both views, the shortcuts of the Startup folders, and the Winlogon and
// Explorer values that start programs. Each entry says what it runs, when it was last
// changed where that is known, and whether it runs at logon or at a short interval; a task
// can be disabled (never deleted) and a Run value removed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings/registry_location.h"

namespace quillfence {

enum class StartKind {
  kTask,             // a scheduled task
  kRunValue,         // a Run or RunOnce value
  kStartupShortcut,  // a shortcut in a Startup folder
  kLogonValue,       // a Winlogon or Explorer value that starts a program
};

struct StartEntry {
  StartKind kind = StartKind::kTask;
  std::string name;     // the task's path, the value's name, the shortcut's file
  std::string where;    // the key or folder it is in ("Task Scheduler" for a task)
  std::string command;  // the program and its arguments, as they run
  // When the entry was registered or last changed, in seconds since 1970 (UTC); 0 when
  // unknown.
  std::int64_t changed = 0;
  bool atLogon = false;
  // How often it repeats, in seconds; 0 when it does not.
  std::int64_t interval = 0;
  bool enabled = true;
  // A Run value: its key and name, for its removal.
  RegistryLocation key = {};
  std::string valueName = {};
};

class StartEntries {
 public:
  virtual ~StartEntries() = default;
  // Every entry found. tasksRead is false when the Task Scheduler could not be reached
  // (the rest is listed all the same).
  virtual std::vector<StartEntry> List(bool& tasksRead) = 0;
  // Disables a task (it stays, switched off) or removes a Run value. 0, or the Windows
  // error (ERROR_ACCESS_DENIED for what needs an administrator); other kinds answer
  // ERROR_NOT_SUPPORTED.
  virtual std::int32_t Stop(const StartEntry& entry) = 0;
};

// The system's own, through the Task Scheduler, the registry and the Startup folders.
std::unique_ptr<StartEntries> SystemStartEntries();

}  // namespace quillfence
