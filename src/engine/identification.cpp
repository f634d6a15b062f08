// Spyware identification: a new value or item that a database lists is asked about with
// the spyware named.
#include "engine/engine.h"

namespace quillfence {

std::string Engine::SpywareLine(DatabaseKind kind, std::size_t entry) {
  return kSpywareLinePrefix + SpywareName(kind, entry) + ".";
}

bool Engine::IdentifyEveryListing(std::size_t row, const std::string& value) {
  const WatchedPlace& place = table_[row];
  if (!place.database) return false;
  const std::vector<std::size_t>* matches = database(*place.database).Find(value);
  if (!matches) return false;
  // Every listed entry is visited: after a YES the value still differs from the baseline
  // and a second listing asks again; after a NO it is the baseline and the rest is silent.
  bool undone = false;
  const std::vector<std::size_t> entries = *matches;
  for (std::size_t entry : entries) {
    const std::string& baseline = baselines_[row].text;
    if (value == baseline) continue;
    PlaceChange change;
    change.row = row;
    change.oldValue = baseline;
    change.newValue = value;
    if (Decide(change, SpywareLine(*place.database, entry)) != Answer::kKept) undone = true;
  }
  return undone;
}

std::string Engine::SpywareLineFor(const WatchedPlace& place, const PlaceChange& change) {
  if (!place.database) return {};
  // One question per change, however often it is listed: the first listing names it.
  for (const std::string& lookup : change.lookups) {
    if (const std::vector<std::size_t>* matches = database(*place.database).Find(lookup)) {
      return SpywareLine(*place.database, matches->front());
    }
  }
  return {};
}

}  // namespace quillfence
