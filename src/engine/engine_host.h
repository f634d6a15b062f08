// The engine reaches the user only through this interface. The main window implements it
// with the alert windows; tests implement it with a script.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/guard_events.h"
#include "engine/names.h"
#include "engine/watched_place.h"

namespace quillfence {

// One change of a question as the alert shows it: its title, its fields, and what YES does
// to it. A question about several changes holds one for each, so every item keeps its own
// name and fields.
struct ShownItem {
  std::string title;
  std::vector<ShownField> fields;
  std::string yesDoes;
  bool operator==(const ShownItem&) const = default;
};

// A question about one change of a watched place. It carries its row, whose attributes and
// texts say how it is shown: the UI never asks where it came from.
struct Question {
  const WatchedPlace* place = nullptr;
  std::string oldValue;
  std::string newValue;
  std::string spywareLine;  // empty: the spyware label stays hidden
  // The item alert: what the new item is registered as, and its file.
  std::string progId;
  std::string location;
  // A line under the values; empty: none.
  std::string note;
  // A question about several changes at once (the changes a pass finds in a list, or the
  // rest of a flood of names): the item of each, the added ones first. oldValue and
  // newValue then say how many were removed and added, with the first few. Empty for a
  // question about one change.
  std::vector<std::string> items = {};
  // A change that keeps coming back: the line that says how often and since when, and the
  // probable sources of it, best first. Empty before the change's second return.
  std::string returns = {};
  std::vector<std::string> sources = {};
  // Every change of the question, field by field, in the order of the changes.
  std::vector<ShownItem> details = {};
};

class EngineHost {
 public:
  virtual ~EngineHost() = default;
  // Shows the row's alert filled from the question, waits for the answer; true is YES.
  virtual bool Ask(const Question& question) = 0;
  // Appends the time of day followed by the message to the change log.
  virtual void AddLogLine(const std::string& message) = 0;
  // Shows the success notice with the text; it closes itself.
  virtual void ShowSuccess(const std::string& text) = 0;
  virtual void SetDatabaseDate(DatabaseKind kind, const std::string& date) = 0;
  // The start-up step that shows the main window before the BHO questions.
  virtual void ShowMainWindow() = 0;
  // Some watched place cannot be read now (true), or every one can again (false): the
  // protection is partial meanwhile, and the main window's status says so.
  virtual void ShowPartialProtection(bool partial) = 0;
  // Runs work that may take long (an undo of thousands of items) and returns once it is
  // done. The main window runs it on a thread of its own and answers its messages
  // meanwhile, as while a question is open: the engine is busy then, so a tick or a change
  // that comes meanwhile starts no check. A host without a window runs it at once. An
  // exception of the work comes out here.
  virtual void RunInBackground(const std::function<void()>& work) { work(); }
  // The time now, in seconds since 1970 (UTC): what the memory of undone changes goes by.
  virtual std::int64_t Now() const;
  // Hands an event to the system's event log; the change log has its own line meanwhile.
  virtual void SendEvent(const GuardEvent& event) { (void)event; }
};

}  // namespace quillfence
