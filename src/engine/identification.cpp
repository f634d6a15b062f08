// Spyware identification: a new value that a database lists is asked about with the
// spyware named, before (and instead of) the generic question.
#include "engine/engine.h"

namespace quillfence {

std::string Engine::SpywareLine(DatabaseKind kind, std::size_t entry) {
  return kSpywareLinePrefix + SpywareName(kind, entry) + ".";
}

void Engine::IdentifyPage(const WatchedPage& page, const std::string& value) {
  const std::vector<std::size_t>* matches = database(page.database).Find(value);
  if (!matches) return;
  // Every listed entry is visited: after a YES the value still differs from the baseline
  // and a second listing asks again; after a NO it is the baseline and the rest is silent.
  const std::vector<std::size_t> entries = *matches;
  for (std::size_t entry : entries) {
    const std::string& baseline = Baseline(page.page);
    if (value == baseline) continue;
    DecidePage({&page, baseline, value, SpywareLine(page.database, entry)}, Save::kNow);
  }
}

std::string Engine::BhoSpywareLine(const std::string& clsid) {
  const std::vector<std::size_t>* matches = database(DatabaseKind::kBho).Find(clsid);
  // One question per BHO, however often it is listed: after YES it is gone, after NO it
  // is accepted.
  return matches ? SpywareLine(DatabaseKind::kBho, matches->front()) : std::string();
}

}  // namespace quillfence
