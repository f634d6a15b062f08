// The start-up check: takes the present values as baselines, loads the databases, and
// either saves a first record or asks about everything that changed while the guard was
// not running.
#include "engine/engine.h"
#include "settings/modRegistry.h"

namespace quillfence {

void Engine::StartupCheck() {
  BusyScope busy(*this);
  TakeCurrentBaselines();
  ShowDatabaseDates();
  cipher_.SessionStart();
  LoadDatabases();

  // The whole stored record is read before the first question, so that an answer saved
  // on the way cannot change what the later comparisons see.
  StoredRecord record = ReadStoredRecord();
  if (!record.saved) {
    ListBaselineBhos();
    SaveBaseline();
    return;
  }

  bool saveAfter = false;
  StartupComparePages(record, saveAfter);
  BHOListOld = std::move(record.bhos);
  host_.ShowMainWindow();
  ListCurrentBhos();
  CheckNewBhos();
  // A page accepted above is stored now that the BHO list is the stored one again (a BHO
  // accepted above has stored the whole record already, which does no harm).
  if (saveAfter) SaveBaseline();
}

void Engine::StartupComparePages(const StoredRecord& record, bool& saveAfter) {
  for (const WatchedPage& page : kWatchedPages) {
    const std::optional<std::string>& stored = record.pages[static_cast<std::size_t>(page.page)];
    if (!stored) continue;
    std::string& baseline = Baseline(page.page);
    if (*stored == baseline) continue;
    PageQuestion question{&page, *stored, baseline, {}};
    if (host_.AskPage(question)) {
      baseline = *stored;
      RestorePage(page, *stored, page.logRestore);
    } else {
      host_.AddLogLine(page.logKeep);
      saveAfter = true;
    }
  }
}

}  // namespace quillfence
