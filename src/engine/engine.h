// The protection engine: the three page baselines, the BHO lists, the spyware
// databases, and the checks that compare them with the registry and ask the user.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/engine_host.h"
#include "engine/names.h"
#include "engine/place_watch.h"
#include "engine/spyware_databases.h"
#include "engine/stored_count.h"
#include "engine/watched_places.h"
#include "settings/cRegistry.h"
#include "settings/kept_key.h"
#include "settings/registry_watch.h"

namespace quillfence {

// The engine only holds the cipher; its header (and windows.h with it) stays out of here.
class clsCryptAPI2;

// The record as stored: what the start-up check compares with.
struct StoredRecord {
  bool saved = false;
  // Deciphered stored pages; empty optional when the stored text is empty (not compared).
  std::array<std::optional<std::string>, kPageCount> pages;
  std::vector<std::string> bhos;
  // Whether the record holds the watched places beyond IE (a record of an earlier build,
  // or one saved while the browser policies were not watched, does not), and their
  // stored states by row; an entry that is missing or not readable stays empty.
  bool placesSaved = false;
  std::vector<std::optional<PlaceState>> places;
  // The 32-bit view's list; empty optional for a record written before that view was
  // watched.
  std::optional<std::vector<std::string>> bhos32;
};

class Engine {
 public:
  // Databases are read from exeFolder (no trailing backslash).
  Engine(EngineHost& host, clsCryptAPI2& cipher, std::string password, std::string exeFolder = "");
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The start-up check from taking the baselines to the last BHO question; the caller
  // fills the tray record and applies "Minimized" before, and enables the timer after.
  void StartupCheck();

  // One tick of the periodic check. Returns false (and does nothing) while another check
  // of this engine is still waiting for an answer.
  bool CheckSettings();

  // A change notification. While a check is asking, the change is only marked, and that
  // check looks again once it is over. Otherwise the watched state is read and a check
  // runs unless it is what the last check saw (which includes the guard's own restores
  // and removals, whose notifications thus ask nothing). Returns whether a check ran.
  bool CheckOnChange();

  // Takes the present values of the three pages as the baselines.
  void TakeCurrentBaselines();

  // Writes the whole record from memory.
  void SaveBaseline();
  StoredRecord ReadStoredRecord();

  // Loads the spyware databases and shows their dates through the host.
  void LoadDatabases();
  const SpywareDatabases& databases() const { return databases_; }

  // The BHO half of the check, over both registry views, the 64-bit view first.
  void ListBaselineBhos();
  void ListCurrentBhos();
  void CheckNewBhos();

  std::string& Baseline(Page page) { return baselines_[static_cast<std::size_t>(page)]; }
  const std::string& Baseline(Page page) const {
    return baselines_[static_cast<std::size_t>(page)];
  }

  bool Handled = false;
  // The 64-bit view's lists.
  std::vector<std::string> BHOListOld;
  std::vector<std::string> BHOListNew;
  // The same for the 32-bit view.
  std::vector<std::string> BHOListOld32;
  std::vector<std::string> BHOListNew32;
  std::vector<std::string>& OldBhos(RegistryView view) {
    return view == RegistryView::k32Bit ? BHOListOld32 : BHOListOld;
  }
  std::vector<std::string>& NewBhos(RegistryView view) {
    return view == RegistryView::k32Bit ? BHOListNew32 : BHOListNew;
  }

  bool busy() const { return busy_; }
  // How many checks have run (ticks and changes alike, start-up excluded).
  std::uint64_t checksRun() const { return checksRun_; }

  // Whether the browser policies are watched. Read from the stored option at
  // construction; SetWatchPolicies stores the user's choice. Turned on, the present
  // policies become their baseline without questions.
  bool watchPolicies() const { return watchPolicies_; }
  void SetWatchPolicies(bool on);

  // The places beyond IE (the browser policies): present states as baselines, and the
  // part of the check that compares and asks about them.
  void TakePlaceBaselines();
  void CheckPlaces();
  const PlaceState& PlaceBaseline(std::size_t row) const { return placeBaselines_[row]; }

 private:
  // Marks the engine as asking for the length of one check, so that a timer tick that
  // falls due while an alert waits is skipped instead of asking a second question.
  class BusyScope {
   public:
    explicit BusyScope(Engine& engine) : engine_(engine) { engine_.busy_ = true; }
    ~BusyScope() { engine_.busy_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    Engine& engine_;
  };

  // When a page's accepted value may be stored: at once, or (at start-up) by the caller
  // once the BHO list in memory is the stored one again.
  enum class Save { kNow, kByCaller };

  // The one decision about a page: asks the question (old value: the one to write back,
  // new value: the one to accept); YES writes the old value back, NO takes the new value
  // as the baseline. Logs, shows the notice and saves. Returns whether the answer was YES.
  bool DecidePage(const PageQuestion& question, Save save);
  // The one decision about a BHO outside the accepted list of its view: YES removes its
  // registration from that view, NO accepts it into that view's list and saves.
  void DecideBho(const std::string& clsid, RegistryView view);
  // Logs an undo's outcome, and on success shows the notice. Returns whether it succeeded.
  bool ReportUndo(std::int32_t status, const std::string& logMessage, const std::string& notice);

  // What a check last read of the watched registry, with the guard's own restores and
  // removals applied to it.
  struct Seen {
    std::array<std::string, kPageCount> pages;
    std::array<std::vector<std::string>, kBhoViewCount> bhos;
    bool operator==(const Seen&) const = default;
  };

  void RunCheck();
  void CheckPage(const WatchedPage& page, const std::string& current);
  void CheckBhos();
  void CheckNewBhos(RegistryView view);
  // Asks about a page value its database lists, naming the spyware, once per listing.
  void IdentifyPage(const WatchedPage& page, const std::string& value);
  // The spyware line of a BHO its database lists; empty when it is not listed.
  std::string BhoSpywareLine(const std::string& clsid);
  std::string SpywareLine(DatabaseKind kind, std::size_t entry);
  BhoQuestion BhoQuestionFor(const std::string& clsid, RegistryView view) const;
  std::string ReadPage(const WatchedPage& page) const;
  // The three pages, in kWatchedPages order, read with one opening of their key.
  std::array<std::string, kPageCount> ReadPages() const;
  std::vector<std::string> EnumerateBhos(RegistryView view);
  Seen ReadSeen();
  // Asks about each page whose stored value differs; returns whether one was accepted.
  bool StartupComparePages(const StoredRecord& record);
  // The same for the places beyond IE; returns whether the record is to be stored.
  bool StartupComparePlaces(const StoredRecord& record);
  bool Watched(const WatchedPlace& place) const;
  // The one decision about a change of a place beyond IE: YES puts the old value or item
  // back or deletes what was not there, NO takes the change into the baseline. A refused
  // undo (no rights, for example) is not asked about again until the place changes once
  // more.
  enum class PlaceAnswer { kRestored, kKept, kRefused };
  PlaceAnswer DecidePlace(const WatchedPlace& place, const PlaceChange& change, Save save);
  std::string PlaceSpywareName(const WatchedPlace& place, const PlaceChange& change);

  EngineHost& host_;
  clsCryptAPI2& cipher_;
  std::string password_;
  std::array<std::string, kPageCount> baselines_;
  SpywareDatabases databases_;
  std::array<cRegistry, kBhoViewCount> bhoKeys_;
  // The IE Main key, kept open between ticks.
  mutable KeptKey mainKey_;
  bool busy_ = false;
  // Questions asked so far, by both decision paths.
  std::uint64_t questions_ = 0;
  // Each view's accepted names as a set, and the list it was made from: rebuilt only when
  // the list has changed, not at every tick.
  std::array<std::unordered_set<std::string>, kBhoViewCount> acceptedSet_;
  std::array<std::vector<std::string>, kBhoViewCount> acceptedFrom_;
  bool changePending_ = false;
  std::uint64_t checksRun_ = 0;
  Seen seen_;
  bool seenValid_ = false;
  bool watchPolicies_ = true;
  // By row of WatchedPlaces(); only the rows beyond IE are used.
  std::vector<PlaceState> placeBaselines_;
  // The state in which an undo of the row failed; not asked about while it stays so.
  std::vector<std::optional<PlaceState>> refused_;
};

// The keys whose changes wake a check: the IE Main key's values and the BHO key of each
// view (their parents are watched by the watch itself).
std::vector<WatchedKey> GuardedKeys();

// The log message for an undo whose write failed with the given Windows error code.
std::string FailedMessage(const char* message, std::int32_t status);

}  // namespace quillfence
