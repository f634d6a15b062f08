#include "engine/engine.h"

#include <algorithm>
#include <utility>

#include "engine/options.h"
#include "settings/modRegistry.h"

namespace quillfence {

Engine::Engine(EngineHost& host, clsCryptAPI2& cipher, std::string password, std::string exeFolder,
               const std::vector<WatchedPlace>& table)
    : host_(host),
      cipher_(cipher),
      password_(std::move(password)),
      databases_(cipher, password_, std::move(exeFolder)),
      table_(table),
      seen_(table.size()),
      present_(table.size()),
      stamps_(table.size()),
      refused_(table.size()),
      waiting_(table.size()),
      separateAsked_(table.size()),
      unreadable_(table.size()),
      baselineUnknown_(table.size()),
      watched_{} {
  watched_.fill(true);
  for (const GroupInfo& info : SwitchableGroups()) {
    watched_[static_cast<std::size_t>(info.group)] = ReadWatchOption(info.option);
  }
  for (const WatchedPlace& place : table_) {
    baselines_.push_back(place.source->Missing());
    notified_.push_back(!place.source->Watch().empty() || !place.source->WatchFolders().empty());
  }
  for (Page page : {Page::kSearch, Page::kDefault, Page::kStart}) {
    pageRows_[static_cast<std::size_t>(page)] = RowOf(PageRow(page));
  }
  for (RegistryView view : kBhoViews) bhoRows_[ViewIndex(view)] = RowOf(BhoRow(view));
}

std::size_t Engine::RowOf(const WatchedPlace& place) const {
  for (std::size_t row = 0; row < table_.size(); ++row) {
    if (table_[row].recordName == place.recordName) return row;
  }
  return 0;
}

namespace {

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

}  // namespace

std::vector<WatchedKey> GuardedKeys() {
  return WatchedKeysOf(WatchedPlaces());
}

std::vector<WatchedKey> Engine::WatchedKeys() const {
  return WatchedKeysOf(table_);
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

std::string FailedMessage(const char* message, std::int32_t status) {
  std::string line = std::string(message) + kFailedSuffix + std::to_string(status) + ")";
  // A refused access is the one failure a user can do something about.
  if (status == kAccessDenied) line += kNeedsAdministrator;
  return line;
}

void Engine::SetPlaceBaseline(std::size_t row, PlaceState state) {
  baselines_[row] = std::move(state);
  baselineUnknown_[row] = false;
}

const std::string& Engine::Baseline(Page page) const {
  return baselines_[pageRows_[static_cast<std::size_t>(page)]].text;
}

void Engine::SetBaseline(Page page, std::string text) {
  const std::size_t row = pageRows_[static_cast<std::size_t>(page)];
  baselines_[row].text = std::move(text);
  baselineUnknown_[row] = false;
}

std::vector<std::string> Engine::AcceptedBhos(RegistryView view) const {
  std::vector<std::string> names;
  for (const NamedValue& item : baselines_[bhoRows_[ViewIndex(view)]].items) {
    names.push_back(item.text);
  }
  return names;
}

void Engine::SetAcceptedBhos(RegistryView view, const std::vector<std::string>& names) {
  const std::size_t row = bhoRows_[ViewIndex(view)];
  baselineUnknown_[row] = false;
  PlaceState& state = baselines_[row];
  state.items.clear();
  for (const std::string& name : names) state.items.push_back({name, name});
}

bool Engine::Watched(const WatchedPlace& place) const {
  return watched_[static_cast<std::size_t>(place.group)];
}

std::shared_ptr<const PlaceState> Engine::Present(std::size_t row) {
  const Source& source = *table_[row].source;
  // The stamp before the read: a change between the two leaves a stamp that differs from
  // the next one, so it is read again then.
  std::optional<PlaceStamp> stamp = source.Stamp(reader_);
  if (stamp && present_[row] && stamps_[row] == stamp) return present_[row];
  reader_.TakeFailure();
  std::optional<PlaceState> state = source.Read(reader_);
  NoteReadable(row, state.has_value(), reader_.TakeFailure());
  std::shared_ptr<const PlaceState> read =
      state ? std::make_shared<const PlaceState>(std::move(*state)) : nullptr;
  stamps_[row] = read ? stamp : std::nullopt;
  present_[row] = stamps_[row] ? read : nullptr;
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
  std::optional<std::int32_t>& unreadable = unreadable_[row];
  if (read == !unreadable) return;
  const std::string place = table_[row].source->Name();
  if (read) {
    unreadable.reset();
    host_.AddLogLine(ReadableAgainMessage(place));
  } else {
    unreadable = failure;
    host_.AddLogLine(UnreadableMessage(place, failure));
  }
  ShowPartial();
}

void Engine::ShowPartial() {
  bool partial = false;
  for (std::size_t row = 0; row < table_.size(); ++row) {
    if (unreadable_[row] && Watched(table_[row])) partial = true;
  }
  if (partial == partial_) return;
  partial_ = partial;
  host_.ShowPartialProtection(partial);
}

void Engine::TakeCurrentBaselines() {
  for (std::size_t row = 0; row < table_.size(); ++row) {
    refused_[row].reset();
    // A place that cannot be read keeps the baseline it has, and takes the first state
    // read later as its own.
    std::optional<PlaceState> state = Read(row);
    baselineUnknown_[row] = !state;
    if (state) baselines_[row] = std::move(*state);
  }
}

void Engine::SaveAndSay() {
  if (std::int32_t status = SaveBaseline()) {
    host_.AddLogLine(kLogRecordNotStored + std::to_string(status) + ")");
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
    recordLost_ = false;
  } else if (!recordLost_) {
    host_.AddLogLine(kLogRecordNotStored + std::to_string(status) + ")");
    recordLost_ = true;
  }
}

std::int32_t Engine::SetWatchGroup(PlaceGroup group, bool on) {
  if (group == PlaceGroup::kInternetExplorer) return kStatusDone;
  const std::int32_t option = WriteWatchOption(InfoOf(group).option, on);
  const std::size_t index = static_cast<std::size_t>(group);
  due_[index] = false;
  if (on == watched_[index]) return option;
  // Turned off and on again while a question is open: the answer to come is applied to
  // the baseline first, and only then is the present state taken.
  if (on && busy_) {
    due_[index] = true;
    return option;
  }
  watched_[index] = on;
  if (on) {
    TakeGroupBaselines(group);
  } else {
    // A place no longer watched is not said to be unreadable.
    for (std::size_t row = 0; row < table_.size(); ++row) {
      if (table_[row].group == group) unreadable_[row].reset();
    }
  }
  ShowPartial();
  const std::int32_t record = SaveBaseline();
  return option != kStatusDone ? option : record;
}

void Engine::TakeGroupBaselines(PlaceGroup group) {
  // What was set while the group was not watched is not asked about.
  for (std::size_t row = 0; row < table_.size(); ++row) {
    if (table_[row].group != group) continue;
    refused_[row].reset();
    waiting_[row].clear();
    separateAsked_[row] = 0;
    // Read afresh, and said again to be unreadable when it still is.
    unreadable_[row].reset();
    std::optional<PlaceState> state = Read(row);
    baselineUnknown_[row] = !state;
    if (state) baselines_[row] = std::move(*state);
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
  RunCheck();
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
    if (seenValid_ && ReadSeen() == seen_) continue;
    RunCheck();
    checked = true;
  } while (changePending_ && !paused_);
  return checked;
}

std::vector<std::optional<PlaceState>> Engine::ReadSeen() {
  std::vector<std::optional<PlaceState>> seen(table_.size());
  for (std::size_t row = 0; row < table_.size(); ++row) {
    if (Watched(table_[row]) && notified_[row]) seen[row] = Read(row);
  }
  return seen;
}

void Engine::RunCheck() {
  BusyScope busy(*this);
  ++checksRun_;
  bool taken = false;
  // Each row is read at its turn: a question lets time pass while other programs act.
  for (std::size_t row = 0; row < table_.size() && !paused_; ++row) {
    const WatchedPlace& place = table_[row];
    if (!Watched(place)) continue;
    std::shared_ptr<const PlaceState> current = Present(row);
    if (notified_[row]) seen_[row] = current ? std::optional<PlaceState>(*current) : std::nullopt;
    // The hold of an undo earlier in the pass is lifted for a row that waits for it,
    // unless it shares the hold of the row before (the BHO key of the other view).
    if (place.waitsForHold && !place.sharesHoldWithRowBefore) handled_ = false;
    if (!current) continue;
    if (baselineUnknown_[row]) {
      baselines_[row] = *current;
      baselineUnknown_[row] = false;
      taken = true;
      continue;
    }
    CheckRow(row, *current);
  }
  // A pass cut short by a pause has not decided all it saw.
  seenValid_ = !paused_;
  if (taken) SaveAndSay();
  WatchGroupsWhenDue();
  KeepRecord();
}

void Engine::CheckRow(std::size_t row, const PlaceState& current) {
  const WatchedPlace& place = table_[row];
  if (place.identification == Identification::kEveryListing &&
      IdentifyEveryListing(row, current.text)) {
    return;
  }
  DecideChanges(row, current);
}

void Engine::DecideChanges(std::size_t row, const PlaceState& current) {
  const WatchedPlace& place = table_[row];
  AdoptType(baselines_[row], current);
  std::optional<Refusal>& refusal = refused_[row];
  if (refusal && refusal->state != current) refusal.reset();
  // The last pass answered or refused every change, and neither the place nor its baseline
  // has moved since: nothing is left to ask, and a refused list of thousands is not
  // compared again at every check.
  if (refusal && refusal->settled && refusal->baseline == baselines_[row]) return;
  std::vector<PlaceChange> changes = ComparePlace(place, row, baselines_[row], current);
  // A waiting undo whose change is gone (undone or accepted elsewhere) waits no more.
  std::vector<std::string>& waiting = waiting_[row];
  std::erase_if(waiting, [&](const std::string& key) {
    return std::none_of(changes.begin(), changes.end(),
                        [&](const PlaceChange& change) { return Refusal::KeyOf(change) == key; });
  });
  if (changes.empty()) {
    // A flood ends when a pass finds the place as accepted.
    separateAsked_[row] = 0;
    // A list that holds what was accepted in another order or under other numbers
    // (renumbering is no change) takes on the present order, so that the next idle check
    // finds two equal vectors in one pass instead of counting thousands of texts again.
    if (place.shape() == Shape::kList && baselines_[row].items != current.items) {
      baselines_[row].items = current.items;
    }
    return;
  }
  // Only the refused changes are left alone; the row's others are asked about as ever.
  if (refusal) {
    std::erase_if(changes, [&](const PlaceChange& change) {
      return refusal->changes.count(Refusal::KeyOf(change)) > 0;
    });
  }
  // Changes whose undo waits for the place's owner are left alone while it holds the place.
  std::erase_if(changes, [&](const PlaceChange& change) {
    auto waits = std::find(waiting.begin(), waiting.end(), Refusal::KeyOf(change));
    if (waits == waiting.end()) return false;
    if (place.source->Busy(change)) return true;
    waiting.erase(waits);
    return false;
  });
  auto spywareFor = [&](const std::vector<PlaceChange>& asked) {
    return place.identification == Identification::kNamed ? SpywareLineFor(place, asked)
                                                          : std::string();
  };
  bool refusedNow = false;
  bool decidedAll = true;
  if (AskedTogether(place)) {
    if (!changes.empty()) {
      const Answer answer = Decide(changes, spywareFor(changes));
      refusedNow = answer == Answer::kRefused;
      decidedAll = answer != Answer::kPostponed;
    }
  } else {
    for (std::size_t i = 0; i < changes.size(); ++i) {
      // After an undo the remaining questions of the row wait for the next pass.
      if (place.waitsForHold && handled_) {
        decidedAll = false;
        break;
      }
      std::vector<PlaceChange> asked;
      if (separateAsked_[row] < kSeparateQuestions) {
        asked.push_back(changes[i]);
      } else {
        asked.assign(changes.begin() + static_cast<std::ptrdiff_t>(i), changes.end());
        i = changes.size();
      }
      const Answer answer = Decide(asked, spywareFor(asked));
      if (answer == Answer::kPostponed) {
        decidedAll = false;
        break;
      }
      if (asked.size() == 1) ++separateAsked_[row];
      refusedNow |= answer == Answer::kRefused;
    }
  }
  if (refusal) {
    // The place as the pass leaves it (the other answers may have changed it).
    if (refusedNow) refusal->state = Read(row).value_or(current);
    refusal->baseline = baselines_[row];
    refusal->settled = decidedAll;
  }
}

std::string Engine::Refusal::KeyOf(const PlaceChange& change) {
  std::string key = change.itemAdded ? "+" : change.itemChanged ? "~" : "-";
  key += change.oldValue;
  key += '\0';
  key += change.newValue;
  return key;
}

}  // namespace quillfence
