// The watched places beyond IE, the browser policies: compared at every tick and at
// start-up like the pages and decided in the one decision path.
#include "engine/engine.h"
#include "engine/options.h"

namespace quillfence {

// Only browser-policy rows count as watched here, and only while the option is on; every other
// group answers false.
bool Engine::Watched(const WatchedPlace& place) const {
  return place.group == PlaceGroup::kBrowserPolicy && watchPolicies_;
}

void Engine::TakePlaceBaselines() {
  const auto& table = WatchedPlaces();
  PlaceReader reader;
  for (std::size_t row = 0; row < table.size(); ++row) {
    // Every row's refusal is cleared, not only policy rows, so a change refused earlier is judged
    // afresh against the new baseline.
    refused_[row].reset();
    if (table[row].group != PlaceGroup::kBrowserPolicy) continue;
    placeBaselines_[row] = reader.Read(table[row]);
  }
}

void Engine::SetWatchPolicies(bool on) {
  WriteWatchPolicies(on);
  // The option is written even when unchanged; only a real switch rebaselines and saves.
  if (on == watchPolicies_) return;
  watchPolicies_ = on;
  // What an administrator set while the policies were not watched is not asked about.
  if (on) TakePlaceBaselines();
  SaveBaseline();
}

void Engine::CheckPlaces() {
  const auto& table = WatchedPlaces();
  PlaceReader reader;
  for (std::size_t row = 0; row < table.size(); ++row) {
    const WatchedPlace& place = table[row];
    if (!Watched(place)) continue;
    PlaceState current = reader.Read(place);
    // A refused row is skipped while it still reads as it did after the refusal; once it differs,
    // the refusal is dropped and the row is compared with its baseline again.
    if (refused_[row]) {
      if (*refused_[row] == current) continue;
      refused_[row].reset();
    }
    for (const PlaceChange& change : ComparePlace(place, row, placeBaselines_[row], current)) {
      if (DecidePlace(place, change, Save::kNow) == PlaceAnswer::kRefused) {
        // After a refusal the row is read again and remembered, and its remaining changes wait for
        // a later tick.
        refused_[row] = PlaceReader().Read(place);
        break;
      }
    }
  }
}

bool Engine::StartupComparePlaces(const StoredRecord& record) {
  if (!watchPolicies_) return false;
  bool saveAfter = false;
  const auto& table = WatchedPlaces();
  bool taken = false;
  for (std::size_t row = 0; row < table.size(); ++row) {
    const WatchedPlace& place = table[row];
    if (!Watched(place)) continue;
    const std::optional<PlaceState>& stored = record.places[row];
    // A row is compared only when the record saved places and holds an entry for that row;
    // otherwise the caller's fresh read stays its baseline.
    if (!record.placesSaved || !stored) {
      // The present state, taken by the caller, stays the baseline.
      taken = true;
      continue;
    }
    // The caller's fresh read becomes the current state and the stored one the baseline, so
    // changes made while the program was not running are asked about; Save::kByCaller leaves
    // saving to the caller, which the return value requests.
    const PlaceState present = placeBaselines_[row];
    placeBaselines_[row] = *stored;
    for (const PlaceChange& change : ComparePlace(place, row, *stored, present)) {
      PlaceAnswer answer = DecidePlace(place, change, Save::kByCaller);
      if (answer == PlaceAnswer::kKept) saveAfter = true;
      if (answer == PlaceAnswer::kRefused) {
        refused_[row] = PlaceReader().Read(place);
        break;
      }
    }
  }
  if (taken) {
    host_.AddLogLine(kLogPlacesBaseline);
    saveAfter = true;
  }
  return saveAfter;
}

std::string Engine::PlaceSpywareName(const WatchedPlace& place, const PlaceChange& change) {
  const std::optional<DatabaseKind>& kind = place.database;
  // Rows without a spyware database have no name; otherwise the first lookup with any match names
  // it, by its first match.
  if (!kind) return {};
  for (const std::string& lookup : change.lookups) {
    std::vector<std::size_t> matches = databases_.Find(*kind, lookup);
    if (!matches.empty()) return databases_.Name(*kind, matches.front());
  }
  return {};
}

}  // namespace quillfence
