// Spyware identification: a new value that a database lists is asked about with the
// spyware named, before (and instead of) the generic question.
#include "engine/engine.h"

namespace quillfence {

void Engine::LoadDatabases() {
  databases_.Load();
  for (DatabaseKind kind : kDatabaseOrder) {
    if (const std::optional<std::string>& date = databases_.date(kind)) {
      host_.SetDatabaseDate(kind, *date);
    }
  }
}

std::string Engine::SpywareLine(DatabaseKind kind, std::size_t entry) {
  return kSpywareLinePrefix + databases_.Name(kind, entry) + ".";
}

void Engine::IdentifyPage(const WatchedPage& page, const std::string& value) {
  // Every listed entry is visited: after a YES the value still differs from the baseline
  // and a second listing asks again; after a NO it is the baseline and the rest is silent.
  for (std::size_t entry : databases_.Find(page.database, value)) {
    const std::string& baseline = Baseline(page.page);
    if (value == baseline) continue;
    DecidePage({&page, baseline, value, SpywareLine(page.database, entry)}, Save::kNow);
  }
}

std::string Engine::BhoSpywareLine(const std::string& clsid) {
  std::vector<std::size_t> matches = databases_.Find(DatabaseKind::kBho, clsid);
  // One question per BHO, however often it is listed: after YES it is gone, after NO it
  // is accepted.
  return matches.empty() ? std::string() : SpywareLine(DatabaseKind::kBho, matches.front());
}

}  // namespace quillfence
