// Spyware identification: a new value that a database lists is asked about with the
// spyware named, before (and instead of) the generic question.
#include "engine/engine.h"

namespace quillfence {
namespace {

std::string SpywareLine(const std::string& name) {
  return kSpywareLinePrefix + name + ".";
}

}  // namespace

bool Engine::IdentifySpyware(const std::string& value, const std::string& kind) {
  if (kind == kKindBho) {
    const std::vector<std::size_t>* matches = database(DatabaseKind::kBho).Find(value);
    if (!matches) return false;
    // One question per BHO, however often it is listed: after YES it is gone, after NO
    // it is accepted.
    BhoQuestion question = BhoQuestionFor(value);
    question.spywareLine = SpywareLine(SpywareName(DatabaseKind::kBho, matches->front()));
    if (host_.AskBho(question)) {
      RemoveBho(value);
    } else {
      AcceptBho(value);
    }
    return true;
  }

  const WatchedPage* page = nullptr;
  DatabaseKind databaseKind = DatabaseKind::kDefault;
  for (const WatchedPage& candidate : kWatchedPages) {
    if (kind == candidate.kind) page = &candidate;
  }
  if (!page) return false;
  switch (page->page) {
    case Page::kSearch:
      databaseKind = DatabaseKind::kSearch;
      break;
    case Page::kDefault:
      databaseKind = DatabaseKind::kDefault;
      break;
    case Page::kStart:
      databaseKind = DatabaseKind::kHome;
      break;
  }
  const std::vector<std::size_t>* matches = database(databaseKind).Find(value);
  if (!matches) return false;

  bool asked = false;
  // Every listed entry is visited: after a YES the value still differs from the baseline
  // and a second listing asks again; after a NO it is the baseline and the rest is silent.
  const std::vector<std::size_t> entries = *matches;
  for (std::size_t entry : entries) {
    std::string& baseline = Baseline(page->page);
    if (value == baseline) continue;
    PageQuestion question{page, baseline, value, SpywareLine(SpywareName(databaseKind, entry))};
    asked = true;
    if (host_.AskPage(question)) {
      RestorePage(*page, baseline, page->logSpywareRestore);
    } else {
      host_.AddLogLine(page->logSpywareKeep);
      baseline = value;
      SaveBaseline();
    }
  }
  return asked;
}

}  // namespace quillfence
