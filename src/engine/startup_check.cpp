// The start-up check: takes the present states, loads the databases, and either saves a
// first record or asks about everything that changed while the guard was not running.
#include <algorithm>

#include "cipher/clsCryptAPI2.h"
#include "engine/engine.h"

namespace quillfence {

std::vector<std::optional<PlaceState>> Engine::TakeStoredBaselines(StoredRecord& record,
                                                                   bool& saveAfter) {
  std::vector<std::optional<PlaceState>> present(table_.size());
  std::vector<std::string> said;
  for (std::size_t row = 0; row < table_.size(); ++row) {
    const WatchedPlace& place = table_[row];
    if (!Watched(place)) continue;
    // A place that cannot be read now is compared once it can be, with the stored entry.
    if (!rows_[row].unreadable) present[row] = rows_[row].baseline;
    if (std::optional<PlaceState>& stored = record.rows[row]) {
      rows_[row].baseline = std::move(*stored);
      rows_[row].baselineUnknown = false;
      continue;
    }
    switch (place.missingEntry) {
      case MissingEntry::kNotCompared:
        present[row].reset();
        break;
      case MissingEntry::kEmpty:
        rows_[row].baseline = place.source->Missing();
        rows_[row].baselineUnknown = false;
        break;
      case MissingEntry::kTakenAndCount:
        host_.AddLogLine(place.baselineLog + std::to_string(rows_[row].baseline.items.size()) +
                         place.baselineLogEnd);
        present[row].reset();
        saveAfter = true;
        break;
      case MissingEntry::kTakenAndSaid:
        if (std::find(said.begin(), said.end(), place.baselineLog) == said.end()) {
          host_.AddLogLine(place.baselineLog);
          said.push_back(place.baselineLog);
        }
        present[row].reset();
        saveAfter = true;
        break;
    }
  }
  return present;
}

void Engine::StartupCheck() {
  BusyScope busy(*this);
  TakeCurrentBaselines();
  LoadDatabases();
  cipher_.SessionStart();

  // The whole stored record is read before the first question, so that an answer saved
  // on the way cannot change what the later comparisons see.
  StoredRecord record = ReadStoredRecord();
  recordKept_ = true;
  if (!record.saved) {
    SaveAndSay();
    return;
  }

  // Every baseline is the stored one before anything is asked: each NO then stores the
  // whole record at once without overwriting an entry that has not been compared yet.
  bool saveAfter = false;
  std::vector<std::optional<PlaceState>> present = TakeStoredBaselines(record, saveAfter);

  // Paused from an alert, the rest waits for protection to start again; the main window
  // is shown all the same.
  for (std::size_t row = 0; row < table_.size(); ++row) {
    const WatchedPlace& place = table_[row];
    if (!Watched(place)) continue;
    if (place.mainWindowBefore) host_.ShowMainWindow();
    if (present[row] && !paused_) DecideChanges(row, *present[row]);
  }
  if (saveAfter) SaveAndSay();
  WatchGroupsWhenDue();
}

}  // namespace quillfence
