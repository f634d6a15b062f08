// Spyware identification: a new value or item that a database lists is asked about with
// the spyware named.
#include "engine/engine.h"

namespace quillfence {

void Engine::LoadDatabases() {
  databases_.Load();
  std::size_t loaded = 0;
  for (DatabaseKind kind : kDatabaseOrder) {
    if (const std::optional<std::string>& date = databases_.date(kind)) {
      host_.SetDatabaseDate(kind, *date);
      ++loaded;
    }
  }
  // How many of the databases were read, out of how many there are.
  GuardEvent event = MakeEvent(EventId::kDatabasesLoaded);
  event.newValue = std::to_string(loaded) + " of " + std::to_string(std::size(kDatabaseOrder));
  host_.SendEvent(event);
}

std::string Engine::SpywareLine(DatabaseKind kind, std::size_t entry) {
  return kSpywareLinePrefix + databases_.Name(kind, entry) + ".";
}

bool Engine::IdentifyEveryListing(std::size_t row, const std::string& value) {
  const WatchedPlace& place = table_[row];
  if (!place.database) return false;
  // Every listed entry is visited: after a YES the value still differs from the baseline
  // and a second listing asks again; after a NO it is the baseline and the rest is silent.
  bool undone = false;
  for (std::size_t entry : databases_.Find(*place.database, value)) {
    const std::string& baseline = rows_[row].baseline.text;
    if (value == baseline) continue;
    PlaceChange change;
    change.row = row;
    change.oldValue = baseline;
    change.newValue = value;
    const Answer answer = Decide({change}, SpywareLine(*place.database, entry));
    // Paused: the rest of the row waits with the rest of the pass.
    if (answer == Answer::kPostponed) return true;
    if (answer != Answer::kKept) undone = true;
  }
  return undone;
}

std::string Engine::SpywareLineFor(const WatchedPlace& place,
                                   const std::vector<PlaceChange>& changes) {
  // One question per change, however often it is listed: the first listing names it. A
  // question about several changes names the first listing of any of them. A change may
  // name a database of its own (a search engine's host among a profile's pages).
  for (const PlaceChange& change : changes) {
    const std::optional<DatabaseKind> database = change.database ? change.database : place.database;
    if (!database) continue;
    for (const std::string& lookup : change.lookups) {
      std::vector<std::size_t> matches = databases_.Find(*database, lookup);
      if (!matches.empty()) return SpywareLine(*database, matches.front());
    }
  }
  return {};
}

}  // namespace quillfence
