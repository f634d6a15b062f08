/*
 * Gives every event ID its level and name through one table, and builds blank events from it, so
 * an event's level is set in one place only. MakeEvent looks the ID up in that table and leaves
 * all six fields empty for the caller to fill.
 */
#include "engine/guard_events.h"

namespace quillfence {

const std::vector<EventInfo>& EventTable() {
  // Built once on the first call, and kept for the program's life.
  static const std::vector<EventInfo> table = {
      {EventId::kChangeUndone, EventLevel::kInformation, "Change detected and undone"},
      {EventId::kChangeKept, EventLevel::kWarning, "Change detected and kept"},
      {EventId::kUndoFailed, EventLevel::kError, "Undo failed"},
      {EventId::kUndoWaiting, EventLevel::kWarning, "Undo waiting for the browser"},
      {EventId::kPlaceUnreadable, EventLevel::kWarning, "Place unreadable"},
      {EventId::kPlaceReadable, EventLevel::kInformation, "Place readable again"},
      {EventId::kRecordRewritten, EventLevel::kWarning, "Record rewritten"},
      {EventId::kProtectionStopped, EventLevel::kWarning, "Protection stopped"},
      {EventId::kProtectionStarted, EventLevel::kInformation, "Protection started"},
      {EventId::kGuardStarted, EventLevel::kInformation, "Guard started"},
      {EventId::kGuardEnded, EventLevel::kInformation, "Guard ended"},
      {EventId::kDatabasesLoaded, EventLevel::kInformation, "Databases loaded"},
  };
  return table;
}

GuardEvent MakeEvent(EventId id) {
  GuardEvent event;
  event.id = id;
  // The scan does not stop at a match, so a repeated ID takes the level of its last entry; an ID
  // with no entry keeps the default information level.
  for (const EventInfo& info : EventTable()) {
    if (info.id == id) event.level = info.level;
  }
  return event;
}

}  // namespace quillfence
