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
  LoadDatabases();
  cipher_.SessionStart();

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
  if (record.bhos32) BHOListOld32 = std::move(*record.bhos32);
  host_.ShowMainWindow();
  ListCurrentBhos();
  if (!record.bhos32) {
    // The record predates the 32-bit view: what is registered there now was never shown
    // to the user, and asking about every 32-bit BHO of the machine at once would be
    // noise, so it is taken as accepted, once, and said so.
    BHOListOld32 = BHOListNew32;
    host_.AddLogLine(FirstViewBaselineMessage(BHOListOld32.size()));
    saveAfter = true;
  }
  CheckNewBhos();
  // A page or policy accepted above, or the first 32-bit list, is stored only now: until
  // the lines above, the BHO lists in memory are not the stored ones, and saving then would
  // overwrite the stored lists with them. (A BHO accepted above has stored the whole record
  // already, which does no harm.)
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
