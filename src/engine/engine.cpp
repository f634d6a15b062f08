#include "engine/engine.h"

#include <algorithm>
#include <utility>

#include "engine/options.h"
#include "settings/modRegistry.h"
#include "win/error_words.h"

namespace quillfence {

Engine::Engine(EngineHost& host, clsCryptAPI2& cipher, std::string password, std::string exeFolder,
               const std::vector<WatchedPlace>& table)
    : host_(host),
      cipher_(cipher),
      password_(std::move(password)),
      databases_(cipher, password_, std::move(exeFolder)),
      table_(table),
      rows_(table.size()),
      watched_{} {
  reader_.SetSealKey(password_);
  watched_.fill(true);
  chosen_.fill(true);
  policies_ = ReadPolicies();
  for (const GroupInfo& info : SwitchableGroups()) {
    const std::size_t index = static_cast<std::size_t>(info.group);
    chosen_[index] = ReadWatchOption(info.option);
    watched_[index] = policies_.watchOf(info.group).value_or(chosen_[index]);
  }
  for (std::size_t row = 0; row < table_.size(); ++row) {
    const Source& source = *table_[row].source;
    rows_[row].baseline = source.Missing();
    rows_[row].files = !source.WatchFolders().empty();
    rows_[row].notified = !source.Watch().empty() || rows_[row].files;
  }
}

std::vector<WatchedKey> WatchedKeysOf(const std::vector<WatchedPlace>& table) {
  // The record is watched as the places are: a record deleted while the guard runs is
  // written again at once.
  std::vector<WatchedKey> keys = {{RecordKey(), true}};
  for (const WatchedPlace& place : table) {
    for (WatchedKey& key : place.source->Watch()) {
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    }
  }
  return keys;
}

std::vector<WatchedKey> Engine::WatchedKeys() const {
  return WatchedKeysOf(table_);
}

void Engine::SetFolderChanges(const FolderChanges* changes) {
  reader_.SetFolderChanges(changes);
  passMark_.reset();
  keysWatched_ = false;
  if (!changes) return;
  const std::vector<WatchedKey> keys = WatchedKeys();
  keysWatched_ = std::all_of(keys.begin(), keys.end(),
                             [&](const WatchedKey& key) { return changes->Watches(key); });
}

std::optional<std::uint64_t> Engine::WatchMark() const {
  const FolderChanges* watch = reader_.folderChanges();
  if (!watch || !keysWatched_) return std::nullopt;
  return watch->AllChanges();
}

std::size_t Engine::NextRecheck() {
  if (++quietTicks_ % kRecheckEvery != 0) return table_.size();
  for (std::size_t i = 0; i < table_.size(); ++i) {
    const std::size_t row = (recheckNext_ + i) % table_.size();
    if (rows_[row].files && Watched(table_[row])) {
      recheckNext_ = row + 1;
      return row;
    }
  }
  return table_.size();
}

std::vector<WatchedFolder> Engine::WatchedFolders() const {
  // The table never changes, and the sources only read the file system: safe on the
  // watch's thread. The group switches are read racily, which at worst arms a folder
  // more or less until the next wake.
  std::vector<WatchedFolder> folders;
  for (const WatchedPlace& place : table_) {
    if (!Watched(place)) continue;
    for (WatchedFolder& folder : place.source->WatchFolders()) {
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
        folders.push_back(std::move(folder));
      }
    }
  }
  return folders;
}

bool IsHeldElsewhere(std::int32_t status) {
  return status == kSharingViolation || status == kLockViolation;
}

std::string FailedMessage(const char* message, std::int32_t status) {
  std::string line = std::string(message) + kFailedSuffix + ErrorWords(status) + ")";
  // A refused access is the one failure a user can do something about.
  if (status == kAccessDenied) line += kNeedsAdministrator;
  if (IsHeldElsewhere(status)) line += kHeldElsewhereNote;
  if (status == static_cast<std::int32_t>(kFileSwapped)) line += kFileSwappedNote;
  if (status == static_cast<std::int32_t>(kFileIsLink)) line += kFileIsLinkNote;
  return line;
}

void Engine::SetPlaceBaseline(std::size_t row, PlaceState state) {
  rows_[row].baseline = std::move(state);
  rows_[row].baselineUnknown = false;
}

bool Engine::Watched(const WatchedPlace& place) const {
  return watched_[static_cast<std::size_t>(place.group)];
}

std::shared_ptr<const PlaceState> Engine::Present(std::size_t row) {
  const Source& source = *table_[row].source;
  // The stamp before the read: a change between the two leaves a stamp that differs from
  // the next one, so it is read again then.
  std::optional<PlaceStamp> stamp = source.Stamp(reader_);
  if (stamp && rows_[row].present && rows_[row].stamp == stamp) return rows_[row].present;
  reader_.TakeFailure();
  std::optional<PlaceState> state = source.Read(reader_);
  // What the read had to say (a profile list longer than is read), each once.
  for (const std::string& line : reader_.TakeSaid()) host_.AddLogLine(line);
  NoteReadable(row, state.has_value(), reader_.TakeFailure());
  if (state) NoteUnreadableItems(row, state->unreadable);
  std::shared_ptr<const PlaceState> read =
      state ? std::make_shared<const PlaceState>(std::move(*state)) : nullptr;
  rows_[row].stamp = read ? stamp : std::nullopt;
  rows_[row].present = rows_[row].stamp ? read : nullptr;
  return read;
}

std::optional<PlaceState> Engine::Read(std::size_t row) {
  std::shared_ptr<const PlaceState> state = Present(row);
  if (!state) return std::nullopt;
  return *state;
}

void Engine::NoteReadable(std::size_t row, bool read, std::int32_t failure) {
  // A place that is not watched (a policy while the policies are not) is not reported.
  if (!Watched(table_[row])) return;
  std::optional<std::int32_t>& unreadable = rows_[row].unreadable;
  if (read == !unreadable) return;
  const std::string place = table_[row].source->Name();
  GuardEvent event = MakeEvent(read ? EventId::kPlaceReadable : EventId::kPlaceUnreadable);
  event.place = place;
  if (read) {
    unreadable.reset();
    host_.AddLogLine(ReadableAgainMessage(place));
  } else {
    unreadable = failure;
    event.error = std::to_string(failure);
    host_.AddLogLine(UnreadableMessage(place, failure));
  }
  host_.SendEvent(event);
  ShowPartial();
}

void Engine::NoteUnreadableItems(std::size_t row, const std::vector<UnreadableItem>& items) {
  if (!Watched(table_[row])) return;
  std::vector<UnreadableItem>& known = rows_[row].unreadableItems;
  if (items == known) return;
  auto named = [](const std::vector<UnreadableItem>& among, const std::string& name) {
    return std::any_of(among.begin(), among.end(),
                       [&](const UnreadableItem& item) { return item.name == name; });
  };
  for (const UnreadableItem& item : items) {
    if (!named(known, item.name)) {
      host_.AddLogLine(UnreadableMessage(item.place, item.error));
      GuardEvent event = MakeEvent(EventId::kPlaceUnreadable);
      event.place = item.place;
      event.error = std::to_string(item.error);
      host_.SendEvent(event);
    }
  }
  for (const UnreadableItem& item : known) {
    if (!named(items, item.name)) {
      host_.AddLogLine(ReadableAgainMessage(item.place));
      GuardEvent event = MakeEvent(EventId::kPlaceReadable);
      event.place = item.place;
      host_.SendEvent(event);
    }
  }
  known = items;
  ShowPartial();
}

void Engine::ShowPartial() {
  bool partial = false;
  for (std::size_t row = 0; row < table_.size(); ++row) {
    // A place that cannot be read (or an item of it), or holds a change the user said to
    // undo that waits for the place to be let go, is not as accepted.
    const RowState& state = rows_[row];
    if ((state.unreadable || !state.unreadableItems.empty() || !state.waiting.empty()) &&
        Watched(table_[row])) {
      partial = true;
    }
  }
  if (partial == partial_) return;
  partial_ = partial;
  host_.ShowPartialProtection(partial);
}

void Engine::TakeCurrentBaselines() {
  for (std::size_t row = 0; row < table_.size(); ++row) {
    rows_[row].refused.reset();
    // A place that cannot be read keeps the baseline it has, and takes the first state
    // read later as its own.
    std::optional<PlaceState> state = Read(row);
    rows_[row].baselineUnknown = !state;
    if (state) rows_[row].baseline = std::move(*state);
  }
}

std::int32_t Engine::SaveBaseline() {
  // The rows of a group that is not watched keep the entries they have: their baselines
  // were not read.
  std::vector<const PlaceState*> states(table_.size());
  for (std::size_t row = 0; row < table_.size(); ++row) {
    if (Watched(table_[row])) states[row] = &rows_[row].baseline;
  }
  return WriteStoredRecord(table_, states, watchPolicies(), {cipher_, password_});
}

StoredRecord Engine::ReadStoredRecord() {
  return quillfence::ReadStoredRecord(table_, {cipher_, password_});
}

void Engine::SaveAndSay() {
  if (std::int32_t status = SaveBaseline()) {
    host_.AddLogLine(kLogRecordNotStored + ErrorWords(status) + ")");
  }
}

void Engine::KeepRecord() {
  if (!recordKept_) return;
  if (RecordPresent(reader_)) {
    recordLost_ = false;
    return;
  }
  // Written again at once: a start after a record lost would be a first run, and accept
  // silently whatever changed while the guard was not running.
  const std::int32_t status = SaveBaseline();
  if (status == kStatusDone) {
    host_.AddLogLine(kLogRecordRestored);
    host_.SendEvent(MakeEvent(EventId::kRecordRewritten));
    recordLost_ = false;
  } else if (!recordLost_) {
    host_.AddLogLine(kLogRecordNotStored + ErrorWords(status) + ")");
    recordLost_ = true;
  }
}

std::int32_t Engine::SetWatchGroup(PlaceGroup group, bool on) {
  if (group == PlaceGroup::kInternetExplorer) return kStatusDone;
  const std::int32_t option = WriteWatchOption(InfoOf(group).option, on);
  const std::size_t index = static_cast<std::size_t>(group);
  chosen_[index] = on;
  if (policies_.watchOf(group)) return option;
  const bool was = watched_[index];
  SwitchGroup(group, on);
  if (watched_[index] == was) return option;
  const std::int32_t record = SaveBaseline();
  return option != kStatusDone ? option : record;
}

void Engine::ApplyPolicies(const Policies& policies) {
  if (policies == policies_) return;
  policies_ = policies;
  bool switched = false;
  for (const GroupInfo& info : SwitchableGroups()) {
    const std::size_t index = static_cast<std::size_t>(info.group);
    const bool on = policies_.watchOf(info.group).value_or(chosen_[index]);
    if (on == (due_[index] || watched_[index])) continue;
    SwitchGroup(info.group, on);
    switched = true;
  }
  if (switched) SaveAndSay();
}

void Engine::SwitchGroup(PlaceGroup group, bool on) {
  const std::size_t index = static_cast<std::size_t>(group);
  due_[index] = false;
  if (on == watched_[index]) return;
  // Turned off and on again while a question is open: the answer to come is applied to
  // the baseline first, and only then is the present state taken.
  if (on && busy_) {
    due_[index] = true;
    return;
  }
  watched_[index] = on;
  if (on) {
    TakeGroupBaselines(group);
  } else {
    // A place no longer watched is not said to be unreadable.
    for (std::size_t row = 0; row < table_.size(); ++row) {
      if (table_[row].group != group) continue;
      rows_[row].unreadable.reset();
      rows_[row].unreadableItems.clear();
    }
  }
  ShowPartial();
}

void Engine::TakeGroupBaselines(PlaceGroup group) {
  // What was set while the group was not watched is not asked about.
  for (std::size_t row = 0; row < table_.size(); ++row) {
    if (table_[row].group != group) continue;
    rows_[row].refused.reset();
    rows_[row].waiting.clear();
    rows_[row].separateAsked = 0;
    // Read afresh, and said again to be unreadable when it still is.
    rows_[row].unreadable.reset();
    rows_[row].unreadableItems.clear();
    // Until a tick has read it again: its folders may be armed only after this read.
    rows_[row].tickDue = true;
    std::optional<PlaceState> state = Read(row);
    rows_[row].baselineUnknown = !state;
    if (state) rows_[row].baseline = std::move(*state);
  }
}

void Engine::WatchGroupsWhenDue() {
  bool any = false;
  for (std::size_t index = 0; index < kPlaceGroupCount; ++index) {
    if (!due_[index]) continue;
    due_[index] = false;
    watched_[index] = true;
    TakeGroupBaselines(static_cast<PlaceGroup>(index));
    any = true;
  }
  if (!any) return;
  ShowPartial();
  SaveAndSay();
}

bool Engine::CheckSettings() {
  if (busy_ || paused_) return false;
  RunCheck(true);
  // A change that came while this check was asking.
  if (changePending_) CheckOnChange();
  return true;
}

bool Engine::CheckOnChange() {
  if (busy_) {
    changePending_ = true;
    return false;
  }
  if (paused_) return false;
  bool checked = false;
  do {
    changePending_ = false;
    KeepRecord();
    // Taken before anything is read: a change after it moves the number again.
    const std::optional<std::uint64_t> mark = WatchMark();
    if (seenValid_ && SeenUnchanged()) {
      passMark_ = mark;
      continue;
    }
    RunCheck(false);
    checked = true;
  } while (changePending_ && !paused_);
  return checked;
}

bool Engine::SeenUnchanged() {
  // Every place is read before any is compared, as a check would read them all.
  std::vector<std::optional<PlaceState>> seen(table_.size());
  for (std::size_t row = 0; row < table_.size(); ++row) {
    if (Watched(table_[row]) && rows_[row].notified) seen[row] = Read(row);
  }
  for (std::size_t row = 0; row < table_.size(); ++row) {
    if (seen[row] != rows_[row].seen) return false;
  }
  return true;
}

void Engine::RunCheck(bool tick) {
  BusyScope busy(*this);
  ++checksRun_;
  // Taken before anything is read: a change after it moves the number again.
  const std::optional<std::uint64_t> mark = WatchMark();
  // Nothing the watch arms has fired since a pass read every place: a notified place is as
  // that pass (or a later check) left it, and the tick leaves it alone.
  const bool quiet = tick && mark && passMark_ && *mark == *passMark_;
  const std::size_t recheck = quiet ? NextRecheck() : table_.size();
  bool taken = false;
  // Each row is read at its turn: a question lets time pass while other programs act.
  for (std::size_t row = 0; row < table_.size() && !paused_; ++row) {
    const WatchedPlace& place = table_[row];
    if (!Watched(place)) continue;
    RowState& state = rows_[row];
    // The hold of an undo earlier in the pass is lifted for a row that waits for it,
    // unless it shares the hold of the row before (the BHO key of the other view).
    if (place.waitsForHold && !place.sharesHoldWithRowBefore) handled_ = false;
    if (quiet && state.notified && !state.tickDue && row != recheck) continue;
    // The stamp of a place notified through folders may stand for their notifications: the
    // re-check reads it whatever its stamp says.
    if (row == recheck) state.present.reset();
    std::shared_ptr<const PlaceState> current = Present(row);
    if (state.notified) state.seen = current ? std::optional<PlaceState>(*current) : std::nullopt;
    state.tickDue = true;
    if (!current) continue;
    bool settled = true;
    if (state.baselineUnknown) {
      state.baseline = *current;
      state.baselineUnknown = false;
      taken = true;
    } else {
      settled = CheckRow(row, *current);
    }
    state.tickDue = !settled || !state.unreadableItems.empty() || !state.waiting.empty();
  }
  // A pass cut short by a pause has not decided all it saw.
  seenValid_ = !paused_;
  // What the reader kept of files and profiles that this pass no longer read goes; a
  // tick that left places alone has not asked for theirs.
  if (!paused_ && !quiet) {
    reader_.EndPass();
    passMark_ = mark;
  }
  if (taken) SaveAndSay();
  WatchGroupsWhenDue();
  KeepRecord();
}

bool Engine::CheckRow(std::size_t row, const PlaceState& current) {
  const WatchedPlace& place = table_[row];
  // An answer about a listing undid the value: the next tick looks at the row again.
  if (place.identification == Identification::kEveryListing &&
      IdentifyEveryListing(row, current.text)) {
    return false;
  }
  return DecideChanges(row, current);
}

bool Engine::DecideChanges(std::size_t row, const PlaceState& current) {
  const WatchedPlace& place = table_[row];
  RowState& state = rows_[row];
  AdoptType(state.baseline, current);
  if (place.shape() == Shape::kKeyed) AdoptItemValues(state.baseline, current);
  std::optional<Refusal>& refusal = state.refused;
  if (refusal && refusal->state != current) refusal.reset();
  // The last pass answered or refused every change, and neither the place nor its baseline
  // has moved since: nothing is left to ask, and a refused list of thousands is not
  // compared again at every check.
  if (refusal && refusal->settled && refusal->baseline == state.baseline) return true;
  std::vector<PlaceChange> changes = ComparePlace(place, row, state.baseline, current);
  // A waiting undo whose change is gone (undone or accepted elsewhere) waits no more.
  const std::size_t waited = state.waiting.size();
  std::erase_if(state.waiting, [&](const std::string& key) {
    return std::none_of(changes.begin(), changes.end(),
                        [&](const PlaceChange& change) { return Refusal::KeyOf(change) == key; });
  });
  if (state.waiting.size() != waited) ShowPartial();
  if (changes.empty()) {
    // A flood ends when a pass finds the place as accepted.
    state.separateAsked = 0;
    // A list that holds what was accepted in another order or under other numbers
    // (renumbering is no change) takes on the present order, so that the next idle check
    // finds two equal vectors in one pass instead of counting thousands of texts again.
    if (place.shape() == Shape::kList && state.baseline.items != current.items) {
      state.baseline.items = current.items;
    }
    return true;
  }
  LeaveAlone(row, changes);
  const Pass pass = AskedTogether(place) ? AskTogether(changes) : AskOneByOne(row, changes);
  if (refusal) {
    // The place as the pass leaves it (the other answers may have changed it).
    if (pass.refused) refusal->state = Read(row).value_or(current);
    refusal->baseline = state.baseline;
    // An undo that waits leaves its change to be asked again, though the place stands.
    refusal->settled = pass.decidedAll && state.waiting.empty();
  }
  // A failed undo of a row that does not remember refusals is asked about again at the
  // next pass; one that waits for the place's owner, once the owner lets go.
  return pass.decidedAll && state.waiting.empty() &&
         (!pass.refused || (refusal && refusal->settled));
}

void Engine::LeaveAlone(std::size_t row, std::vector<PlaceChange>& changes) {
  RowState& state = rows_[row];
  // Only the refused changes are left alone; the row's others are asked about as ever.
  if (state.refused) {
    std::erase_if(changes, [&](const PlaceChange& change) {
      return state.refused->changes.count(Refusal::KeyOf(change)) > 0;
    });
  }
  // Changes whose undo waits for the place's owner are left alone while it holds the place.
  std::vector<std::string>& waiting = state.waiting;
  const std::size_t waited = waiting.size();
  std::erase_if(changes, [&](const PlaceChange& change) {
    auto waits = std::find(waiting.begin(), waiting.end(), Refusal::KeyOf(change));
    if (waits == waiting.end()) return false;
    if (table_[row].source->Busy(change)) return true;
    waiting.erase(waits);
    return false;
  });
  if (waiting.size() != waited) ShowPartial();
}

std::string Engine::SpywareLineOf(const std::vector<PlaceChange>& asked) {
  const WatchedPlace& place = table_[asked.front().row];
  return place.identification == Identification::kNamed ? SpywareLineFor(place, asked)
                                                        : std::string();
}

Engine::Pass Engine::AskTogether(const std::vector<PlaceChange>& changes) {
  Pass pass;
  if (changes.empty()) return pass;
  const Answer answer = Decide(changes, SpywareLineOf(changes));
  pass.refused = answer == Answer::kRefused;
  pass.decidedAll = answer != Answer::kPostponed;
  return pass;
}

Engine::Pass Engine::AskOneByOne(std::size_t row, const std::vector<PlaceChange>& changes) {
  Pass pass;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // After an undo the remaining questions of the row wait for the next pass.
    if (table_[row].waitsForHold && handled_) {
      pass.decidedAll = false;
      break;
    }
    std::vector<PlaceChange> asked;
    if (rows_[row].separateAsked < kSeparateQuestions) {
      asked.push_back(changes[i]);
    } else {
      asked.assign(changes.begin() + static_cast<std::ptrdiff_t>(i), changes.end());
      i = changes.size();
    }
    const Answer answer = Decide(asked, SpywareLineOf(asked));
    if (answer == Answer::kPostponed) {
      pass.decidedAll = false;
      break;
    }
    if (asked.size() == 1) ++rows_[row].separateAsked;
    pass.refused |= answer == Answer::kRefused;
  }
  return pass;
}

std::string Engine::Refusal::KeyOf(const PlaceChange& change) {
  std::string key = change.itemAdded ? "+" : change.itemChanged ? "~" : "-";
  key += change.oldValue;
  key += '\0';
  key += change.newValue;
  return key;
}

}  // namespace quillfence
