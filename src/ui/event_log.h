// The guard's events written to the system's Application log under the source the
// installer registers. What ReportEventW is handed is EventRecordOf's record, which tests
// read without an event log to look in.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine/guard_events.h"

namespace quillfence {

struct EventRecord {
  WORD type = EVENTLOG_INFORMATION_TYPE;
  DWORD id = 0;
  std::vector<std::wstring> strings;  // the six fields, in order
};

EventRecord EventRecordOf(const GuardEvent& event);

class EventLog {
 public:
  EventLog() = default;
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Writes the event; an event log that cannot be reached loses the event, never the
  // guard's work (the change log and the history file keep their lines).
  void Report(const GuardEvent& event);

 private:
  HANDLE source_ = nullptr;
  bool opened_ = false;
};

}  // namespace quillfence
