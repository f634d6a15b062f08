// The start-up check: takes the present values as baselines, loads the databases, and
// either saves a first record or asks about everything that changed while the guard was
// not running.
#include "engine/engine.h"
#include "cipher/clsCryptAPI2.h"

namespace quillfence {

void Engine::StartupCheck() {
  BusyScope busy(*this);
  TakeCurrentBaselines();
  TakePlaceBaselines();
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

  bool saveAfter = StartupComparePages(record);
  if (StartupComparePlaces(record)) saveAfter = true;
  BHOListOld = std::move(record.bhos);
  host_.ShowMainWindow();
  ListCurrentBhos();
  CheckNewBhos();
  // A page or policy accepted above is stored only now: until the line above, the BHO list in
  // memory is not the stored one, and saving then would overwrite the stored list with
  // it. (A BHO accepted above has stored the whole record already, which does no harm.)
  if (saveAfter) SaveBaseline();
}

bool Engine::StartupComparePages(const StoredRecord& record) {
  bool accepted = false;
  for (const WatchedPage& page : kWatchedPages) {
    const std::optional<std::string>& stored = record.pages[static_cast<std::size_t>(page.page)];
    const std::string& current = Baseline(page.page);
    if (!stored || *stored == current) continue;
    if (!DecidePage({&page, *stored, current, {}}, Save::kByCaller)) accepted = true;
  }
  return accepted;
}

}  // namespace quillfence
