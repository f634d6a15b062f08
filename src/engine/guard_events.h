// What the guard reports to the system's event log: one event ID per kind of decision, its
// level, and its fields in a fixed order, so that a collector reads them without the prose.
// The message file (resources/quillfence_events.mc) holds a text for every ID here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quillfence {

inline constexpr char kEventSource[] = "Quillfence";

enum class EventId : std::uint32_t {
  kChangeUndone = 1000,
  kChangeKept = 1001,
  kUndoFailed = 1002,
  kUndoWaiting = 1003,
  kPlaceUnreadable = 1004,
  kPlaceReadable = 1005,
  kRecordRewritten = 1006,
  kProtectionStopped = 1007,
  kProtectionStarted = 1008,
  kGuardStarted = 1009,
  kGuardEnded = 1010,
  kDatabasesLoaded = 1011,
};

enum class EventLevel { kInformation, kWarning, kError };

struct EventInfo {
  EventId id;
  EventLevel level;
  const char* name;  // as the administrators' documentation names it
};

// Every event the guard reports.
const std::vector<EventInfo>& EventTable();

// The fields, in their order as insertion strings %1 to %6.
inline constexpr std::size_t kEventFieldCount = 6;

// Who decided: the user's answer, the organisation's, or its list of allowed values.
inline constexpr char kAnswerYes[] = "YES";
inline constexpr char kAnswerNo[] = "NO";
inline constexpr char kAnswerManagedUndo[] = "MANAGED-UNDO";
inline constexpr char kAnswerManagedKeep[] = "MANAGED-KEEP";
inline constexpr char kAnswerAllowed[] = "ALLOWED";

struct GuardEvent {
  EventId id = EventId::kGuardStarted;
  EventLevel level = EventLevel::kInformation;
  std::string place;
  std::string oldValue;
  std::string newValue;
  std::string spyware;  // the spyware's name, when a database names it
  std::string answer;
  std::string error;  // the Windows error code in decimal, when one failed

  std::array<std::string, kEventFieldCount> Strings() const {
    return {place, oldValue, newValue, spyware, answer, error};
  }
  bool operator==(const GuardEvent&) const = default;
};

// An event of the ID with the level the table gives it and no fields.
GuardEvent MakeEvent(EventId id);

}  // namespace quillfence
