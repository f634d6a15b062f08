// Spyware identification: a new value that a database lists is asked about with the
// spyware named, before (and instead of) the generic question.
#include "engine/engine.h"

namespace quillfence {
namespace {

std::string SpywareLine(const std::string& name) { return kSpywareLinePrefix + name + "."; }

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

  // One question per value, named after its first listing, however often a file lists
  // it: after YES the page has been written back (or the next tick asks again), after NO
  // the value is the baseline. Asking once per listing would let a file that repeats a
  // value turn one change into thousands of alerts.
  std::string& baseline = Baseline(page->page);
  if (value == baseline) return false;
  PageQuestion question{page, baseline, value,
                        SpywareLine(SpywareName(databaseKind, matches->front()))};
  if (host_.AskPage(question)) {
    RestorePage(*page, baseline, page->logSpywareRestore);
  } else {
    host_.AddLogLine(page->logSpywareKeep);
    baseline = value;
    SaveBaseline();
  }
  return true;
}

}  // namespace quillfence
