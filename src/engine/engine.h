// The protection engine: the baseline of every watched place, the spyware databases, and
// the checks that compare the places with their baselines and ask the user.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/engine_host.h"
#include "engine/names.h"
#include "engine/place_source.h"
#include "engine/place_watch.h"
#include "engine/return_memory.h"
#include "engine/policies.h"
#include "engine/spyware_databases.h"
#include "engine/stored_record.h"
#include "engine/watched_place.h"
#include "settings/change_watch.h"
#include "settings/start_entries.h"

namespace quillfence {

// The engine only holds the cipher; its header (and windows.h with it) stays out of here.
class clsCryptAPI2;

class Engine {
 public:
  // Databases are read from exeFolder (no trailing backslash). The table is whoever made the
  // engine's (the program's own, or a test's); it outlives the engine.
  Engine(EngineHost& host, clsCryptAPI2& cipher, std::string password, std::string exeFolder,
         const std::vector<WatchedPlace>& table);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The start-up check from taking the baselines to the last question; the caller fills
  // the tray record and applies "Minimized" before, and enables the timer after.
  void StartupCheck();

  // One tick of the periodic check. Returns false (and does nothing) while another check
  // of this engine is still waiting for an answer, or while the engine is paused.
  //
  // While a change watch armed on every key of WatchedKeys() runs (SetFolderChanges) and
  // nothing it arms has fired since a check read every place, a tick reads only what no
  // notification tells: the places without one (the policies when they have none), and
  // those whose last check left something a notification will not bring back (a place
  // that could not be read, an undo that failed or waits for the place's owner, a question
  // not yet asked). Every kRecheckEvery-th such tick reads one place notified through its
  // folders in turn, for a file system that sends no notifications.
  bool CheckSettings();
  static constexpr std::size_t kRecheckEvery = 20;

  // A change notification. While a check is asking, the change is only marked, and that
  // check looks again once it is over. Otherwise the watched state is read and a check
  // runs unless it is what the last check saw (which includes the guard's own restores
  // and removals, whose notifications thus ask nothing). Returns whether a check ran.
  bool CheckOnChange();

  // Takes the present state of every place as its baseline.
  void TakeCurrentBaselines();

  // Writes the whole record from memory, through one opening of its key. Returns 0, or the
  // Windows error of the first part that could not be written.
  std::int32_t SaveBaseline();
  StoredRecord ReadStoredRecord();

  // Loads the spyware databases and shows their dates through the host.
  void LoadDatabases();
  const SpywareDatabases& databases() const { return databases_; }

  const std::vector<WatchedPlace>& table() const { return table_; }
  const PlaceState& PlaceBaseline(std::size_t row) const { return rows_[row].baseline; }
  void SetPlaceBaseline(std::size_t row, PlaceState state);
  bool busy() const { return busy_; }
  // How many checks have run (ticks and changes alike, start-up excluded).
  std::uint64_t checksRun() const { return checksRun_; }
  // The bytes the engine's reader keeps of files and of what the sources made of their
  // parts (profiles), for the benchmarks and tests that look at what stays in memory.
  std::size_t keptBytes() const { return reader_.KeptBytes(); }

  // Whether the browser policies are watched. Read from the stored option at
  // construction; SetWatchPolicies stores the user's choice. Turned on, the present
  // policies become their baseline without questions; turned on while a question is open,
  // once that check is over (a baseline taken under an open question would take in the
  // change the answer is still to decide). The same for every switchable group (Internet
  // Explorer's is always watched).
  bool watchPolicies() const { return watchGroup(PlaceGroup::kBrowserPolicy); }
  // Each returns 0, or the Windows error of what could not be stored (the option, or the
  // record).
  std::int32_t SetWatchPolicies(bool on) { return SetWatchGroup(PlaceGroup::kBrowserPolicy, on); }
  bool watchGroup(PlaceGroup group) const { return watched_[static_cast<std::size_t>(group)]; }
  // The user's choice is stored; a group the organisation's policy forces stays as forced.
  std::int32_t SetWatchGroup(PlaceGroup group, bool on);

  // The organisation's policies, read at construction. Applied again when they change: a
  // group forced on or off is watched or not at once (turned on, its present state is its
  // baseline), and a group no longer forced goes back to the user's choice.
  const Policies& policies() const { return policies_; }
  void ApplyPolicies(const Policies& policies);

  // Whether a watched place cannot be read now (the host shows the protection as partial,
  // as it does while an item of a place cannot be read).
  bool unreadable(std::size_t row) const { return rows_[row].unreadable.has_value(); }
  bool partial() const { return partial_; }

  // Protection stopped by the user. Paused, the check in progress asks nothing more (the
  // question open stays open) and no check runs; what was not asked about is found again
  // by the first check after the pause.
  bool paused() const { return paused_; }
  void SetPaused(bool paused) { paused_ = paused; }

  // The keys whose changes wake a check: those of the rows' change watches.
  std::vector<WatchedKey> WatchedKeys() const;
  // The folders whose changes wake a check; asked for on the change watch's thread.
  std::vector<WatchedFolder> WatchedFolders() const;
  // The running change watch's numbers of those folders, handed to the sources through
  // the engine's reader (nothing: no watch runs, and a source arms its own notifications).
  // Whoever sets them clears them before they go. A watch that arms every key of
  // WatchedKeys() and asks this engine's WatchedFolders() for its folders spares the ticks
  // (see CheckSettings).
  const FolderChanges* folderChanges() const { return reader_.folderChanges(); }
  void SetFolderChanges(const FolderChanges* changes);

  // Where the memory of undone changes is kept (empty: in memory only, the default), and
  // where the programs Windows starts are looked through when a change keeps coming back
  // (the system's by default).
  void KeepReturns(std::string path) { returns_ = ReturnMemory(std::move(path)); }
  void SetStartEntries(std::unique_ptr<StartEntries> entries) {
    startEntries_ = std::move(entries);
  }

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

  // kRefused: an undo failed; kPostponed: nothing was asked (paused); kLater: the undo
  // waits for the place's owner to let go of it.
  enum class Answer { kRestored, kKept, kRefused, kPostponed, kLater };

  // The one decision about changes of one row, asked as one question (naming the spyware
  // when spywareLine is not empty); YES undoes them through the row's source, NO takes
  // them into the baseline and stores the record. Logs, and after a successful undo shows
  // the notice.
  // Changes the organisation's lists allow are kept without a question, and a group the
  // organisation answers for is answered without one.
  Answer Decide(const std::vector<PlaceChange>& changes, const std::string& spywareLine);
  // NO: the baseline takes the changes in and the record is stored. `answer` says who
  // decided (the event's field); `suffix` follows the log line.
  Answer Keep(const std::vector<PlaceChange>& changes, const std::string& spywareLine,
              const char* answer, const char* suffix);
  // YES: the row's source undoes the changes; each outcome is logged.
  // A change that keeps coming back: the alert's line that says so and the probable
  // sources it names, with the entry the second alert offers to stop.
  struct Comeback {
    std::vector<std::uint64_t> keys;
    std::optional<StartEntry> stoppable;
  };
  Comeback NoteReturns(const std::vector<PlaceChange>& changes, Question& question);
  // After a YES: the changes undone are remembered, and the program that keeps putting
  // them back may be stopped.
  void AfterUndo(const Comeback& comeback, const std::vector<PlaceChange>& changes);
  Answer Undo(const std::vector<PlaceChange>& changes, const std::string& spywareLine,
              const char* answer, const char* suffix);
  // The event of a decision about the changes, with its fields.
  GuardEvent DecisionEvent(EventId id, const std::vector<PlaceChange>& changes,
                           const std::string& spywareLine, const char* answer) const;
  // Watches a group or stops watching it, without storing the user's option.
  void SwitchGroup(PlaceGroup group, bool on);
  // The success notice after an undo that did something.
  void ShowUndone(const std::vector<PlaceChange>& changes, std::size_t removed,
                  std::size_t restored);

  bool Watched(const WatchedPlace& place) const;
  // The present state of a row: read, or what was read before while the source's stamp
  // says it stands. Null when the place cannot be read now.
  std::shared_ptr<const PlaceState> Present(std::size_t row);
  void TakeGroupBaselines(PlaceGroup group);
  // At start-up: every watched row's baseline becomes its stored entry, or what the row says
  // for a missing one (logged as it says; saveAfter when one was taken). What is present now,
  // for the rows to be compared with their stored entries.
  std::vector<std::optional<PlaceState>> TakeStoredBaselines(StoredRecord& record, bool& saveAfter);
  // At the end of a check: the groups turned on while it was asking are watched now.
  void WatchGroupsWhenDue();
  // Reads a row through its source. A place that cannot be read is logged once, with the
  // Windows error, until it can be read again, and the host shows the protection partial
  // meanwhile.
  std::optional<PlaceState> Read(std::size_t row);
  void NoteReadable(std::size_t row, bool read, std::int32_t failure);
  // The same for the items of a place that was read: each that cannot be read is logged
  // once, and once more when it can again.
  void NoteUnreadableItems(std::size_t row, const std::vector<UnreadableItem>& items);
  void ShowPartial();
  // The record is the guard's own: once the start-up check has stored or read it, a record
  // that is gone (its key or its saved flag deleted) is written again from memory.
  void KeepRecord();
  // Stores the record after something other than a NO, and logs a failure.
  void SaveAndSay();
  // A tick may leave the places with a change notification alone (see CheckSettings).
  void RunCheck(bool tick);
  // The change watch's number of all it arms; nothing when no watch runs that arms every
  // watched key and all it was asked for.
  std::optional<std::uint64_t> WatchMark() const;
  // The row a tick that leaves the notified places alone reads all the same: every
  // kRecheckEvery-th such tick, the next row notified through its folders; otherwise none
  // (the table's size).
  std::size_t NextRecheck();
  // Compares one row's present state with its baseline and decides every change. Return
  // whether the row is settled: every change was answered and taken in, or refused for
  // good, so that only a change of the place makes it ask again.
  bool CheckRow(std::size_t row, const PlaceState& current);
  bool DecideChanges(std::size_t row, const PlaceState& current);
  // Takes out of a row's changes those not to be asked about now: refused ones, and those
  // whose undo waits for the place's owner while it holds the place.
  void LeaveAlone(std::size_t row, std::vector<PlaceChange>& changes);
  // What a pass over a row's changes came to: an undo failed; every change was answered.
  struct Pass {
    bool refused = false;
    bool decidedAll = true;
  };
  // A list's changes are one question; any other row's one question each, the rest of a
  // flood one question.
  Pass AskTogether(const std::vector<PlaceChange>& changes);
  Pass AskOneByOne(std::size_t row, const std::vector<PlaceChange>& changes);
  std::string SpywareLineOf(const std::vector<PlaceChange>& asked);
  // Asks about a value its database lists, naming the spyware, once per listing; returns
  // whether one of the answers undid the change.
  bool IdentifyEveryListing(std::size_t row, const std::string& value);
  std::string SpywareLineFor(const WatchedPlace& place, const std::vector<PlaceChange>& changes);
  std::string SpywareLine(DatabaseKind kind, std::size_t entry);
  // Whether every place with a change watch reads as the last check saw it.
  bool SeenUnchanged();

  EngineHost& host_;
  clsCryptAPI2& cipher_;
  std::string password_;
  SpywareDatabases databases_;
  const std::vector<WatchedPlace>& table_;
  SourceReader reader_;
  // Changes whose undo failed, with the state of their place then: not asked about again
  // while the place stays in that state. Only the refused changes are left alone; the
  // row's other changes are asked about as ever. `settled`: the last pass answered every
  // other change, so while the baseline stays `baseline` there is nothing to compare.
  struct Refusal {
    PlaceState state;
    PlaceState baseline;
    bool settled = false;
    std::unordered_set<std::string> changes;
    static std::string KeyOf(const PlaceChange& change);
  };
  // All the engine keeps of one row.
  struct RowState {
    PlaceState baseline;
    // No baseline is known yet (the place could not be read when it was to be taken); the
    // first state read becomes it, silently.
    bool baselineUnknown = false;
    // The row's source has a change watch: found once, not at every tick.
    bool notified = false;
    // Its change watch includes folders (a file system may send no notification).
    bool files = false;
    // A tick reads the row even while no notification came: the last check left
    // something that no notification would bring back.
    bool tickDue = true;
    // What a check last read of a place with a change watch, with the guard's own undos
    // applied to it.
    std::optional<PlaceState> seen;
    // What the last read of a place with a stamp gave, and that stamp.
    std::shared_ptr<const PlaceState> present;
    std::optional<PlaceStamp> stamp;
    std::optional<Refusal> refused;
    // Changes whose undo waits for the place's owner: not asked about again while the
    // owner holds the place.
    std::vector<std::string> waiting;
    // The questions asked one change at a time since a pass last found the row as
    // accepted. Past kSeparateQuestions the rest of a flood is one question, also when
    // each YES leaves the next change to the next pass.
    std::size_t separateAsked = 0;
    // The Windows error while the place cannot be read.
    std::optional<std::int32_t> unreadable;
    // The items the last read of the place could not read.
    std::vector<UnreadableItem> unreadableItems;
  };
  std::vector<RowState> rows_;
  bool partial_ = false;
  // The start-up check has stored or read the record; whether a lost record could not be
  // written again (said once).
  bool recordKept_ = false;
  bool recordLost_ = false;
  // Rows whose source has a change watch: found once, not at every tick.
  std::vector<bool> notified_;
  bool handled_ = false;
  bool busy_ = false;
  bool changePending_ = false;
  bool seenValid_ = false;
  // The change watch covers every key of WatchedKeys().
  bool keysWatched_ = false;
  // The watch's number when the last check that read every notified place began.
  std::optional<std::uint64_t> passMark_;
  std::size_t quietTicks_ = 0;
  std::size_t recheckNext_ = 0;
  // By group.
  std::array<bool, kPlaceGroupCount> watched_{};
  // Groups turned on while a question was open: watched once that check is over.
  std::array<bool, kPlaceGroupCount> due_{};
  bool paused_ = false;
  ReturnMemory returns_;
  std::unique_ptr<StartEntries> startEntries_;
  // The user's stored choice per group, and the organisation's policies over it.
  std::array<bool, kPlaceGroupCount> chosen_{};
  Policies policies_;
  // Questions asked so far.
  std::uint64_t questions_ = 0;
  std::uint64_t checksRun_ = 0;
};

// The keys whose changes wake a check for a table: the record's key and the keys of the
// rows' change watches, each once (their parents are watched by the watch itself).
std::vector<WatchedKey> WatchedKeysOf(const std::vector<WatchedPlace>& table);

// The log message for an undo whose write failed with the given Windows error code.
std::string FailedMessage(const char* message, std::int32_t status);
// Whether an undo failed because another program holds the place now: it is tried again
// once the place is let go.
bool IsHeldElsewhere(std::int32_t status);

}  // namespace quillfence
