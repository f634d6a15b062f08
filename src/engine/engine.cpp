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
      refused_(table.size()),
      waiting_(table.size()),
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
  std::vector<WatchedKey> keys;
  for (const WatchedPlace& place : table) {
    for (WatchedKey& key : place.source->Watch()) {
      if (std::find_if(keys.begin(), keys.end(), [&](const WatchedKey& known) {
            return known.location == key.location && known.values == key.values;
          }) == keys.end()) {
        keys.push_back(std::move(key));
      }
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
}

const std::string& Engine::Baseline(Page page) const {
  return baselines_[pageRows_[static_cast<std::size_t>(page)]].text;
}

void Engine::SetBaseline(Page page, std::string text) {
  baselines_[pageRows_[static_cast<std::size_t>(page)]].text = std::move(text);
}

std::vector<std::string> Engine::AcceptedBhos(RegistryView view) const {
  std::vector<std::string> names;
  for (const NamedValue& item : baselines_[bhoRows_[ViewIndex(view)]].items) {
    names.push_back(item.text);
  }
  return names;
}

void Engine::SetAcceptedBhos(RegistryView view, const std::vector<std::string>& names) {
  PlaceState& state = baselines_[bhoRows_[ViewIndex(view)]];
  state.items.clear();
  for (const std::string& name : names) state.items.push_back({name, name});
}

bool Engine::Watched(const WatchedPlace& place) const {
  return watched_[static_cast<std::size_t>(place.group)];
}

std::optional<PlaceState> Engine::Read(std::size_t row) {
  return table_[row].source->Read(reader_);
}

void Engine::TakeCurrentBaselines() {
  for (std::size_t row = 0; row < table_.size(); ++row) {
    refused_[row].reset();
    // A place that cannot be read keeps the baseline it has.
    if (std::optional<PlaceState> state = Read(row)) baselines_[row] = std::move(*state);
  }
}

void Engine::SetWatchGroup(PlaceGroup group, bool on) {
  if (group == PlaceGroup::kInternetExplorer) return;
  WriteWatchOption(InfoOf(group).option, on);
  bool& watched = watched_[static_cast<std::size_t>(group)];
  if (on == watched) return;
  watched = on;
  // What was set while the group was not watched is not asked about.
  if (on) {
    for (std::size_t row = 0; row < table_.size(); ++row) {
      if (table_[row].group != group) continue;
      refused_[row].reset();
      if (std::optional<PlaceState> state = Read(row)) baselines_[row] = std::move(*state);
    }
  }
  SaveBaseline();
}

bool Engine::CheckSettings() {
  if (busy_) return false;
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
  bool checked = false;
  do {
    changePending_ = false;
    if (seenValid_ && ReadSeen() == seen_) continue;
    RunCheck();
    checked = true;
  } while (changePending_);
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
  // Each row is read at its turn: a question lets time pass while other programs act.
  for (std::size_t row = 0; row < table_.size(); ++row) {
    const WatchedPlace& place = table_[row];
    if (!Watched(place)) continue;
    std::optional<PlaceState> current = Read(row);
    if (notified_[row]) seen_[row] = current;
    // The hold of an undo earlier in the pass is lifted for a row that waits for it,
    // unless it shares the hold of the row before (the BHO key of the other view).
    if (place.waitsForHold && !place.sharesHoldWithRowBefore) handled_ = false;
    if (!current) continue;
    CheckRow(row, *current);
  }
  seenValid_ = true;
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
  std::optional<Refusal>& refusal = refused_[row];
  if (refusal && refusal->state != current) refusal.reset();
  bool refusedNow = false;
  const std::vector<PlaceChange> changes = ComparePlace(place, row, baselines_[row], current);
  // A waiting undo whose change is gone (undone or accepted elsewhere) waits no more.
  std::vector<std::string>& waiting = waiting_[row];
  std::erase_if(waiting, [&](const std::string& key) {
    return std::none_of(changes.begin(), changes.end(),
                        [&](const PlaceChange& change) { return Refusal::KeyOf(change) == key; });
  });
  for (const PlaceChange& change : changes) {
    // After an undo the remaining questions of the row wait for the next pass.
    if (place.waitsForHold && handled_) continue;
    const std::string key = Refusal::KeyOf(change);
    if (refusal && std::find(refusal->changes.begin(), refusal->changes.end(), key) !=
                       refusal->changes.end()) {
      continue;
    }
    auto waits = std::find(waiting.begin(), waiting.end(), key);
    if (waits != waiting.end()) {
      if (place.source->Busy(change)) continue;
      waiting.erase(waits);
    }
    const std::string spyware =
        place.identification == Identification::kNamed ? SpywareLineFor(place, change) : "";
    const Answer answer = Decide(change, spyware);
    if (answer == Answer::kLater) waiting.push_back(key);
    if (answer == Answer::kRefused && place.remembersRefusal) {
      if (!refusal) refusal.emplace();
      refusal->changes.push_back(key);
      refusedNow = true;
    }
  }
  // The place as the pass leaves it (the other answers may have changed it).
  if (refusedNow) refusal->state = Read(row).value_or(current);
}

std::string Engine::Refusal::KeyOf(const PlaceChange& change) {
  std::string key = change.itemAdded ? "+" : change.itemChanged ? "~" : "-";
  key += change.oldValue;
  key += '\0';
  key += change.newValue;
  return key;
}

}  // namespace quillfence
